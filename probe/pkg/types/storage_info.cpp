/*
 * Derives size texts and a usage percentage from a storage reading and writes the reading as JSON.
 * The JSON carries the raw numbers, not the formatted texts, and nests one object per partition
 * through the DiskPart overload.
 */
#include "pkg/types/storage_info.hpp"

#include "pkg/types/size_format.hpp"

namespace probex::types {

std::map<std::string, std::string> StorageInfo::FormatCapacity() const {
  // std::map sorts its keys, so iteration gives available, system, total, used.
  return {
      {"total", FormatBytesDecimal(TotalCapacity)},
      {"available", FormatBytesDecimal(AvailableCapacity)},
      {"system", FormatBytesDecimal(SystemCapacity)},
      {"used", FormatBytesDecimal(UsedCapacity)},
  };
}

double StorageInfo::GetUsagePercentage() const {
  // Guards the division; the result has no upper cap, so used above total gives more than 100.
  if (TotalCapacity <= 0) return 0;
  return static_cast<double>(UsedCapacity) / static_cast<double>(TotalCapacity) * 100;
}

json::Value ToJson(const DiskPart& p) {
  json::Value j = json::Value::object();
  j["partition"] = p.Partition;
  j["totalBlocks"] = p.TotalBlocks;
  j["freeBlocks"] = p.FreeBlocks;
  j["blockSize"] = p.BlockSize;
  return j;
}

json::Value ToJson(const StorageInfo& s) {
  json::Value j = json::Value::object();
  j["totalCapacity"] = s.TotalCapacity;
  j["availableCapacity"] = s.AvailableCapacity;
  j["systemCapacity"] = s.SystemCapacity;
  j["usedCapacity"] = s.UsedCapacity;
  // Without partitions the key is left out entirely, not written as an empty array.
  if (!s.DiskUsage.empty()) {
    json::Value parts = json::Value::array();
    for (const auto& p : s.DiskUsage) parts.push_back(ToJson(p));
    j["diskUsage"] = std::move(parts);
  }
  return j;
}

}  // namespace probex::types

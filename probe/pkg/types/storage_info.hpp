#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pkg/json/writer.hpp"

namespace probex::types {

/// One partition's figures.
struct DiskPart {
  std::string Partition;
  std::uint64_t TotalBlocks = 0;
  std::uint64_t FreeBlocks = 0;
  std::uint64_t BlockSize = 0;
};

/// One storage reading; all sizes in bytes.
struct StorageInfo {
  std::int64_t TotalCapacity = 0;
  std::int64_t AvailableCapacity = 0;
  std::int64_t SystemCapacity = 0;
  std::int64_t UsedCapacity = 0;
  std::vector<DiskPart> DiskUsage;

  /// "total", "available", "system" and "used" as 1000-based size texts.
  std::map<std::string, std::string> FormatCapacity() const;
  /// Used over total in percent; 0 when the total is not above 0.
  double GetUsagePercentage() const;
};

json::Value ToJson(const DiskPart& p);
json::Value ToJson(const StorageInfo& s);

}  // namespace probex::types

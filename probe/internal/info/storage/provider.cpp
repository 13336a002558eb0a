/*
 * Reads a device's disk usage and derives the used bytes from total and available. GetStorageInfo
 * takes total and available each from a preferred key and tries a second key when the first leaves
 * the figure at 0. FormatStorageSummary turns one such reading into sizes and percentages.
 */
#include "internal/info/storage/provider.hpp"

#include <optional>

#include "internal/mobiledevice/value_parse.hpp"
#include "pkg/types/size_format.hpp"

namespace probex::info::storage {
namespace {

using mobiledevice::TypedMap;

/// An integer unchanged, a text read as a size; none for other kinds or a missing key.
std::optional<std::int64_t> Size(const TypedMap& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  if (auto i = std::get_if<std::int64_t>(&it->second)) return *i;
  if (auto s = std::get_if<std::string>(&it->second)) return ParseSizeString(*s);
  return std::nullopt;
}

json::Value SizeEntry(std::int64_t bytes) {
  json::Value v = json::Value::object();
  v["bytes"] = bytes;
  v["human"] = types::FormatBytes(bytes);
  return v;
}

}  // namespace

std::int64_t ParseSizeString(std::string_view text) {
  return mobiledevice::ReadSignedDigits(mobiledevice::TrimSpace(text));
}

errors::Result<types::StorageInfo> Provider::GetStorageInfo() {
  if (!device_) return errors::New("device not connected: nil device reference");
  errors::Result<TypedMap> usage = device_->GetDiskUsageInfo();
  if (!usage.ok()) return usage.error();
  const TypedMap& u = usage.value();

  types::StorageInfo s;
  if (auto v = Size(u, "TotalDiskCapacity")) s.TotalCapacity = *v;
  // Zero covers a missing key, a text without digits and a reported 0, so all three lead to the
  // fallback.
  if (s.TotalCapacity == 0) {
    if (auto v = Size(u, "TotalDataCapacity")) s.TotalCapacity = *v;
  }
  if (auto v = Size(u, "TotalDataAvailable")) s.AvailableCapacity = *v;
  if (s.AvailableCapacity == 0) {
    if (auto v = Size(u, "AvailableDiskCapacity")) s.AvailableCapacity = *v;
  }
  if (auto v = Size(u, "TotalSystemCapacity")) s.SystemCapacity = *v;
  // Computed when both figures are positive; otherwise the used size stays at its default, since a
  // difference from a missing figure would mean nothing.
  if (s.TotalCapacity > 0 && s.AvailableCapacity > 0) s.UsedCapacity = s.TotalCapacity - s.AvailableCapacity;
  return s;
}

errors::Result<Summary> Provider::FormatStorageSummary() {
  errors::Result<types::StorageInfo> reading = GetStorageInfo();
  if (!reading.ok()) return reading.error();
  const types::StorageInfo& s = reading.value();
  // The guard avoids dividing by zero when no total was reported. A total of 1000 with 250
  // available gives 750 used, 75 % usage and 25 % free.
  double usage = s.TotalCapacity > 0 ? static_cast<double>(s.UsedCapacity) / static_cast<double>(s.TotalCapacity) * 100
                                     : 0;
  Summary summary;
  summary["total"] = SizeEntry(s.TotalCapacity);
  summary["available"] = SizeEntry(s.AvailableCapacity);
  summary["used"] = SizeEntry(s.UsedCapacity);
  summary["usage_percentage"] = usage;
  summary["free_percentage"] = 100 - usage;
  return summary;
}

}  // namespace probex::info::storage

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "internal/mobiledevice/mobile_device.hpp"
#include "pkg/errors/error.hpp"
#include "pkg/json/writer.hpp"
#include "pkg/types/storage_info.hpp"

namespace probex::info::storage {

/// The storage summary in key order: "total", "available" and "used" as {bytes, human}
/// objects, "usage_percentage" and "free_percentage" as reals.
using Summary = std::map<std::string, json::Value>;

/// Reads one device's storage from its disk-usage domain. Made for one use; every call reads
/// the device afresh.
class Provider {
 public:
  explicit Provider(std::shared_ptr<mobiledevice::MobileDevice> device) : device_(std::move(device)) {}

  /// Total, available, system and used bytes. Fails only when the domain cannot be read.
  errors::Result<types::StorageInfo> GetStorageInfo();
  /// One reading as sizes in bytes and 1024-based texts, with the usage in percent.
  errors::Result<Summary> FormatStorageSummary();

 private:
  std::shared_ptr<mobiledevice::MobileDevice> device_;
};

/// Trimmed, then read leniently as a signed decimal integer; never fails.
std::int64_t ParseSizeString(std::string_view text);

}  // namespace probex::info::storage

#pragma once

#include <functional>
#include <string>

#include "internal/mobiledevice/mobile_device.hpp"
#include "internal/sku/sku.hpp"
#include "pkg/errors/error.hpp"
#include "pkg/types/device_info.hpp"

namespace probex::service {

/// Looks up a model number's SKU entry with the caller's API token.
using SKULookup = std::function<sku::Lookup(const std::string& skuCode, const std::string& token)>;

/// How a reading treats what it cannot read.
struct ReadOptions {
  /// A phone whose name cannot be read at all (gone, or its tool garbled) fails the reading
  /// instead of giving a record of what could be read.
  bool failWhenUnreadable = true;
  /// Each field that cannot be read, and the SKU lookup's outcome, goes to the debug log.
  bool logFailures = true;
};

/// A phone's identity record: every field its getters give (an empty optional field counts as
/// unread), the model name, and the colour, storage and SKU of its model number. The caller
/// holds the phone's reading scope, so one identity load serves every field.
errors::Result<types::DeviceInfo> ReadDeviceInfo(mobiledevice::MobileDevice& device, const std::string& udid,
                                                 const SKULookup& skuLookup, const std::string& token,
                                                 ReadOptions options = {});

}  // namespace probex::service

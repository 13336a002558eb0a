#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/mobiledevice/mobile_device.hpp"
#include "pkg/errors/error.hpp"

namespace probex::mobiledevice {

/// Called with a UDID and its status. Neither manager ever calls one.
using DeviceEventCallback = std::function<void(const std::string& udid, DeviceStatus status)>;

/// Which devices are attached, and a handle per device. Safe to use from many threads at once.
class Manager {
 public:
  virtual ~Manager() = default;

  virtual void Cleanup() = 0;
  /// A new handle for the device; the caller owns it and ends it with Disconnect.
  virtual errors::Result<std::shared_ptr<MobileDevice>> Connect(const std::string& udid) = 0;
  /// The attached UDIDs in the order the device tool lists them.
  virtual errors::Result<std::vector<std::string>> GetDeviceList() = 0;
  virtual errors::ErrorPtr Init() = 0;
  virtual errors::ErrorPtr SubscribeEvents(DeviceEventCallback callback) = 0;
  virtual errors::ErrorPtr UnsubscribeEvents() = 0;
};

}  // namespace probex::mobiledevice

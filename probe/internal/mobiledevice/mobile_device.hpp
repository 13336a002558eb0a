#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "internal/mobiledevice/typed_value.hpp"
#include "pkg/errors/error.hpp"
#include "pkg/types/device_info.hpp"

namespace probex::mobiledevice {

/// A device's state; 1 (connected) is the only value produced.
using DeviceStatus = int;
inline constexpr DeviceStatus kDeviceStatusConnected = 1;

/// One reading of a device, from BeginReading until it is destroyed. Move-only.
class ReadingScope {
 public:
  ReadingScope() = default;
  explicit ReadingScope(std::function<void()> end) : end_(std::move(end)) {}
  ReadingScope(ReadingScope&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
  ReadingScope& operator=(ReadingScope&& other) noexcept {
    if (this != &other) {
      if (end_) end_();
      end_ = std::exchange(other.end_, nullptr);
    }
    return *this;
  }
  ReadingScope(const ReadingScope&) = delete;
  ReadingScope& operator=(const ReadingScope&) = delete;
  ~ReadingScope() {
    if (end_) end_();
  }

 private:
  std::function<void()> end_;
};

/// What can be read from one device. A handle belongs to whoever connected it, who ends it with
/// Disconnect; handles for different devices may be used from different threads at once.
class MobileDevice {
 public:
  virtual ~MobileDevice() = default;

  virtual errors::ErrorPtr Connect(const std::string& udid) = 0;
  /// Starts one reading of the identity values: while the scope lives, the identity getters of
  /// this handle share one outcome of the identity load, a failed one included, so a phone that
  /// refuses (or hangs) costs one tool run per reading instead of one per field. Outside every
  /// scope a failed load is not remembered: the next reading tries again. The handle must
  /// outlive the scope.
  virtual ReadingScope BeginReading() { return ReadingScope(); }
  virtual errors::ErrorPtr Disconnect() = 0;
  /// GetDeviceInfo's record as JSON indented by two spaces.
  virtual errors::Result<std::string> ExportDeviceInfoAsJSON() = 0;
  virtual errors::Result<std::string> GetActivationState() = 0;
  /// The battery domain with its numbers and truth values typed.
  virtual errors::Result<TypedMap> GetBatteryInfo() = 0;
  virtual errors::Result<std::string> GetBuildVersion() = 0;
  /// The identity fields; fields that cannot be read stay empty. Never fails.
  virtual errors::Result<types::DeviceInfo> GetDeviceInfo() = 0;
  virtual errors::Result<std::string> GetDeviceName() = 0;
  /// The disk-usage domain with its five capacity keys as integers.
  virtual errors::Result<TypedMap> GetDiskUsageInfo() = 0;
  virtual errors::Result<DomainMap> GetDomainInfo(const std::string& domain) = 0;
  virtual errors::Result<std::string> GetECID() = 0;
  /// The GasGauge diagnostics.
  virtual errors::Result<TypedMap> GetGasGaugeInfo() = 0;
  /// "有锁", "无锁", the device's own text, or empty; never fails.
  virtual std::string GetIDLock() = 0;
  virtual errors::Result<std::string> GetIMEI() = 0;
  virtual errors::Result<std::string> GetIMEI2() = 0;
  virtual errors::Result<std::string> GetMEID() = 0;
  virtual errors::Result<std::string> GetMLBSerialNumber() = 0;
  virtual errors::Result<std::string> GetModelNumber() = 0;
  virtual errors::Result<std::string> GetProductType() = 0;
  virtual errors::Result<std::string> GetProductVersion() = 0;
  /// The sales region, or empty; never fails.
  virtual std::string GetSaleArea() = 0;
  virtual errors::Result<std::string> GetSerialNumber() = 0;
  virtual DeviceStatus GetStatus() = 0;
  virtual std::string GetUDID() = 0;
  virtual errors::Result<std::string> GetValueFromDomain(const std::string& domain, const std::string& key) = 0;
  virtual bool IsConnected() = 0;
  virtual errors::Result<bool> IsPasscodeEnabled() = 0;
  virtual errors::Result<DiagnosticQueryResult> QueryIORegistry(const std::string& entry) = 0;
  virtual errors::Result<std::uint16_t> StartService(const std::string& name) = 0;
};

}  // namespace probex::mobiledevice

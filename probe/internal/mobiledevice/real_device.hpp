#pragma once

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "internal/mobiledevice/mobile_device.hpp"
#include "internal/mobiledevice/tool_runner.hpp"

namespace probex::mobiledevice {

/// One device read through the device tools. All identity values come from one run of
/// `ideviceinfo -u <udid>`, cached until Disconnect; concurrent getters share that run. A failed
/// run is remembered only while a reading (BeginReading) is open.
class RealDevice : public MobileDevice {
 public:
  RealDevice(std::string udid, Settings settings);

  /// Sets the UDID; runs nothing and keeps the cache. Call before sharing the handle.
  errors::ErrorPtr Connect(const std::string& udid) override;
  ReadingScope BeginReading() override;
  /// Drops the cached values and a remembered failure (waiting for a load in progress); the handle may be used again.
  errors::ErrorPtr Disconnect() override;
  errors::Result<std::string> ExportDeviceInfoAsJSON() override;
  errors::Result<std::string> GetActivationState() override;
  errors::Result<TypedMap> GetBatteryInfo() override;
  errors::Result<std::string> GetBuildVersion() override;
  errors::Result<types::DeviceInfo> GetDeviceInfo() override;
  errors::Result<std::string> GetDeviceName() override;
  errors::Result<TypedMap> GetDiskUsageInfo() override;
  errors::Result<DomainMap> GetDomainInfo(const std::string& domain) override;
  errors::Result<std::string> GetECID() override;
  errors::Result<TypedMap> GetGasGaugeInfo() override;
  std::string GetIDLock() override;
  errors::Result<std::string> GetIMEI() override;
  errors::Result<std::string> GetIMEI2() override;
  errors::Result<std::string> GetMEID() override;
  errors::Result<std::string> GetMLBSerialNumber() override;
  errors::Result<std::string> GetModelNumber() override;
  errors::Result<std::string> GetProductType() override;
  errors::Result<std::string> GetProductVersion() override;
  std::string GetSaleArea() override;
  errors::Result<std::string> GetSerialNumber() override;
  DeviceStatus GetStatus() override { return kDeviceStatusConnected; }
  std::string GetUDID() override { return udid_; }
  errors::Result<std::string> GetValueFromDomain(const std::string& domain, const std::string& key) override;
  bool IsConnected() override { return true; }
  errors::Result<bool> IsPasscodeEnabled() override;
  errors::Result<DiagnosticQueryResult> QueryIORegistry(const std::string& entry) override;
  errors::Result<std::uint16_t> StartService(const std::string&) override { return std::uint16_t{0}; }

 private:
  errors::ErrorPtr LoadDeviceInfoMap();
  errors::Result<std::string> ExecuteIdeviceCmd(const std::string& key);
  std::string ExecuteIdeviceCmdNoError(const std::string& key);
  errors::Result<std::string> RunDeviceTool(const std::string& tool, const std::vector<std::string>& args);
  errors::ErrorPtr CheckUDID() const;

  std::string udid_;
  Settings settings_;
  std::shared_mutex mu_;
  std::optional<DomainMap> infoMap_;  // guarded by mu_
  errors::ErrorPtr loadError_;        // guarded by mu_: the failed load of the open readings
  int openReadings_ = 0;              // guarded by mu_
};

}  // namespace probex::mobiledevice

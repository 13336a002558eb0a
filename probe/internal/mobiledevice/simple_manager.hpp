/*
 * Provides a device manager that needs no hardware, and the simulated phone it hands out. The
 * manager's start, cleanup and event calls do nothing, so there is no order of calls to keep. The
 * phone holds its UDID as its single piece of state and answers identity questions with constants,
 * some of them repeated in GetDeviceInfo's structure.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/mobiledevice/manager.hpp"

namespace probex::mobiledevice {

/// The manager used when no device tool is installed: it lists no devices.
class SimpleManager : public Manager {
 public:
  void Cleanup() override {}
  errors::Result<std::shared_ptr<MobileDevice>> Connect(const std::string& udid) override;
  // The empty list is a success, so callers see no devices rather than a failure. Connect still
  // yields a device for a UDID that is not listed.
  errors::Result<std::vector<std::string>> GetDeviceList() override { return std::vector<std::string>{}; }
  errors::ErrorPtr Init() override { return nullptr; }
  // The callback is dropped without being stored, so the null (no error) result does not mean that
  // events will come.
  errors::ErrorPtr SubscribeEvents(DeviceEventCallback) override { return nullptr; }
  errors::ErrorPtr UnsubscribeEvents() override { return nullptr; }
};

/// A simulated device with fixed sample identity values; it offers no property readers.
class SimpleDevice : public MobileDevice {
 public:
  explicit SimpleDevice(std::string udid) : udid_(std::move(udid)) {}

  // Replaces the UDID that GetUDID and GetDeviceInfo report; everything else about the device
  // stays the same.
  errors::ErrorPtr Connect(const std::string& udid) override {
    udid_ = udid;
    return nullptr;
  }
  // Changes nothing: IsConnected and GetStatus keep reporting a connection afterwards.
  errors::ErrorPtr Disconnect() override { return nullptr; }
  errors::Result<std::string> ExportDeviceInfoAsJSON() override;
  // Must match the ActivationState set in GetDeviceInfo; the same holds for the build version,
  // device name, product type, product version and serial number below.
  errors::Result<std::string> GetActivationState() override { return std::string("Activated"); }
  errors::Result<TypedMap> GetBatteryInfo() override;
  errors::Result<std::string> GetBuildVersion() override { return std::string("20B71"); }
  errors::Result<types::DeviceInfo> GetDeviceInfo() override;
  errors::Result<std::string> GetDeviceName() override { return std::string("Mock Device"); }
  errors::Result<TypedMap> GetDiskUsageInfo() override;
  errors::Result<DomainMap> GetDomainInfo(const std::string& domain) override;
  errors::Result<std::string> GetECID() override { return std::string("0x0000000000000001"); }
  errors::Result<TypedMap> GetGasGaugeInfo() override;
  std::string GetIDLock() override { return ""; }
  errors::Result<std::string> GetIMEI() override { return std::string("490154203237518"); }
  errors::Result<std::string> GetIMEI2() override { return std::string("490154203237519"); }
  errors::Result<std::string> GetMEID() override { return std::string("27011313575838"); }
  errors::Result<std::string> GetMLBSerialNumber() override { return std::string("F5XYXXXXX1FW"); }
  errors::Result<std::string> GetModelNumber() override { return std::string("MLAF3"); }
  errors::Result<std::string> GetProductType() override { return std::string("iPhone13,2"); }
  errors::Result<std::string> GetProductVersion() override { return std::string("16.1"); }
  std::string GetSaleArea() override { return ""; }
  errors::Result<std::string> GetSerialNumber() override { return std::string("MOCK123456"); }
  DeviceStatus GetStatus() override { return kDeviceStatusConnected; }
  std::string GetUDID() override { return udid_; }
  errors::Result<std::string> GetValueFromDomain(const std::string& domain, const std::string& key) override;
  bool IsConnected() override { return true; }
  errors::Result<bool> IsPasscodeEnabled() override { return false; }
  errors::Result<DiagnosticQueryResult> QueryIORegistry(const std::string& entry) override;
  // Starts nothing and returns the same number whatever service is named.
  errors::Result<std::uint16_t> StartService(const std::string&) override { return std::uint16_t{12345}; }

 private:
  std::string udid_;
};

}  // namespace probex::mobiledevice

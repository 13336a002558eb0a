/*
 * Builds a simulated device whose identity is made of constants and serves it as a structure or as
 * indented JSON. The JSON export goes through GetDeviceInfo, so both views share the same fields.
 * Queries for domains, disk usage, battery, gas gauge and the IORegistry answer with an error of
 * the unsupported type.
 */
#include "internal/mobiledevice/simple_manager.hpp"

#include <chrono>

#include "pkg/errors/phone_error.hpp"
#include "pkg/json/writer.hpp"

namespace probex::mobiledevice {
namespace {

errors::ErrorPtr Unsupported(const char* message) {
  return errors::NewPhoneError(errors::ErrorTypeUnsupported, message);
}

}  // namespace

// Makes a new device on each call and takes whatever UDID it is given, so there is no failing path
// here.
errors::Result<std::shared_ptr<MobileDevice>> SimpleManager::Connect(const std::string& udid) {
  return std::shared_ptr<MobileDevice>(std::make_shared<SimpleDevice>(udid));
}

errors::Result<types::DeviceInfo> SimpleDevice::GetDeviceInfo() {
  types::DeviceInfo info;
  info.UDID = udid_;
  info.DeviceName = "Mock Device";
  info.ProductType = "iPhone13,2";
  info.ModelName = "iPhone 12";
  info.SerialNumber = "MOCK123456";
  info.ProductVersion = "16.1";
  info.BuildVersion = "20B71";
  info.ActivationState = "Activated";
  // Read from the clock on each call, so two exports of the same device can differ in this field.
  info.LastSeen = std::chrono::system_clock::now();
  return info;
}

errors::Result<std::string> SimpleDevice::ExportDeviceInfoAsJSON() {
  std::string out, err;
  // value() is taken unchecked because GetDeviceInfo has no failing path; if it gains one, test
  // the result first.
  if (!json::Encode(types::ToJson(GetDeviceInfo().value()), json::Style::Indented, &out, &err)) {
    return errors::New(err);
  }
  return out;
}

errors::Result<std::string> SimpleDevice::GetValueFromDomain(const std::string&, const std::string&) {
  return Unsupported("模拟设备不支持域查询");
}
errors::Result<DomainMap> SimpleDevice::GetDomainInfo(const std::string&) {
  return Unsupported("模拟设备不支持域查询");
}
errors::Result<TypedMap> SimpleDevice::GetDiskUsageInfo() { return Unsupported("模拟设备不支持磁盘使用信息"); }
errors::Result<TypedMap> SimpleDevice::GetBatteryInfo() { return Unsupported("模拟设备不支持电池信息"); }
errors::Result<TypedMap> SimpleDevice::GetGasGaugeInfo() { return Unsupported("模拟设备不支持 GasGauge 诊断"); }
errors::Result<DiagnosticQueryResult> SimpleDevice::QueryIORegistry(const std::string&) {
  return Unsupported("模拟设备不支持 IORegistry 查询");
}

}  // namespace probex::mobiledevice

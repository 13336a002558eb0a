/*
 * Reads one phone by running command line tools and turning their printed text into values. The
 * identity getters share one cached reply: LoadDeviceInfoMap fills infoMap_ on first use and
 * ExecuteIdeviceCmd looks keys up in it. The domain, disk, battery and diagnostics readers check
 * the UDID, start a tool on every call and cache nothing. mu_ guards the map, the remembered
 * failure and the count of open readings, but not udid_, so Connect must not run beside other
 * calls.
 */
#include "internal/mobiledevice/real_device.hpp"

#include <chrono>
#include <mutex>

#include "internal/mobiledevice/model_name.hpp"
#include "internal/mobiledevice/plist_reader.hpp"
#include "internal/mobiledevice/text_output.hpp"
#include "internal/mobiledevice/value_parse.hpp"
#include "pkg/errors/phone_error.hpp"
#include "pkg/json/writer.hpp"

namespace probex::mobiledevice {
namespace {

constexpr char kBatteryDomain[] = "com.apple.mobile.battery";
constexpr char kDiskUsageDomain[] = "com.apple.disk_usage";

constexpr const char* kDiskSizeKeys[] = {"TotalDiskCapacity", "AvailableDiskCapacity", "TotalDataCapacity",
                                         "AvailableDataCapacity", "TotalSystemCapacity"};
constexpr const char* kBatteryIntegerKeys[] = {"BatteryCurrentCapacity",
                                               "BatteryDesignCapacity",
                                               "BatteryFullChargeCapacity",
                                               "BatteryCycleCount",
                                               "AdapterCurrent",
                                               "AdapterVoltage",
                                               "HardwareCurrent",
                                               "HardwareVoltage",
                                               "InstantAmperage",
                                               "BootVoltage"};
constexpr const char* kBatteryBoolKeys[] = {"BatteryIsCharging", "ExternalConnected",  "FullyCharged",
                                            "HasBattery",        "GasGaugeCapability", "ExternalChargeCapable"};

// N is deduced from the array, so a key list can grow without a length to update. Keys are
// compared by content, not by pointer, because key is a std::string.
template <size_t N>
bool OneOf(const std::string& key, const char* const (&keys)[N]) {
  for (const char* k : keys) {
    if (key == k) return true;
  }
  return false;
}

}  // namespace

RealDevice::RealDevice(std::string udid, Settings settings) : udid_(std::move(udid)), settings_(settings) {}

errors::ErrorPtr RealDevice::Connect(const std::string& udid) {
  udid_ = udid;
  return nullptr;
}

// openReadings_ is left alone: scopes that are still open count it down later, and a reset here
// would send it below zero.
errors::ErrorPtr RealDevice::Disconnect() {
  std::unique_lock lock(mu_);
  infoMap_.reset();
  loadError_.reset();
  return nullptr;
}

// The scope's callback captures this, so the device must outlive the scope. It also locks mu_,
// which is not recursive, so a scope must not end on a thread that already holds mu_.
ReadingScope RealDevice::BeginReading() {
  std::unique_lock lock(mu_);
  ++openReadings_;
  return ReadingScope([this] {
    std::unique_lock ended(mu_);
    // With two overlapping readings the count goes 1, 2, 1, 0: the failure survives the first end
    // and is dropped at the second.
    if (--openReadings_ == 0) loadError_.reset();
  });
}

errors::Result<std::string> RealDevice::RunDeviceTool(const std::string& tool, const std::vector<std::string>& args) {
  return RunTool(tool, args, settings_);
}

errors::ErrorPtr RealDevice::CheckUDID() const {
  if (udid_.empty()) return errors::NewPhoneError(errors::ErrorTypeEmptyUDID, "设备 UDID 为空");
  return nullptr;
}

errors::ErrorPtr RealDevice::LoadDeviceInfoMap() {
  {
    // Fast path: getters that find a loaded map do not block one another. The block ends before
    // the exclusive lock is taken, since a shared_mutex cannot be upgraded and keeping the shared
    // lock would deadlock.
    std::shared_lock lock(mu_);
    if (infoMap_) return nullptr;
    if (loadError_) return loadError_;
  }
  // Held while the tool runs, so getters arriving together cause one run: the first loads, the
  // others wait here and then find its result.
  std::unique_lock lock(mu_);
  // Another getter may have loaded it (or failed to) while this one waited for the write lock.
  if (infoMap_) return nullptr;
  if (loadError_) return loadError_;
  errors::Result<std::string> out = RunDeviceTool("ideviceinfo", {"-u", udid_});
  if (!out.ok()) {
    // Outside a reading the failure is returned but not stored, so the next getter runs the tool
    // again.
    if (openReadings_ > 0) loadError_ = out.error();
    return out.error();
  }
  infoMap_ = ParseKeyValueLines(out.value());
  return nullptr;
}

errors::Result<std::string> RealDevice::ExecuteIdeviceCmd(const std::string& key) {
  if (errors::ErrorPtr err = LoadDeviceInfoMap()) return err;
  // The load has released its lock by now, so a Disconnect can empty the map in between. That is
  // why infoMap_ is tested again; the caller then gets the same error as for a missing key.
  std::shared_lock lock(mu_);
  if (infoMap_) {
    if (auto it = infoMap_->find(key); it != infoMap_->end()) return it->second;
  }
  return errors::New("key not found: " + key);
}

std::string RealDevice::ExecuteIdeviceCmdNoError(const std::string& key) {
  errors::Result<std::string> value = ExecuteIdeviceCmd(key);
  return value.ok() ? value.value() : std::string();
}

errors::Result<std::string> RealDevice::GetDeviceName() { return ExecuteIdeviceCmd("DeviceName"); }
errors::Result<std::string> RealDevice::GetProductType() { return ExecuteIdeviceCmd("ProductType"); }
errors::Result<std::string> RealDevice::GetProductVersion() { return ExecuteIdeviceCmd("ProductVersion"); }
errors::Result<std::string> RealDevice::GetSerialNumber() { return ExecuteIdeviceCmd("SerialNumber"); }
errors::Result<std::string> RealDevice::GetBuildVersion() { return ExecuteIdeviceCmd("BuildVersion"); }
errors::Result<std::string> RealDevice::GetActivationState() { return ExecuteIdeviceCmd("ActivationState"); }
errors::Result<std::string> RealDevice::GetIMEI() { return ExecuteIdeviceCmd("InternationalMobileEquipmentIdentity"); }
errors::Result<std::string> RealDevice::GetIMEI2() {
  return ExecuteIdeviceCmd("InternationalMobileEquipmentIdentity2");
}
errors::Result<std::string> RealDevice::GetMEID() { return ExecuteIdeviceCmd("MobileEquipmentIdentifier"); }
errors::Result<std::string> RealDevice::GetModelNumber() { return ExecuteIdeviceCmd("ModelNumber"); }
errors::Result<std::string> RealDevice::GetECID() { return ExecuteIdeviceCmd("UniqueChipID"); }
errors::Result<std::string> RealDevice::GetMLBSerialNumber() { return ExecuteIdeviceCmd("MLBSerialNumber"); }
std::string RealDevice::GetSaleArea() { return ExecuteIdeviceCmdNoError("RegionInfo"); }

// A reply without the key is an error, not false. "TRUE" is lowered to "true" and gives true,
// while "1" gives false.
errors::Result<bool> RealDevice::IsPasscodeEnabled() {
  errors::Result<std::string> value = ExecuteIdeviceCmd("PasscodeEnabled");
  if (!value.ok()) return value.error();
  std::string lower = value.value();
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "true";
}

std::string RealDevice::GetIDLock() {
  if (LoadDeviceInfoMap()) return "";
  std::shared_lock lock(mu_);
  return infoMap_ ? IDLockFromInfo(*infoMap_) : std::string();
}

errors::Result<types::DeviceInfo> RealDevice::GetDeviceInfo() {
  // Nine lookups follow. With the reading open, a failed load is remembered and the later ones
  // reuse it; without it each would start ideviceinfo again.
  ReadingScope reading = BeginReading();
  types::DeviceInfo info;
  info.UDID = udid_;
  info.LastSeen = std::chrono::system_clock::now();
  // A getter that fails leaves its field at the default, so a phone that is gone still yields a
  // record holding the UDID and the time.
  if (auto v = GetDeviceName(); v.ok()) info.DeviceName = v.value();
  if (auto v = GetProductType(); v.ok()) {
    info.ProductType = v.value();
    info.ModelName = GetModelName(info.ProductType);
  }
  if (auto v = GetProductVersion(); v.ok()) info.ProductVersion = v.value();
  if (auto v = GetSerialNumber(); v.ok()) info.SerialNumber = v.value();
  if (auto v = GetBuildVersion(); v.ok()) info.BuildVersion = v.value();
  if (auto v = GetActivationState(); v.ok()) info.ActivationState = v.value();
  if (auto v = IsPasscodeEnabled(); v.ok()) info.PasscodeEnabled = v.value();
  info.IDLock = GetIDLock();
  info.SaleArea = ExecuteIdeviceCmdNoError("RegionInfo");
  return info;
}

errors::Result<std::string> RealDevice::ExportDeviceInfoAsJSON() {
  errors::Result<types::DeviceInfo> info = GetDeviceInfo();
  if (!info.ok()) return info.error();
  std::string out, err;
  if (!json::Encode(types::ToJson(info.value()), json::Style::Indented, &out, &err)) return errors::New(err);
  return out;
}

errors::Result<std::string> RealDevice::GetValueFromDomain(const std::string& domain, const std::string& key) {
  if (errors::ErrorPtr err = CheckUDID()) return err;
  std::vector<std::string> args = {"-u", udid_};
  // An empty domain leaves -q out altogether, so the key is asked for without naming a domain.
  if (!domain.empty()) {
    args.push_back("-q");
    args.push_back(domain);
  }
  args.push_back("-k");
  args.push_back(key);
  errors::Result<std::string> out = RunDeviceTool("ideviceinfo", args);
  if (!out.ok()) return out.error();
  return ValueFromKeyOutput(out.value());
}

// Unlike in GetValueFromDomain, an empty domain is still passed, as an empty argument after -q. A
// tool error goes back as it is; the disk and battery readers wrap it in their own message.
errors::Result<DomainMap> RealDevice::GetDomainInfo(const std::string& domain) {
  if (errors::ErrorPtr err = CheckUDID()) return err;
  errors::Result<std::string> out = RunDeviceTool("ideviceinfo", {"-u", udid_, "-q", domain});
  if (!out.ok()) return out.error();
  return ParseDomainLines(out.value());
}

errors::Result<TypedMap> RealDevice::GetDiskUsageInfo() {
  // Checked here although GetDomainInfo checks too: otherwise the empty-UDID error would come back
  // wrapped as a failed command.
  if (errors::ErrorPtr err = CheckUDID()) return err;
  errors::Result<DomainMap> domain = GetDomainInfo(kDiskUsageDomain);
  if (!domain.ok())
    return errors::ErrorPtr(errors::Wrap(domain.error(), errors::ErrorTypeCommand, "获取磁盘使用信息失败"));
  TypedMap result;
  // The emplace below skips keys already present; an assignment there would put the text back over
  // the numbers. TotalDiskCapacity "31698497536" thus becomes an integer, while
  // TotalDataAvailable, which is not listed, stays text.
  for (const char* key : kDiskSizeKeys) {
    if (auto it = domain.value().find(key); it != domain.value().end()) result[key] = ParseSize(it->second);
  }
  for (const auto& [key, value] : domain.value()) result.emplace(key, value);  // sizes stay as converted
  return result;
}

errors::Result<TypedMap> RealDevice::GetBatteryInfo() {
  if (errors::ErrorPtr err = CheckUDID()) return err;
  errors::Result<DomainMap> domain = GetDomainInfo(kBatteryDomain);
  if (!domain.ok()) return errors::ErrorPtr(errors::Wrap(domain.error(), errors::ErrorTypeCommand, "获取电池信息失败"));
  TypedMap result;
  for (const auto& [key, text] : domain.value()) {
    if (OneOf(key, kBatteryIntegerKeys)) {
      result[key] = ParseSize(text);
    } else if (key == "BatteryTemperature") {
      // Made a double before dividing so the fraction survives: "295" gives 29.5, where integer
      // division would give 29.
      result[key] = static_cast<double>(ParseSize(text)) / 10;  // tenths of a degree
    } else if (OneOf(key, kBatteryBoolKeys)) {
      errors::Result<bool> b = ParseBool(text);
      // Text that ParseBool rejects is kept as it is, so a flag's value can be text and callers
      // must check its type.
      result[key] = b.ok() ? Value(b.value()) : Value(text);
    } else {
      result[key] = text;
    }
  }
  return result;
}

errors::Result<DiagnosticQueryResult> RealDevice::QueryIORegistry(const std::string& entry) {
  if (errors::ErrorPtr err = CheckUDID()) return err;
  errors::Result<std::string> out = RunDeviceTool("idevicediagnostics", {"-u", udid_, "ioregentry", entry});
  if (!out.ok())
    return errors::ErrorPtr(errors::Wrap(out.error(), errors::ErrorTypeCommand, "执行 IORegistry 查询失败"));
  return ParsePlistIORegistry(out.value());
}

errors::Result<TypedMap> RealDevice::GetGasGaugeInfo() {
  if (errors::ErrorPtr err = CheckUDID()) return err;
  errors::Result<std::string> out = RunDeviceTool("idevicediagnostics", {"-u", udid_, "diagnostics", "GasGauge"});
  if (!out.ok()) {
    return errors::ErrorPtr(errors::Wrap(out.error(), errors::ErrorTypeCommand, "获取 GasGauge 诊断信息失败"));
  }
  return ParsePlistGasGauge(out.value());
}

}  // namespace probex::mobiledevice

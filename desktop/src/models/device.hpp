#pragma once

// The device records: what the probe tool reports about attached phones, as the page receives it.

#include <optional>
#include <string>
#include <vector>

#include "json/reader.hpp"

namespace korvane::device {

/// One device as the probe tool reads it. `Name` is only the record name in reading errors, so
/// the daemon's list entry (DaemonDeviceInfo) is the same record under another name.
template <const char* Name>
struct BasicDeviceInfo {
  std::string udid;
  std::string deviceName;
  std::string productType;
  std::string modelName;
  std::string serialNumber;
  std::string imei;  ///< empty when the probe tool left it out
  std::optional<std::string> imei2;
  std::optional<std::string> meid;
  std::string modelNumber;  ///< empty when left out
  std::string ecid;         ///< empty when left out
  std::string productVersion;
  std::string buildVersion;
  std::string activationState;
  bool passcodeEnabled = false;
  bool isJailbroken = false;
  std::optional<std::string> colorCn;
  std::optional<std::string> colorEn;
  std::optional<std::string> storage;
  std::optional<std::string> aNumber;
  std::string idLock;    ///< empty when left out
  std::string saleArea;  ///< empty when left out
  std::optional<std::string> skuid;
  std::string lastSeen;

  bool operator==(const BasicDeviceInfo&) const = default;
  static const json::RecordTable<BasicDeviceInfo>& Table();

  /// The same values under the other record name.
  template <const char* Other>
  BasicDeviceInfo<Other> As() const {
    return {udid,
            deviceName,
            productType,
            modelName,
            serialNumber,
            imei,
            imei2,
            meid,
            modelNumber,
            ecid,
            productVersion,
            buildVersion,
            activationState,
            passcodeEnabled,
            isJailbroken,
            colorCn,
            colorEn,
            storage,
            aNumber,
            idLock,
            saleArea,
            skuid,
            lastSeen};
  }
};

inline constexpr char kDeviceInfoName[] = "DeviceInfo";
inline constexpr char kDaemonDeviceInfoName[] = "DaemonDeviceInfo";
using DeviceInfo = BasicDeviceInfo<kDeviceInfoName>;
/// The device entry of the daemon's list reply.
using DaemonDeviceInfo = BasicDeviceInfo<kDaemonDeviceInfoName>;

extern template struct BasicDeviceInfo<kDeviceInfoName>;
extern template struct BasicDeviceInfo<kDaemonDeviceInfoName>;

/// A battery reading. Written for the page with healthPercentage as a rounded whole number.
struct BatteryInfo {
  double currentCapacity = 0;
  double designCapacity = 0;
  double fullChargeCapacity = 0;
  double healthPercentage = 0;
  double cycleCount = 0;
  bool isCharging = false;
  std::string chargingState;
  bool externalConnected = false;

  bool operator==(const BatteryInfo&) const = default;
  static const json::RecordTable<BatteryInfo>& Table();
  /// The battery of a listed device, which carries no reading.
  static BatteryInfo Placeholder();
};

/// healthPercentage as the page gets it: rounded half away from zero, saturated to 32 bits, NaN 0.
std::int32_t RoundHealth(double value);

/// A device with its battery (a reading, or the placeholder of a listed device).
struct Device {
  DeviceInfo deviceInfo;
  BatteryInfo batteryInfo;
  bool operator==(const Device&) const = default;
  static const json::RecordTable<Device>& Table();
};

/// The reply of the two detections.
struct DetectOutput {
  std::vector<Device> devices;
  static const json::RecordTable<DetectOutput>& Table();
};

/// The probe tool's one-shot `battery --json` output.
struct DeviceResponse {
  std::string timestamp;
  std::string version;
  std::vector<Device> devices;
  json::Usize count;
  static const json::RecordTable<DeviceResponse>& Table();
};

}  // namespace korvane::device

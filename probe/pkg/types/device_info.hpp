#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "pkg/json/writer.hpp"

namespace probex::types {

/// One attached device as one reading saw it. Empty fields are those whose reading failed.
struct DeviceInfo {
  std::string UDID;
  std::string DeviceName;
  std::string ProductType;
  std::string ModelName;
  std::string SerialNumber;
  std::string IMEI;
  std::string IMEI2;
  std::string MEID;
  std::string ModelNumber;
  std::string ECID;
  std::string ProductVersion;
  std::string BuildVersion;
  std::string ActivationState;
  bool PasscodeEnabled = false;
  bool IsJailbroken = false;
  std::string ColorCN;
  std::string ColorEN;
  std::string Storage;
  std::string ANumber;
  std::string SKUID;
  std::string IDLock;
  std::string SaleArea;
  std::chrono::system_clock::time_point LastSeen{};
};

/// The list output: when it was made and the devices in scan order.
struct DeviceList {
  std::chrono::system_clock::time_point Timestamp{};
  std::vector<DeviceInfo> Devices;
  std::int64_t Count = 0;
};

json::Value ToJson(const DeviceInfo& d);
json::Value ToJson(const DeviceList& l);

}  // namespace probex::types

#pragma once

// The lines of the daemon protocol on our side: the request we write, the reply and event lines
// we read, and the two reply payloads with their conversion into device records.

#include <optional>
#include <string>
#include <vector>

#include "error/app_error.hpp"
#include "json/reader.hpp"
#include "models/device.hpp"

namespace korvane::services {

/// What a daemon client is started with.
struct DaemonConfig {
  std::string probexPath;            ///< the probe tool's path or bare name
  std::optional<std::string> token;  ///< put into every list and battery request
  bool watch = true;                 ///< start the daemon with --watch
};

/// One request line. Absent optional keys are left out.
struct DaemonRequest {
  std::string id;
  std::string cmd;
  std::optional<std::string> udid;
  std::optional<std::string> token;
  std::optional<json::Value> params;
  static const json::RecordTable<DaemonRequest>& Table();
};

/// One reply line: `data` null when missing, `error` empty when missing.
struct DaemonResponse {
  std::string id;
  bool success = false;
  json::Value data;
  std::string error;
  static const json::RecordTable<DaemonResponse>& Table();
};

/// One watch event line ("event" in the line, "eventType" for the page).
struct DeviceEvent {
  std::string eventType;
  std::string timestamp;
  json::Value data;
  bool operator==(const DeviceEvent&) const = default;
  static const json::RecordTable<DeviceEvent>& Table();
};

/// The data of a list reply.
struct DaemonDeviceListRaw {
  std::string timestamp;
  std::optional<std::string> version;
  std::vector<device::DaemonDeviceInfo> devices;
  json::Usize count;
  static const json::RecordTable<DaemonDeviceListRaw>& Table();
};

/// The data of a battery reply.
struct DaemonBatteryResponseRaw {
  std::string timestamp;
  device::DeviceInfo deviceInfo;
  device::BatteryInfo batteryInfo;
  static const json::RecordTable<DaemonBatteryResponseRaw>& Table();
};

/// What a list request gives the device service.
struct DaemonDeviceList {
  std::string timestamp;
  std::string version;  ///< "unknown" when the reply has none
  std::vector<device::Device> devices;
  std::size_t count = 0;
};

/// The request as one compact line, without the line feed.
std::string EncodeRequest(const DaemonRequest& request);
/// Each listed device with the placeholder battery.
DaemonDeviceList ToDeviceList(DaemonDeviceListRaw raw);
device::Device ToDevice(DaemonBatteryResponseRaw raw);
/// The event as the page gets it: eventType, timestamp, data (object keys in ascending order).
json::Ordered EventForPage(const DeviceEvent& event);

}  // namespace korvane::services

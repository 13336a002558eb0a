#include "services/daemon_records.hpp"

#include "json/writer.hpp"

namespace korvane::services {
namespace {

using json::F;

// A field that may be missing, taking its default then; a present null is read by its type.
template <auto M>
auto Defaulted(const char* name) {
  auto f = F<M>(name);
  f.optional = true;
  return f;
}

}  // namespace

// The tables are never destroyed: a daemon client's threads read lines until the process ends,
// also while static objects are being destroyed at exit.
const json::RecordTable<DaemonRequest>& DaemonRequest::Table() {
  using R = DaemonRequest;
  static const auto* table = new json::RecordTable<R>{
      "DaemonRequest",
      {F<&R::id>("id"), F<&R::cmd>("cmd"), F<&R::udid>("udid"), F<&R::token>("token"), F<&R::params>("params")},
      /*omitAbsent=*/true};
  return *table;
}

const json::RecordTable<DaemonResponse>& DaemonResponse::Table() {
  using R = DaemonResponse;
  static const auto* table = new json::RecordTable<R>{
      "DaemonResponse",
      {F<&R::id>("id"), F<&R::success>("success"), Defaulted<&R::data>("data"), Defaulted<&R::error>("error")}};
  return *table;
}

const json::RecordTable<DeviceEvent>& DeviceEvent::Table() {
  using R = DeviceEvent;
  static const auto* table = new json::RecordTable<R>([] {
    auto type = F<&R::eventType>("eventType");
    type.alias = "event";
    return json::RecordTable<R>{"DeviceEvent", {type, F<&R::timestamp>("timestamp"), F<&R::data>("data")}};
  }());
  return *table;
}

const json::RecordTable<DaemonDeviceListRaw>& DaemonDeviceListRaw::Table() {
  using R = DaemonDeviceListRaw;
  static const auto* table = new json::RecordTable<R>{
      "DaemonDeviceListRaw",
      {F<&R::timestamp>("timestamp"), F<&R::version>("version"), F<&R::devices>("devices"), F<&R::count>("count")}};
  return *table;
}

const json::RecordTable<DaemonBatteryResponseRaw>& DaemonBatteryResponseRaw::Table() {
  using R = DaemonBatteryResponseRaw;
  static const auto* table = new json::RecordTable<R>{
      "DaemonBatteryResponseRaw",
      {F<&R::timestamp>("timestamp"), F<&R::deviceInfo>("deviceInfo"), F<&R::batteryInfo>("batteryInfo")}};
  return *table;
}

std::string EncodeRequest(const DaemonRequest& request) { return json::ToText(request); }

DaemonDeviceList ToDeviceList(DaemonDeviceListRaw raw) {
  DaemonDeviceList list;
  list.timestamp = std::move(raw.timestamp);
  list.version = raw.version.value_or("unknown");
  list.devices.reserve(raw.devices.size());
  for (const auto& info : raw.devices) {
    list.devices.push_back({info.As<device::kDeviceInfoName>(), device::BatteryInfo::Placeholder()});
  }
  list.count = list.devices.size();
  return list;
}

device::Device ToDevice(DaemonBatteryResponseRaw raw) {
  return {std::move(raw.deviceInfo), std::move(raw.batteryInfo)};
}

json::Ordered EventForPage(const DeviceEvent& event) {
  // The generic value already holds object keys in ascending order.
  json::Ordered out = json::Ordered::object();
  out["eventType"] = event.eventType;
  out["timestamp"] = event.timestamp;
  out["data"] = json::Ordered(event.data);
  return out;
}

}  // namespace korvane::services

/*
 * Turns successive device scans into attach and detach events by comparing each result with the
 * set of UDIDs already reported. The polling side queues events and a second thread encodes and
 * writes them, so slow output delays a poll only once the queue is full.
 */
#include "internal/daemon/device_watcher.hpp"

#include <unistd.h>

#include "internal/logger/logger.hpp"

namespace probex::daemon {
namespace {

void WriteStderr(const std::string& text) { [[maybe_unused]] auto n = ::write(2, text.data(), text.size()); }

json::Value AttachedData(const types::DeviceInfo& d) {
  json::Value data = json::Value::object();
  data["udid"] = d.UDID;
  json::PutOmitEmpty(data, "deviceName", d.DeviceName);
  json::PutOmitEmpty(data, "productType", d.ProductType);
  json::PutOmitEmpty(data, "modelName", d.ModelName);
  json::PutOmitEmpty(data, "serialNumber", d.SerialNumber);
  return data;
}

}  // namespace

DeviceWatcher::DeviceWatcher(Settings settings, ScanFn scan, DeviceCache& cache, LineWriter& out, DetachedFn detached)
    : settings_(std::move(settings)),
      scan_(std::move(scan)),
      detached_(std::move(detached)),
      cache_(cache),
      out_(out),
      stop_(service::Context::WithCancel(service::Context::Background())),
      events_(settings_.queueCapacity) {}

DeviceWatcher::~DeviceWatcher() { Stop(); }

void DeviceWatcher::Start() {
  if (poller_) return;
  pusher_ = std::thread([this] { PushEvents(); });
  poller_ = std::make_unique<PeriodicTask>(settings_.interval, [this] { CheckDevices(); });
}

void DeviceWatcher::Stop() {
  // Cancelling comes first so that a scan waiting on this context can end. The queue closes only
  // after the poller has stopped, since a last poll may still offer events.
  stop_->Cancel();
  if (poller_) poller_->Stop();
  events_.Close();
  if (pusher_.joinable()) pusher_.join();
}

void DeviceWatcher::CheckDevices() {
  if (stop_->Done()) return;
  // Taken before the scan so its duration counts towards the age: after a 3 s scan, records have 7
  // s left of the default 10 s.
  const SteadyTime began = cache_.Now();
  errors::Result<std::vector<types::DeviceInfo>> scanned = scan_(stop_);
  // A scan cut short by the stop leaves out the devices still being read: they are not gone.
  if (stop_->Done()) return;
  std::lock_guard lock(mu_);
  // A failed scan must not reach the comparison below, where an empty result would report every
  // known device as detached.
  if (!scanned.ok()) {
    logger::Debug("设备轮询失败: {}", scanned.error()->Text());
    return;
  }
  const std::vector<types::DeviceInfo>& records = scanned.value();
  cache_.Set(records, began);
  std::set<std::string> present;
  for (const auto& record : records) {
    present.insert(record.UDID);
    if (knownDevices_.count(record.UDID)) continue;
    Offer(DeviceEvent{kDeviceAttached, EventTime(settings_.clock()), AttachedData(record)});
    knownDevices_.insert(record.UDID);
  }
  for (auto it = knownDevices_.begin(); it != knownDevices_.end();) {
    if (present.count(*it)) {
      ++it;
      continue;
    }
    json::Value data = json::Value::object();
    data["udid"] = *it;
    Offer(DeviceEvent{kDeviceDetached, EventTime(settings_.clock()), std::move(data)});
    // The callback gets a reference into the set, so it must run before the erase.
    if (detached_) detached_(*it);
    it = knownDevices_.erase(it);
  }
}

void DeviceWatcher::Offer(DeviceEvent event) {
  std::string name = event.Event;
  // The poll waits here holding mu_: with the defaults and nothing draining an empty queue, 12 new
  // devices fill 10 places and the last two wait 100 ms each.
  if (!events_.SendFor(std::move(event), settings_.offerTimeout)) {
    logger::Debug("事件队列已满，丢弃事件: {}", name);
  }
}

void DeviceWatcher::PushEvents() {
  while (std::optional<DeviceEvent> event = events_.Receive()) {
    errors::Result<std::string> line = EncodeLine(ToJson(*event));
    // A failed encode or write loses just that event; the loop goes on emptying the queue.
    errors::ErrorPtr err = line.ok() ? out_.WriteLine(line.value()) : line.error();
    if (err) WriteStderr("推送事件失败: " + err->Text() + "\n");
  }
}

}  // namespace probex::daemon

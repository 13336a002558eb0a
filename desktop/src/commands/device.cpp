/*
 * Turns page commands into calls on the shared device service and wraps each result as a value, a
 * failure or, for an unreadable argument, a rejection. Besides these request-reply handlers, a
 * detached thread polls the same service and pushes what it finds to the page. A successful
 * StartDaemonWatch hands that thread its emitter and starts it on the first call; later calls only
 * swap the emitter. The handlers and the thread meet in the service and in the atomics of Watch.
 */
#include "commands/device.hpp"

#include <atomic>
#include <mutex>
#include <thread>

#include "commands/args.hpp"
#include "models/device.hpp"
#include "services/device_service.hpp"
#include "services/diagnostics.hpp"

namespace korvane::commands {

// Shared between the command objects and the watch thread, which read and write the two settings
// without a lock. The once flag lives here, not in DeviceCommands, so copies of the commands still
// start a single thread.
struct DeviceCommands::Watch {
  std::atomic<EventEmitter*> emitter{nullptr};
  std::atomic<long long> periodMs{50};
  std::once_flag started;
};

namespace {

// Tells the page once when phones cannot be watched (a dead daemon waits out a pause) and once
// when watching is back.
constexpr char kDeviceWatchEvent[] = "device-watch";

CommandReply DetectReply(Result<std::vector<device::Device>> r) {
  if (!r) return CommandReply::Fail(r.error());
  return CommandReply::Value(json::ToJson(device::DetectOutput{std::move(r).value()}));
}

// The window framework's own error text, without the program's variant prefix.
std::string EmitErrorText(const AppError& e) {
  // Tries the JSON error first, then the I/O error; an error of another kind falls back to its
  // plain text.
  if (const JsonError* j = e.json()) return j->Description();
  if (const IoError* io = e.io()) return io->Description();
  return e.text();
}

// Holds the service and the watch for as long as it runs: for ever.
void RunWatch(std::shared_ptr<services::DeviceService> service, std::shared_ptr<DeviceCommands::Watch> watch) {
  for (;;) {
    // Sleeping at the top means that the error path's `continue` waits a full period too, so a
    // failing service is not polled in a tight loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(watch->periodMs.load()));
    // A daemon that ended sends no event, so nothing else would notice it: phones plugged in
    // afterwards would never be read.
    service->ReplaceEndedDaemon();
    if (std::optional<bool> watching = service->TakeWatchChange()) {
      json::Ordered payload = json::Ordered::object();
      payload["watching"] = *watching;
      // Loaded anew for each push, so a newer application handle takes over without a restart. It
      // is not null here: EnsureEventWatch stores it before starting the thread.
      Status sent = watch->emitter.load()->Emit(kDeviceWatchEvent, payload);
      if (!sent.ok()) services::Diag("✗ [设备监听] 推送监听状态失败: " + EmitErrorText(sent.error()));
    }
    Result<std::optional<services::DeviceEvent>> event = service->GetDeviceEvent();
    if (!event) {
      services::Diag("✗ [设备监听] 获取事件失败: " + event.error().Display());
      continue;
    }
    if (!event.value()) continue;
    Status sent = watch->emitter.load()->Emit("device-event", services::EventForPage(*event.value()));
    if (!sent.ok()) services::Diag("✗ [设备监听] 推送事件失败: " + EmitErrorText(sent.error()));
  }
}

}  // namespace

DeviceCommands::DeviceCommands(std::shared_ptr<services::DeviceService> service)
    : service_(std::move(service)), watch_(std::make_shared<Watch>()) {}

CommandReply DetectDevices(const DeviceCommands& device, const CommandCall&) {
  return DetectReply(device.Service().DetectDevices());
}

CommandReply DetectDevicesWithRefresh(const DeviceCommands& device, const CommandCall&) {
  return DetectReply(device.Service().DetectDevicesWithRefresh());
}

CommandReply GetDeviceBattery(const DeviceCommands& device, const CommandCall& call) {
  std::string rejection;
  std::optional<std::string> udid = ReadArg<std::string>(call, "udid", &rejection);
  if (!udid) return CommandReply::Reject(rejection);
  Result<device::Device> r = device.Service().GetDeviceBattery(*udid);
  if (!r) return CommandReply::Fail(r.error());
  return CommandReply::Value(json::ToJson(r.value()));
}

CommandReply ResetDaemonClient(const DeviceCommands& device, const CommandCall&) {
  device.Service().ResetDaemonClient();
  return CommandReply::Value();
}

CommandReply StartDaemonWatch(const DeviceCommands& device, const CommandCall& call) {
  Status st = device.Service().StartDaemonWatch();
  if (!st.ok()) return CommandReply::Fail(st.error());
  // Reached only once the daemon has started; a failed start leaves the emitter and the thread as
  // they were.
  device.EnsureEventWatch(call.app);
  return CommandReply::Value();
}

CommandReply GetDeviceEvent(const DeviceCommands& device, const CommandCall&) {
  Result<std::optional<services::DeviceEvent>> r = device.Service().GetDeviceEvent();
  if (!r) return CommandReply::Fail(r.error());
  if (!r.value()) return CommandReply::Value();
  return CommandReply::Value(services::EventForPage(*r.value()));
}

void DeviceCommands::EnsureEventWatch(EventEmitter* app) const {
  if (app == nullptr) return;
  watch_->emitter.store(app);
  // The thread gets its own copies of both shared pointers, so it can outlive this object; `this`
  // is used only while call_once runs.
  std::call_once(watch_->started, [this] { std::thread(RunWatch, service_, watch_).detach(); });
}

void DeviceCommands::SetEventWatchPeriod(std::chrono::milliseconds period) const {
  // Read once per round, so a new period counts from the next sleep and does not cut short the
  // current one.
  watch_->periodMs.store(period.count());
}

}  // namespace korvane::commands

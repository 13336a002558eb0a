#include "commands/device.hpp"

#include <atomic>
#include <mutex>
#include <thread>

#include "commands/args.hpp"
#include "models/device.hpp"
#include "services/device_service.hpp"
#include "services/diagnostics.hpp"

namespace korvane::commands {
namespace {

CommandReply DetectReply(Result<std::vector<device::Device>> r) {
  if (!r) return CommandReply::Fail(r.error());
  return CommandReply::Value(json::ToJson(device::DetectOutput{std::move(r).value()}));
}

struct Watch {
  std::atomic<EventEmitter*> emitter{nullptr};
  std::atomic<long long> periodMs{50};
  std::once_flag started;
};

Watch& W() {
  static auto* watch = new Watch;
  return *watch;
}

// The window framework's own error text, without the program's variant prefix.
std::string EmitErrorText(const AppError& e) {
  if (const JsonError* j = e.json()) return j->Description();
  if (const IoError* io = e.io()) return io->Description();
  return e.text();
}

void RunWatch() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(W().periodMs.load()));
    Result<std::optional<services::DeviceEvent>> event = services::GetDeviceEvent();
    if (!event) {
      services::Diag("✗ [设备监听] 获取事件失败: " + event.error().Display());
      continue;
    }
    if (!event.value()) continue;
    Status sent = W().emitter.load()->Emit("device-event", services::EventForPage(*event.value()));
    if (!sent.ok()) services::Diag("✗ [设备监听] 推送事件失败: " + EmitErrorText(sent.error()));
  }
}

}  // namespace

CommandReply DetectDevices(const CommandCall&) { return DetectReply(services::DetectDevices()); }

CommandReply DetectDevicesWithRefresh(const CommandCall&) { return DetectReply(services::DetectDevicesWithRefresh()); }

CommandReply GetDeviceBattery(const CommandCall& call) {
  std::string rejection;
  std::optional<std::string> udid = ReadArg<std::string>(call, "udid", &rejection);
  if (!udid) return CommandReply::Reject(rejection);
  Result<device::Device> r = services::GetDeviceBattery(*udid);
  if (!r) return CommandReply::Fail(r.error());
  return CommandReply::Value(json::ToJson(r.value()));
}

CommandReply ResetDaemonClient(const CommandCall&) {
  services::ResetDaemonClient();
  return CommandReply::Value();
}

CommandReply StartDaemonWatch(const CommandCall& call) {
  Status st = services::StartDaemonWatch();
  if (!st.ok()) return CommandReply::Fail(st.error());
  EnsureEventWatch(call.app);
  return CommandReply::Value();
}

CommandReply GetDeviceEvent(const CommandCall&) {
  Result<std::optional<services::DeviceEvent>> r = services::GetDeviceEvent();
  if (!r) return CommandReply::Fail(r.error());
  if (!r.value()) return CommandReply::Value();
  return CommandReply::Value(services::EventForPage(*r.value()));
}

void EnsureEventWatch(EventEmitter* app) {
  if (app == nullptr) return;
  W().emitter.store(app);
  std::call_once(W().started, [] { std::thread(RunWatch).detach(); });
}

void SetEventWatchPeriod(std::chrono::milliseconds period) { W().periodMs.store(period.count()); }

}  // namespace korvane::commands

#include "main/dispatcher.hpp"

#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "commands/auth.hpp"
#include "commands/device_record.hpp"
#include "commands/device.hpp"
#include "commands/probex_config.hpp"
#include "commands/stock.hpp"
#include "commands/system.hpp"

namespace korvane {
namespace {

using commands::AutoSetProbexHost;
using commands::CheckAppleMobileDeviceSupport;
using commands::DownloadAndInstallAms;
using commands::WindowsOnly;

// The one command table: every name the page can call, how it runs and who handles it.
const CommandEntry kCommands[] = {
    {"detect_devices", RunMode::Task, commands::DetectDevices, true},
    {"detect_devices_with_refresh", RunMode::Task, commands::DetectDevicesWithRefresh, true},
    {"get_device_battery", RunMode::Task, commands::GetDeviceBattery, true},
    {"reset_daemon_client", RunMode::Task, commands::ResetDaemonClient},
    {"start_daemon_watch", RunMode::Task, commands::StartDaemonWatch, true},
    {"get_device_event", RunMode::Task, commands::GetDeviceEvent},
    {"set_probex_host", RunMode::Task, commands::SetProbexHost, true},
    {"set_probex_token", RunMode::Task, commands::SetProbexToken, true},
    {"auto_set_probex_host", RunMode::Task, AutoSetProbexHost, true},
    {"send_sms_code", RunMode::Task, commands::SendSmsCode},
    {"verify_login", RunMode::Task, commands::VerifyLogin},
    {"login", RunMode::Task, commands::Login},
    {"logout", RunMode::Task, commands::Logout},
    {"get_auth_status", RunMode::Task, commands::GetAuthStatus},
    {"submit_stock", RunMode::Task, commands::SubmitStock},
    {"read_phone", RunMode::Task, commands::ReadPhone},
    {"query_inbound_record", RunMode::Task, commands::QueryInboundRecord},
    {"inbound", RunMode::Task, commands::Inbound},
    {"query_condition", RunMode::Task, commands::QueryCondition},
    {"remove", RunMode::Task, commands::Remove},
    {"get_system_architecture", RunMode::AtOnce, WindowsOnly},
    {"start_apple_mobile_device_service", RunMode::AtOnce, WindowsOnly},
    {"check_apple_mobile_device_support", RunMode::AtOnce, CheckAppleMobileDeviceSupport},
    {"download_and_install_ams", RunMode::Task, DownloadAndInstallAms},
};

// A handler that throws still answers: the page's call never hangs.
CommandReply RunGuarded(const CommandHandler& handler, const CommandCall& call) {
  try {
    return handler(call);
  } catch (const std::exception& e) {
    return CommandReply::Reject(std::string("command ") + call.name + " failed: " + e.what());
  } catch (...) {
    return CommandReply::Reject("command " + call.name + " failed");
  }
}

}  // namespace

const Dispatcher& Dispatcher::Default() {
  static const Dispatcher dispatcher(kCommands);
  return dispatcher;
}

const CommandEntry* Dispatcher::Find(std::string_view name) const {
  for (const CommandEntry& entry : table_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

bool Dispatcher::Dispatch(CommandCall call, CommandAnswer answer) const {
  const CommandEntry* entry = Find(call.name);
  if (entry == nullptr) return false;
  if (entry->mode == RunMode::AtOnce) {
    answer(RunGuarded(entry->handler, call));
    return true;
  }
  // A thread per task: handlers block for long and watch tasks never end, so a fixed pool
  // could starve. The thread owns its copies of everything it touches.
  auto task = std::make_shared<std::pair<CommandCall, CommandAnswer>>(std::move(call), std::move(answer));
  std::shared_future<void> ready = entry->usesProbeTool ? probeToolReady_ : std::shared_future<void>();
  try {
    std::thread([handler = entry->handler, task, ready] {
      if (ready.valid()) ready.wait();
      task->second(RunGuarded(handler, task->first));
    }).detach();
  } catch (const std::system_error& e) {
    // No thread to be had: the page's call is still answered, never left hanging.
    task->second(CommandReply::Reject("command " + task->first.name + " failed: " + e.what()));
  }
  return true;
}

}  // namespace korvane

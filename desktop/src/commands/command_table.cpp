/*
 * Builds the list the dispatcher looks commands up in. Fixed rows pair a page name with a run
 * mode, a start-up rule and a handler; device handlers are first bound to the shared service, then
 * the rows marked as waiting are wrapped so that the start-up wait runs ahead of them. The entries
 * own copies of all they capture, so they outlive this function's locals.
 */
#include "commands/command_table.hpp"

#include <utility>

#include "commands/auth.hpp"
#include "commands/device.hpp"
#include "commands/device_record.hpp"
#include "commands/probex_settings.hpp"
#include "commands/stock.hpp"
#include "commands/system.hpp"

namespace korvane::commands {

namespace {

// Whether a command first waits for start-up's probe-tool configuration run.
enum class Startup { Waits, Free };

// The name views a string literal, so it stays valid after the rows are gone.
struct Row {
  std::string_view name;
  RunMode mode;
  Startup startup;
  CommandHandler handler;
};

}  // namespace

std::vector<CommandEntry> CommandTable(std::shared_ptr<services::DeviceService> devices,
                                       WaitForProbexConfig waitForProbexConfig) {
  const DeviceCommands device(std::move(devices));
  auto bind = [&device](CommandReply (*handler)(const DeviceCommands&, const CommandCall&)) -> CommandHandler {
    // Captures `device` by value: the local ends when the table is returned, while the handlers
    // run later.
    return [device, handler](const CommandCall& call) { return handler(device, call); };
  };
  using enum RunMode;
  using enum Startup;
  // Mode and start-up rule are independent: get_device_event is a DeviceTask yet Free. No AtOnce
  // row waits, so the wait never blocks the thread that dispatches.
  const Row rows[] = {
      {"detect_devices", DeviceTask, Waits, bind(DetectDevices)},
      {"detect_devices_with_refresh", DeviceTask, Waits, bind(DetectDevicesWithRefresh)},
      {"get_device_battery", DeviceTask, Waits, bind(GetDeviceBattery)},
      {"reset_daemon_client", DeviceTask, Free, bind(ResetDaemonClient)},
      {"start_daemon_watch", DeviceTask, Waits, bind(StartDaemonWatch)},
      {"get_device_event", DeviceTask, Free, bind(GetDeviceEvent)},
      {"set_probex_host", DeviceTask, Waits, SetProbexHost},
      {"set_probex_token", DeviceTask, Waits, SetProbexToken},
      {"auto_set_probex_host", DeviceTask, Waits, AutoSetProbexHost},
      {"send_sms_code", Task, Free, SendSmsCode},
      {"verify_login", Task, Free, VerifyLogin},
      {"login", Task, Free, Login},
      {"logout", Task, Free, Logout},
      {"get_auth_status", Task, Free, GetAuthStatus},
      {"submit_stock", Task, Free, SubmitStock},
      {"read_phone", Task, Free, ReadPhone},
      {"query_inbound_record", Task, Free, QueryInboundRecord},
      {"inbound", Task, Free, Inbound},
      {"query_condition", Task, Free, QueryCondition},
      {"remove", Task, Free, Remove},
      {"get_system_architecture", AtOnce, Free, WindowsOnly},
      {"start_apple_mobile_device_service", AtOnce, Free, WindowsOnly},
      {"check_apple_mobile_device_support", AtOnce, Free, CheckAppleMobileDeviceSupport},
      {"download_and_install_ams", Task, Free, DownloadAndInstallAms},
  };
  std::vector<CommandEntry> table;
  for (const Row& row : rows) {
    CommandHandler handler = row.handler;
    // With no wait function given the handler goes in bare; calling an empty std::function would
    // throw.
    if (row.startup == Waits && waitForProbexConfig) {
      // Runs on every call, not just the first, and if the wait throws, the handler is not
      // reached.
      handler = [wait = waitForProbexConfig, handler](const CommandCall& call) {
        wait();
        return handler(call);
      };
    }
    table.push_back({row.name, row.mode, std::move(handler)});
  }
  return table;
}

}  // namespace korvane::commands

#include "commands/command_table.hpp"

#include <utility>

#include "commands/auth.hpp"
#include "commands/device.hpp"
#include "commands/device_record.hpp"
#include "commands/probex_config.hpp"
#include "commands/stock.hpp"
#include "commands/system.hpp"

namespace korvane::commands {

std::vector<CommandEntry> CommandTable(std::shared_ptr<services::DeviceService> devices) {
  const DeviceCommands device(std::move(devices));
  auto bind = [&device](CommandReply (*handler)(const DeviceCommands&, const CommandCall&)) -> CommandHandler {
    return [device, handler](const CommandCall& call) { return handler(device, call); };
  };
  return {
      {"detect_devices", RunMode::Task, bind(DetectDevices), true},
      {"detect_devices_with_refresh", RunMode::Task, bind(DetectDevicesWithRefresh), true},
      {"get_device_battery", RunMode::Task, bind(GetDeviceBattery), true},
      {"reset_daemon_client", RunMode::Task, bind(ResetDaemonClient)},
      {"start_daemon_watch", RunMode::Task, bind(StartDaemonWatch), true},
      {"get_device_event", RunMode::Task, bind(GetDeviceEvent)},
      {"set_probex_host", RunMode::Task, SetProbexHost, true},
      {"set_probex_token", RunMode::Task, SetProbexToken, true},
      {"auto_set_probex_host", RunMode::Task, AutoSetProbexHost, true},
      {"send_sms_code", RunMode::Task, SendSmsCode},
      {"verify_login", RunMode::Task, VerifyLogin},
      {"login", RunMode::Task, Login},
      {"logout", RunMode::Task, Logout},
      {"get_auth_status", RunMode::Task, GetAuthStatus},
      {"submit_stock", RunMode::Task, SubmitStock},
      {"read_phone", RunMode::Task, ReadPhone},
      {"query_inbound_record", RunMode::Task, QueryInboundRecord},
      {"inbound", RunMode::Task, Inbound},
      {"query_condition", RunMode::Task, QueryCondition},
      {"remove", RunMode::Task, Remove},
      {"get_system_architecture", RunMode::AtOnce, WindowsOnly},
      {"start_apple_mobile_device_service", RunMode::AtOnce, WindowsOnly},
      {"check_apple_mobile_device_support", RunMode::AtOnce, CheckAppleMobileDeviceSupport},
      {"download_and_install_ams", RunMode::Task, DownloadAndInstallAms},
  };
}

}  // namespace korvane::commands

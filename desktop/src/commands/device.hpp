#pragma once

// The device commands and the event watch that pushes "device-event" to the page.

#include <chrono>
#include <memory>

#include "services/device_service.hpp"
#include "shell/command.hpp"

namespace korvane::commands {

/// What the device commands share: the device service and its event watch. Copies share both.
class DeviceCommands {
 public:
  explicit DeviceCommands(std::shared_ptr<services::DeviceService> service);

  services::DeviceService& Service() const { return *service_; }

  /// The one event watch of these commands: started by the first successful start_daemon_watch,
  /// it then runs for the program's life, every period taking at most one event of whichever
  /// client is current and emitting it to the latest application handle it was given.
  void EnsureEventWatch(EventEmitter* app) const;
  /// The watch's period (50 ms); tests may shorten it before the watch starts.
  void SetEventWatchPeriod(std::chrono::milliseconds period) const;

  struct Watch;

 private:
  std::shared_ptr<services::DeviceService> service_;
  std::shared_ptr<Watch> watch_;
};

CommandReply DetectDevices(const DeviceCommands& device, const CommandCall& call);
CommandReply DetectDevicesWithRefresh(const DeviceCommands& device, const CommandCall& call);
/// Argument `udid`.
CommandReply GetDeviceBattery(const DeviceCommands& device, const CommandCall& call);
/// Never rejects.
CommandReply ResetDaemonClient(const DeviceCommands& device, const CommandCall& call);
/// Starts a watch daemon and makes sure the event watch runs, pushing to `call.app`.
CommandReply StartDaemonWatch(const DeviceCommands& device, const CommandCall& call);
CommandReply GetDeviceEvent(const DeviceCommands& device, const CommandCall& call);

}  // namespace korvane::commands

#pragma once

// The device commands and the event watch that pushes "device-event" to the page.

#include <chrono>

#include "main/command.hpp"

namespace korvane::commands {

CommandReply DetectDevices(const CommandCall& call);
CommandReply DetectDevicesWithRefresh(const CommandCall& call);
/// Argument `udid`.
CommandReply GetDeviceBattery(const CommandCall& call);
/// Never rejects.
CommandReply ResetDaemonClient(const CommandCall& call);
/// Starts a watch daemon and makes sure the event watch runs, pushing to `call.app`.
CommandReply StartDaemonWatch(const CommandCall& call);
CommandReply GetDeviceEvent(const CommandCall& call);

/// The one event watch of the program: started by the first successful start_daemon_watch, it
/// then runs for the program's life, every period taking at most one event of whichever client
/// is current and emitting it to the latest application handle it was given.
void EnsureEventWatch(EventEmitter* app);
/// The watch's period (50 ms); tests may shorten it before the watch starts.
void SetEventWatchPeriod(std::chrono::milliseconds period);

}  // namespace korvane::commands

#pragma once

// Placeholders for the commands of the device feature that are
// not built yet. Each rejects with a text saying so; the real handlers replace them.

#include "main/command.hpp"

namespace korvane::commands::pending {

CommandReply DetectDevices(const CommandCall& call);
CommandReply DetectDevicesWithRefresh(const CommandCall& call);
CommandReply GetDeviceBattery(const CommandCall& call);
CommandReply ResetDaemonClient(const CommandCall& call);
CommandReply StartDaemonWatch(const CommandCall& call);
CommandReply GetDeviceEvent(const CommandCall& call);
CommandReply SetProbexHost(const CommandCall& call);
CommandReply SetProbexToken(const CommandCall& call);

}  // namespace korvane::commands::pending

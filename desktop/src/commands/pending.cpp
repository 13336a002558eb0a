/*
 * Rejects each of its commands through one helper, without reading arguments or touching a
 * service. The nested namespace keeps these names apart from the handlers of the same name in
 * korvane::commands.
 */
#include "commands/pending.hpp"

namespace korvane::commands::pending {
namespace {

// The text carries the called name: "detect_devices" gives "command detect_devices is not
// available in this build yet".
CommandReply NotBuilt(const CommandCall& call) {
  return CommandReply::Reject("command " + call.name + " is not available in this build yet");
}

}  // namespace

CommandReply DetectDevices(const CommandCall& call) { return NotBuilt(call); }
CommandReply DetectDevicesWithRefresh(const CommandCall& call) { return NotBuilt(call); }
CommandReply GetDeviceBattery(const CommandCall& call) { return NotBuilt(call); }
CommandReply ResetDaemonClient(const CommandCall& call) { return NotBuilt(call); }
CommandReply StartDaemonWatch(const CommandCall& call) { return NotBuilt(call); }
CommandReply GetDeviceEvent(const CommandCall& call) { return NotBuilt(call); }
CommandReply SetProbexHost(const CommandCall& call) { return NotBuilt(call); }
CommandReply SetProbexToken(const CommandCall& call) { return NotBuilt(call); }

}  // namespace korvane::commands::pending

#include "commands/pending.hpp"

namespace korvane::commands::pending {
namespace {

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
CommandReply SendSmsCode(const CommandCall& call) { return NotBuilt(call); }
CommandReply VerifyLogin(const CommandCall& call) { return NotBuilt(call); }
CommandReply Login(const CommandCall& call) { return NotBuilt(call); }
CommandReply Logout(const CommandCall& call) { return NotBuilt(call); }
CommandReply GetAuthStatus(const CommandCall& call) { return NotBuilt(call); }
CommandReply SubmitStock(const CommandCall& call) { return NotBuilt(call); }
CommandReply ReadPhone(const CommandCall& call) { return NotBuilt(call); }
CommandReply QueryInboundRecord(const CommandCall& call) { return NotBuilt(call); }
CommandReply Inbound(const CommandCall& call) { return NotBuilt(call); }
CommandReply QueryCondition(const CommandCall& call) { return NotBuilt(call); }
CommandReply Remove(const CommandCall& call) { return NotBuilt(call); }

}  // namespace korvane::commands::pending

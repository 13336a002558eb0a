#pragma once

// Placeholders for the commands of the account, stock, record and device features that are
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
CommandReply SendSmsCode(const CommandCall& call);
CommandReply VerifyLogin(const CommandCall& call);
CommandReply Login(const CommandCall& call);
CommandReply Logout(const CommandCall& call);
CommandReply GetAuthStatus(const CommandCall& call);
CommandReply SubmitStock(const CommandCall& call);
CommandReply ReadPhone(const CommandCall& call);
CommandReply QueryInboundRecord(const CommandCall& call);
CommandReply Inbound(const CommandCall& call);
CommandReply QueryCondition(const CommandCall& call);
CommandReply Remove(const CommandCall& call);

}  // namespace korvane::commands::pending

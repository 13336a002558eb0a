#pragma once

// Account commands: SMS code, login verification (which saves the login), the fixed login reply,
// the saved login's status and logout.

#include "shell/command.hpp"

namespace korvane::commands {

/// send_sms_code {mobile}
CommandReply SendSmsCode(const CommandCall& call);
/// verify_login {mobile, code}: saves the login data, replies the server's reply as read.
CommandReply VerifyLogin(const CommandCall& call);
/// login {request}: the fixed reply, no server.
CommandReply Login(const CommandCall& call);
/// get_auth_status: the saved login, or null; never rejects.
CommandReply GetAuthStatus(const CommandCall& call);
/// logout: deletes the saved login.
CommandReply Logout(const CommandCall& call);

}  // namespace korvane::commands

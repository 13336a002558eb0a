#pragma once

#include "shell/command.hpp"

namespace korvane::commands {

/// `auto_set_probex_host`: points the probe tool at the API host chosen by API_ENV.
CommandReply AutoSetProbexHost(const CommandCall& call);
/// `set_probex_host`: argument `host`, stored unchanged (empty too).
CommandReply SetProbexHost(const CommandCall& call);
/// `set_probex_token`: argument `token`, stored as the probe tool's default token.
CommandReply SetProbexToken(const CommandCall& call);

}  // namespace korvane::commands

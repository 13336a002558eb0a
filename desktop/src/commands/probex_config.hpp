#pragma once

#include "main/command.hpp"

namespace korvane::commands {

/// `auto_set_probex_host`: points the probe tool at the API host chosen by API_ENV.
CommandReply AutoSetProbexHost(const CommandCall& call);

}  // namespace korvane::commands

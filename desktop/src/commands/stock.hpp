#pragma once

#include "shell/command.hpp"

namespace korvane::commands {

/// submit_stock {request}: reads the request whole, then answers the fixed stock reply.
CommandReply SubmitStock(const CommandCall& call);

}  // namespace korvane::commands

#pragma once

#include <memory>
#include <vector>

#include "services/device_service.hpp"
#include "shell/dispatcher.hpp"

namespace korvane::commands {

/// The program's 24 commands: every name the page can call, how it runs and who handles it.
/// The device commands share `devices`, which their threads keep alive.
std::vector<CommandEntry> CommandTable(std::shared_ptr<services::DeviceService> devices);

}  // namespace korvane::commands

#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "services/device_service.hpp"
#include "shell/dispatcher.hpp"

namespace korvane::commands {

/// Blocks until start-up's probe-tool configuration run has ended.
using WaitForProbexConfig = std::function<void()>;

/// The program's 24 commands: every name the page can call, how it runs and who handles it.
/// The device commands share `devices`, which their threads keep alive. The commands that run
/// the probe tool or write its configuration call `waitForProbexConfig` (when given) before
/// anything else, so none runs before start-up has set the tool's API host, nor beside that run.
std::vector<CommandEntry> CommandTable(std::shared_ptr<services::DeviceService> devices,
                                       WaitForProbexConfig waitForProbexConfig = {});

}  // namespace korvane::commands

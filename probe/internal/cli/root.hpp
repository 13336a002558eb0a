#pragma once

#include <memory>
#include <string>

#include "internal/cli/command.hpp"
#include "korvane/build_settings.hpp"

namespace probex::cli {

/// The tool's version text.
inline constexpr const char* kVersion = korvane::build::kTaggedVersion;

/// Values of the global flags, shared by every command of one run.
struct GlobalOptions {
  std::string config;
  bool verbose = false;
  bool quiet = false;
  std::string device;
  std::string timeout = "10s";
  bool json = false;
  bool noColor = false;
  std::string token;
  bool daemon = false;
  bool watch = false;
};

/// Builds the whole command tree; flags are bound to `options`, which must outlive the tree.
std::unique_ptr<Command> NewRootCommand(GlobalOptions& options);

/// The `config` group with its six sub-commands.
std::unique_ptr<Command> NewConfigCommand();

/// The `version` command.
std::unique_ptr<Command> NewVersionCommand(GlobalOptions& options);

/// The device commands and the environment check.
std::unique_ptr<Command> NewListCommand(GlobalOptions& options);
std::unique_ptr<Command> NewInfoCommand(GlobalOptions& options);
std::unique_ptr<Command> NewBatteryCommand(GlobalOptions& options);
std::unique_ptr<Command> NewStorageCommand(GlobalOptions& options);
std::unique_ptr<Command> NewDoctorCommand();

/// Runs the tool on argv and returns the exit status.
int Main(int argc, char** argv);

}  // namespace probex::cli

#include "commands/system.hpp"

namespace korvane::commands {

// The device support these commands manage exists only on Windows hosts; elsewhere the
// answers are fixed and read nothing.

CommandReply WindowsOnly(const CommandCall&) { return CommandReply::Reject(kWindowsOnlyText); }

CommandReply CheckAppleMobileDeviceSupport(const CommandCall&) { return CommandReply::Value(true); }

CommandReply DownloadAndInstallAms(const CommandCall&) { return CommandReply::Reject(kWindowsOnlyText); }

}  // namespace korvane::commands

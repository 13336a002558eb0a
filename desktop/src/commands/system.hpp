#pragma once

#include "shell/command.hpp"

namespace korvane::commands {

/// The text every Windows-only system command rejects with on other hosts.
inline constexpr char kWindowsOnlyText[] = "此功能仅支持 Windows 系统";

/// `get_system_architecture` and `start_apple_mobile_device_service` off Windows: rejected.
CommandReply WindowsOnly(const CommandCall& call);
/// `check_apple_mobile_device_support` off Windows: the bare value true (nothing to install).
CommandReply CheckAppleMobileDeviceSupport(const CommandCall& call);
/// `download_and_install_ams` off Windows: rejected, nothing started.
CommandReply DownloadAndInstallAms(const CommandCall& call);

}  // namespace korvane::commands

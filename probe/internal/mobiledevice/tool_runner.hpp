#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pkg/errors/error.hpp"

namespace probex::mobiledevice {

/// Time limits of the device tools.
struct Settings {
  /// Deadline of one `idevice_id -l` attempt in GetDeviceList.
  std::chrono::milliseconds deviceListTimeout{10'000};
  /// Attempts after the first one; the sleeps before them start at the delay and double.
  int deviceListRetries = 3;
  std::chrono::milliseconds deviceListRetryDelay{100};
  /// Upper bound of every device-tool run: some hosts leave `ideviceinfo` and
  /// `idevicediagnostics` hanging, and a reading must end.
  std::chrono::milliseconds toolRunLimit{60'000};
  /// Most bytes a device tool may print; a tool printing without end is killed past it.
  std::size_t toolOutputLimit = 4 << 20;
};

/// Variables a device tool inherits: the search path, the user's, the dynamic loader's and the
/// locale's (the list is in the README); PROBEX_TOOL_ENV may name more (comma-separated, a
/// trailing "*" matches a prefix). PROBEX_TOKEN is never passed on.
std::vector<std::string> ToolEnvironment();

/// Runs one device tool, found afresh by name (tool folder, then search path), directly with
/// `args` (no shell), standard input from /dev/null, with the allow-listed environment. The run
/// is cut at `deadline` (when given) or at the run limit, whichever comes first, and past the
/// output limit, by killing its process group. Its standard output counts only when it exits
/// with status 0; anything else is an error: a PhoneError of type 4 when the tool says the
/// device is not there, of type 3 when its output passed the limit.
errors::Result<std::string> RunTool(const std::string& tool, const std::vector<std::string>& args,
                                    const Settings& settings,
                                    std::optional<std::chrono::milliseconds> deadline = std::nullopt);

/// True for the failures after which nothing can be read from the device: not attached
/// (type 4) or output past the limit.
bool IsUnreadable(const errors::ErrorPtr& err);

}  // namespace probex::mobiledevice

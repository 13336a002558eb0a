#pragma once

#include <chrono>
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
};

/// Runs one device tool, found afresh by name (tool folder, then search path), directly with
/// `args` (no shell), standard input from /dev/null, standard error discarded. The run is cut at
/// `deadline` (when given) or at `limit`, whichever comes first, by killing its process group.
/// Its standard output counts only when it exits with status 0; anything else is an error.
errors::Result<std::string> RunTool(const std::string& tool, const std::vector<std::string>& args,
                                    std::chrono::milliseconds limit,
                                    std::optional<std::chrono::milliseconds> deadline = std::nullopt);

}  // namespace probex::mobiledevice

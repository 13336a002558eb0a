#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "pkg/errors/error.hpp"

namespace probex::assets {

/// The device tools the probe needs, in the order they are checked and reported.
inline constexpr const char* kRequiredTools[] = {"idevice_id", "ideviceinfo", "idevicediagnostics"};

/// The tool folder beside the program, relative to the working or the executable folder. Its
/// words are fixed: the tool folder looks the same whatever system the probe runs on.
inline constexpr char kToolDir[] = "assets/windows/amd64";

/// One value of the assets folder report.
using ReportValue = std::variant<bool, std::string, std::vector<std::string>, std::int64_t>;

/// Where to start a device tool from: the tool folder under the working folder, then under the
/// executable's folder, then the executable search path. Empty when found nowhere. Looks at the
/// file system on every call; nothing is cached.
std::string GetExecutablePath(const std::string& name);

/// Whether the tool's path (as GetExecutablePath finds it) contains "assets".
bool IsBundled(const std::string& name);

/// Null when every required tool is found and executable; otherwise a plain error listing every
/// missing or unusable tool and pointing to assets/README.md.
errors::ErrorPtr ValidateAssets();

/// Each tool's path (or "未找到"), the fixed platform words, the executable and working folders.
std::map<std::string, std::string> GetAssetInfo();

/// What the working folder's and the executable folder's "assets" and the executable folder's
/// tool folder hold, for diagnostics.
std::map<std::string, ReportValue> GetAssetsDirInfo();

/// The search-path lookup: a name with a "/" is checked itself, any other name in each absolute
/// folder of PATH in order. A hit is a regular file with an execute bit; empty when none is.
std::string LookPath(const std::string& name);

/// The folder of the running executable, symbolic links resolved; "." when it cannot be had.
std::string GetExecutableDir();

}  // namespace probex::assets

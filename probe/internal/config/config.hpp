#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "pkg/errors/error.hpp"

namespace probex::config {

/// The path appended to the API host to reach the SKU lookup.
inline constexpr char kSkuPath[] = "/xw/api/qz/desktop/QuerySku";

/// The built-in API host (the production server's origin), a build setting.
const std::string& DefaultAPIHost();

/// The user's home folder: $HOME, else the account database; none when neither is known.
std::optional<std::string> PlatformHomeDir();

/// Reads `path` whole when it is a regular file of at most `limit` bytes. Returns 0, or the
/// error number: the open's, EINVAL for anything but a regular file (a FIFO, a device), EFBIG
/// past the limit.
int ReadSmallRegularFile(const std::string& path, std::string* content, std::size_t limit = 1 << 20);

/// The tool's settings file, ~/.probex/probex.json: the default token and the API host.
/// Getters read the file afresh; setters change one value in memory and write both. The
/// file is replaced atomically and is readable by its owner only. One lock covers all.
class Config {
 public:
  using HomeDirFn = std::function<std::optional<std::string>()>;
  explicit Config(HomeDirFn homeDir = PlatformHomeDir) : homeDir_(std::move(homeDir)) {}

  /// Path of the file; creates the ".probex" folder when missing. "probex.json" in the working
  /// folder when there is no home folder or the folder cannot be made.
  std::string GetConfigPath();
  /// Reads the file into memory. A missing file empties the token and keeps the host.
  errors::ErrorPtr Load();
  /// Writes both values to the file.
  errors::ErrorPtr Save();

  errors::ErrorPtr SetDefaultToken(const std::string& token);
  errors::ErrorPtr ClearDefaultToken();
  errors::ErrorPtr SetAPIHost(const std::string& host);

  /// Load (failure ignored), then the token.
  std::string GetDefaultToken();
  /// Load (failure ignored), then the host, or the built-in default when empty.
  std::string GetAPIHost();
  /// Load (failure ignored), then the host (or default) followed by the SKU lookup path.
  std::string GetAPIEndpoint();

  /// The values in memory, without reading the file.
  std::string DefaultToken();
  std::string APIHost();

 private:
  std::string ConfigPathLocked();
  errors::ErrorPtr LoadLocked();
  errors::ErrorPtr SaveLocked();
  /// Under the lock file beside the configuration: read it afresh, apply `change`, write it.
  errors::ErrorPtr UpdateLocked(const std::function<void()>& change);
  std::string HostOrDefaultLocked() const;

  HomeDirFn homeDir_;
  std::mutex mu_;
  std::string defaultToken_;
  std::string apiHost_;
  std::string configPath_;  // remembered after the first successful load
};

/// The process-wide configuration, loaded on first use (a failed load is ignored).
Config& GetConfig();

/// The SKU token of a run: a non-empty `flagValue`, else a non-empty PROBEX_TOKEN from the
/// environment, else the configuration's default token (read afresh).
std::string ResolveToken(const std::string& flagValue, Config& config = GetConfig());

}  // namespace probex::config

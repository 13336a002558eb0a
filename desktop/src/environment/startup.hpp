#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace korvane {

/// Where start-up looks for environment files.
struct EnvSearch {
  /// Folder the candidates ".env", "../.env", "../../.env" are taken from; empty: the working
  /// folder.
  std::string workDir;
  /// The user's configuration folder, which may hold korvane-stock-assistant/.env; none when
  /// the system names none.
  std::optional<std::string> userConfigDir;

  static EnvSearch System();
};

/// The environment phase of start-up: the first working-folder file that loads, else the
/// user's file, else the defaults for the keys that have no usable value. Progress goes to
/// `out`, warnings to `err`. Returns whether a file was loaded.
bool LoadEnvironment(const EnvSearch& search, std::ostream& out, std::ostream& err);

/// Sets API_ENV, API_PROD_BASE_URL, API_DEV_BASE_URL and API_TIMEOUT where unset (or not valid
/// text). Stops the program when the system refuses one.
void ApplyEnvDefaults();

}  // namespace korvane

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "internal/cli/command.hpp"
#include "internal/cli/root.hpp"
#include "internal/mobiledevice/mobile_device.hpp"
#include "pkg/errors/error.hpp"
#include "pkg/json/writer.hpp"
#include "pkg/types/device_info.hpp"

namespace probex::cli {

/// What the device commands share: the debug record, the device choice, what an empty list
/// prints, and the outputs.
struct DeviceCommandDef {
  /// "list", "info", "battery" or "storage".
  std::string name;
  /// False: always scan (list). True: the first positional argument names one device.
  bool byUDID = true;
  /// The error when the named device is not attached.
  std::function<errors::ErrorPtr(const std::string& udid)> notAttached;
  /// Printed for an empty device list in text and JSON mode alike; none hands the empty list
  /// to the outputs.
  std::optional<std::string> emptyHint;
  /// The JSON output and the text output (which gets the verbose flag).
  using Output =
      std::function<errors::ErrorPtr(std::ostream& out, const std::vector<types::DeviceInfo>& devices, bool verbose)>;
  Output json;
  Output text;
};

/// The run of a device command: a scanner of its own for this run, the token (the --token
/// flag, then PROBEX_TOKEN, then the configuration), the time-out flag, the device choice under
/// that deadline, then the hint or the output. The scanner is closed on every way out.
errors::ErrorPtr RunDeviceCommand(Command& cmd, const GlobalOptions& options, const std::vector<std::string>& args,
                                  const DeviceCommandDef& def);

/// The four-line hint of battery and storage when no device is attached.
extern const char kShortHint[];
/// The troubleshooting hint of info and of the list table.
std::string TroubleshootingHint(bool forList);

/// Encodes `value` indented by two spaces and prints it with a line feed; on failure prints
/// nothing and returns "JSON 序列化失败".
errors::ErrorPtr PrintJSON(std::ostream& out, const json::Value& value);

/// The several-device JSON document of battery and storage, {timestamp, version, devices, count}:
/// `entries` stays null when no device could be read; `count` counts the devices found.
errors::ErrorPtr PrintDeviceOutput(std::ostream& out, json::Value entries, size_t count);

/// The current time as the outputs' timestamp text.
std::string NowText();

/// Device handles opened by a text output, released together once the output is done, the
/// last opened first.
class Connections {
 public:
  Connections() = default;
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;
  ~Connections();

  /// A handle from the process-wide device manager, kept until destruction.
  errors::Result<std::shared_ptr<mobiledevice::MobileDevice>> Open(const std::string& udid);

 private:
  std::vector<std::shared_ptr<mobiledevice::MobileDevice>> open_;
};

/// The texts of a device command as the tree shows them.
struct DeviceCommandTexts {
  std::string use;
  std::string shortText;
  std::string longText;
  std::string example;
};

/// A device command with the --json and --verbose/-v flags every one has (and, for list, its
/// own --timeout), running `def` through RunDeviceCommand.
std::unique_ptr<Command> NewDeviceCommand(GlobalOptions& options, DeviceCommandTexts texts, DeviceCommandDef def,
                                          bool ownTimeoutFlag = false);

}  // namespace probex::cli

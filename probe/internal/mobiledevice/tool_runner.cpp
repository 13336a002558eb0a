#include "internal/mobiledevice/tool_runner.hpp"

#include <algorithm>
#include <cstdlib>

#include "internal/assets/assets.hpp"
#include "os/process.hpp"
#include "pkg/errors/phone_error.hpp"

namespace probex::mobiledevice {
namespace {

constexpr char kOverflowMessage[] = "设备工具输出超出上限";

/// The tools' own words when the phone is not reachable (no such UDID, or no USB multiplexing
/// service to ask): "ERROR: Device <udid> not found!", "ERROR: No device found!",
/// "No device found with udid <udid>.".
bool SaysNotFound(const korvane::os::Result& run) {
  for (const std::string* text : {&run.out, &run.err}) {
    if (text->find("not found") != std::string::npos || text->find("No device found") != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> ToolEnvironment() {
  std::vector<std::string> names = {
      "PATH", "HOME", "USER", "LOGNAME", "TZ", "TMPDIR", "USBMUXD_SOCKET_ADDRESS",
      // Tools installed under their own prefix find their libraries and messages through these.
      "LD_LIBRARY_PATH", "LD_PRELOAD", "DYLD_LIBRARY_PATH", "DYLD_FALLBACK_LIBRARY_PATH", "DYLD_FRAMEWORK_PATH", "LANG",
      "LANGUAGE", "LC_*", "LOCPATH", "NLSPATH"};
  if (const char* extra = std::getenv("PROBEX_TOOL_ENV")) {
    std::string list = extra;
    for (size_t start = 0; start <= list.size();) {
      size_t comma = std::min(list.find(',', start), list.size());
      std::string name = list.substr(start, comma - start);
      if (!name.empty()) names.push_back(name);
      start = comma + 1;
    }
  }
  return names;
}

errors::Result<std::string> RunTool(const std::string& tool, const std::vector<std::string>& args,
                                    const Settings& settings, std::optional<std::chrono::milliseconds> deadline) {
  std::string path = assets::GetExecutablePath(tool);
  if (path.empty()) return errors::New("exec: \"" + tool + "\": executable file not found in $PATH");

  korvane::os::Options options;
  options.argv.reserve(args.size() + 1);
  options.argv.push_back(path);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.timeout = deadline ? std::min(*deadline, settings.toolRunLimit) : settings.toolRunLimit;
  // Kept (within the output limit) for the tool's own words on a failure.
  options.captureStderr = true;
  options.outputLimit = settings.toolOutputLimit;
  options.inheritOnly = ToolEnvironment();
  // The token is never the tools' business, whatever PROBEX_TOOL_ENV says.
  options.env["PROBEX_TOKEN"] = std::nullopt;
  // A probe killed outright (SIGKILL, out of memory) takes its tools with it.
  options.dieWithParent = true;
  korvane::os::Result run = korvane::os::Run(options);

  if (!run.Started()) return errors::New(run.startError);
  if (run.overflowed) {
    return errors::ErrorPtr(errors::NewPhoneError(
        errors::ErrorTypeCommand, kOverflowMessage,
        errors::New(tool + ": output exceeds " + std::to_string(settings.toolOutputLimit) + " bytes, killed")));
  }
  if (run.timedOut) return errors::New(tool + ": killed at its deadline");
  if (run.signal != 0) return errors::New("signal: " + std::to_string(run.signal));
  if (run.exitStatus != 0) {
    errors::ErrorPtr status = errors::New("exit status " + std::to_string(run.exitStatus));
    if (SaysNotFound(run)) return errors::ErrorPtr(errors::NewPhoneError(errors::ErrorTypeScan, "设备未找到", status));
    return status;
  }
  return std::move(run.out);
}

bool IsUnreadable(const errors::ErrorPtr& err) {
  auto phone = std::dynamic_pointer_cast<errors::PhoneError>(err);
  return phone && (phone->Type() == errors::ErrorTypeScan ||
                   (phone->Type() == errors::ErrorTypeCommand && phone->Message() == kOverflowMessage));
}

}  // namespace probex::mobiledevice

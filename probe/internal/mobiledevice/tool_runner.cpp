#include "internal/mobiledevice/tool_runner.hpp"

#include <algorithm>

#include "internal/assets/assets.hpp"
#include "internal/process/process.hpp"

namespace probex::mobiledevice {

errors::Result<std::string> RunTool(const std::string& tool, const std::vector<std::string>& args,
                                    std::chrono::milliseconds limit,
                                    std::optional<std::chrono::milliseconds> deadline) {
  std::string path = assets::GetExecutablePath(tool);
  if (path.empty()) return errors::New("exec: \"" + tool + "\": executable file not found in $PATH");

  process::Options options;
  options.argv.reserve(args.size() + 1);
  options.argv.push_back(path);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.timeout = deadline ? std::min(*deadline, limit) : limit;
  process::Result run = process::Run(options);

  if (!run.Started()) return errors::New(run.startError);
  if (run.timedOut) return errors::New(tool + ": killed at its deadline");
  if (run.signal != 0) return errors::New("signal: " + std::to_string(run.signal));
  if (run.exitStatus != 0) return errors::New("exit status " + std::to_string(run.exitStatus));
  return std::move(run.out);
}

}  // namespace probex::mobiledevice

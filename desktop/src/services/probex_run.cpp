#include "services/probex_run.hpp"

namespace korvane::services {

std::string SecondsText(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000);
  std::string s = std::to_string(d.count() / 1000) + "." + std::to_string(1000 + d.count() % 1000).substr(1);
  while (s.back() == '0') s.pop_back();
  return s;
}

Result<os::Result> RunProbexOnce(const std::string& path, const ProbexRun& run, std::string_view startInfix) {
  os::Options options;
  options.argv.push_back(path);
  options.argv.insert(options.argv.end(), run.args.begin(), run.args.end());
  options.input = run.input;
  options.captureStderr = true;
  options.timeout = run.timeout;
  options.outputLimit = run.outputLimit;
  // Time for the tool to kill the device tools it started before it is killed itself.
  options.termGrace = std::chrono::seconds(2);
  options.env["PROBEX_TOKEN"] = run.token;
  os::Result r = os::Run(options);
  if (!r.Started()) {
    // The launcher words it "<program>: <reason>"; the reason is the system's text.
    std::string reason = r.startError;
    if (reason.starts_with(path + ": ")) reason.erase(0, path.size() + 2);
    return AppError::CommandFailed("执行 " + path + std::string(startInfix) + reason);
  }
  if (r.overflowed) {
    return AppError::CommandFailed("执行 " + path + " 的输出超过 " + std::to_string(run.outputLimit) + " 字节，已终止");
  }
  if (r.timedOut) {
    return AppError::Timeout("执行 " + path + " 超过 " + SecondsText(run.timeout) + " 秒未结束，已终止");
  }
  return r;
}

}  // namespace korvane::services

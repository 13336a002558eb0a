/*
 * Stores an API host in the probe tool's configuration by running its set-api-host command, and
 * turns each way the run can fail into an AppError. AutoSetProbexApiHost picks the host from
 * API_ENV and passes it on with the path from GetProbexPath.
 */
#include "services/probex_config.hpp"

#include <cstdlib>

#include <korvane/build_settings.hpp>

#include "internal/process/process.hpp"
#include "services/probex_locator.hpp"
#include "util/utf8.hpp"

namespace korvane::services {

Status SetProbexApiHost(const std::string& host, const std::string& probexPath, std::chrono::milliseconds timeout) {
  probex::process::Result r = probex::process::Run({
      .argv = {probexPath, "config", "set-api-host", host},
      .captureStderr = true,
      .timeout = timeout,
  });
  // Checked before the timeout and the exit status, which describe a process that did start.
  if (!r.Started()) {
    // The launcher words it "<program>: <reason>"; the reason is the system's text.
    std::string reason = r.startError;
    // Cuts the launcher's prefix, since the message below already names the program; the 2 covers
    // the colon and the space.
    if (reason.starts_with(probexPath + ": ")) reason.erase(0, probexPath.size() + 2);
    return AppError::CommandFailed("执行 " + probexPath + " 失败: " + reason);
  }
  if (r.timedOut) {
    return AppError::CommandFailed("执行 " + probexPath + " 超时: " + std::to_string(timeout.count()) + " 毫秒内未结束");
  }
  if (r.exitStatus != 0) return AppError::CommandFailed("设置 api-host 失败: " + util::Utf8Lossy(r.err));
  return Unit{};
}

Status SetProbexApiHost(const std::string& host) { return SetProbexApiHost(host, GetProbexPath()); }

std::string ProbexApiHostFor(const std::optional<std::string>& apiEnv) {
  // Unset and "prod" select production; every other value, the empty string included, selects
  // development.
  if (!apiEnv || *apiEnv == "prod") return build::kApiProdOrigin;
  return build::kApiDevOrigin;
}

Status AutoSetProbexApiHost() {
  std::optional<std::string> apiEnv;
  // A value that is not valid UTF-8 counts as unset and so leads to the production origin.
  if (const char* env = std::getenv("API_ENV"); env != nullptr && util::IsValidUtf8(env)) apiEnv = env;
  return SetProbexApiHost(ProbexApiHostFor(apiEnv));
}

}  // namespace korvane::services

#include "services/probex_settings.hpp"

#include <cstdlib>

#include <korvane/build_settings.hpp>

#include "services/http_url.hpp"
#include "services/probex_locator.hpp"
#include "services/probex_run.hpp"
#include "util/utf8.hpp"

namespace korvane::services {
namespace {

Status RunConfig(const std::string& probexPath, ProbexRun run, const char* failurePrefix) {
  Result<os::Result> r = RunProbexOnce(probexPath, run);
  if (!r) return r.error();
  if (r.value().exitStatus != 0) return AppError::CommandFailed(failurePrefix + util::Utf8Lossy(r.value().err));
  return Unit{};
}

}  // namespace

Status SetProbexApiHost(const std::string& host, const std::string& probexPath, std::chrono::milliseconds timeout) {
  // The tool asks this host for SKUs over http(s) only; empty brings its built-in host back.
  if (!host.empty() && !ParseHttpOrigin(host)) {
    return AppError::CommandFailed("设置 api-host 失败: 不是 http(s) 地址: " + host);
  }
  // The host comes after "--": a value that begins with "-" is never taken as a flag.
  return RunConfig(probexPath, {{"config", "set-api-host", "--", host}, std::nullopt, std::nullopt, timeout},
                   "设置 api-host 失败: ");
}

Status SetProbexApiHost(const std::string& host) { return SetProbexApiHost(host, GetProbexPath()); }

Status SetProbexToken(const std::string& token, const std::string& probexPath, std::chrono::milliseconds timeout) {
  // The tool reads one line: the rest of a token with a line break would be lost.
  if (token.find_first_of("\r\n") != std::string::npos) {
    return AppError::CommandFailed("设置 token 失败: token 不能含有换行符");
  }
  return RunConfig(probexPath, {{"config", "set-token", "-"}, std::nullopt, token + "\n", timeout},
                   "设置 token 失败: ");
}

Status SetProbexToken(const std::string& token) { return SetProbexToken(token, GetProbexPath()); }

std::string ProbexApiHostFor(const std::optional<std::string>& apiEnv, const std::optional<std::string>& prodBase,
                             const std::optional<std::string>& devBase) {
  const bool prod = !apiEnv || *apiEnv == "prod";
  const std::optional<std::string>& base = prod ? prodBase : devBase;
  if (base && !base->empty()) return *base;
  return prod ? build::kApiProdOrigin : build::kApiDevOrigin;
}

namespace {

std::optional<std::string> TextVariable(const char* name) {
  if (const char* value = std::getenv(name); value != nullptr && util::IsValidUtf8(value)) return value;
  return std::nullopt;
}

}  // namespace

std::string AutoProbexApiHost() {
  return ProbexApiHostFor(TextVariable("API_ENV"), TextVariable("API_PROD_BASE_URL"), TextVariable("API_DEV_BASE_URL"));
}

Status AutoSetProbexApiHost() { return SetProbexApiHost(AutoProbexApiHost()); }

void WarnProbexHostFailed(const AppError& error, std::ostream& err) {
  err << "⚠️  probex 配置失败: " << error.Display() << "\n"
      << "   这可能是因为 probex 尚未安装，稍后可通过界面安装\n"
      << std::flush;
}

}  // namespace korvane::services

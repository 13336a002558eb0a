/*
 * Prepares the process environment at startup from the first .env file that loads completely. It
 * tries the working directory and two levels above it, then the user's configuration folder, and
 * prints which file was used or why one failed. Only when none loads does it fill in built-in
 * defaults.
 */
#include "environment/startup.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <vector>

#include <korvane/build_settings.hpp>

#include "environment/env_file.hpp"
#include "error/app_error.hpp"
#include "os/home_dir.hpp"
#include "util/utf8.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

bool Exists(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  // status follows symbolic links, so a link whose target is gone counts as absent and is passed
  // over without a warning.
  return !ec;  // the file's information could be read
}

std::string MessagePath(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  // Shows the resolved absolute path where possible, since "../.env" alone would not tell which
  // file was meant.
  return DebugQuote(ec ? path.string() : canonical.string());
}

}  // namespace

EnvSearch EnvSearch::System() {
  EnvSearch s;
  // A relative or empty XDG_CONFIG_HOME is ignored in favour of ~/.config. Without a home
  // directory either, the field stays unset and the user file is not looked for.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    s.userConfigDir = xdg;
  } else if (std::optional<std::string> home = os::HomeDir()) {
    s.userConfigDir = *home + "/.config";
  }
  return s;
}

bool LoadEnvironment(const EnvSearch& search, std::ostream& out, std::ostream& err) {
  for (const char* candidate : {".env", "../.env", "../../.env"}) {
    fs::path path = search.workDir.empty() ? fs::path(candidate) : fs::path(search.workDir) / candidate;
    if (!Exists(path)) continue;
    Status st = LoadEnvFile(path.string());
    if (st.ok()) {
      out << "✅ 开发环境：已加载环境配置文件: " << MessagePath(path) << "\n" << std::flush;
      return true;
    }
    // A failed file does not end the search. Variables it set before the error stay, and later
    // files cannot override them.
    err << "⚠️  警告: .env 文件存在但加载失败: " << MessagePath(path)
        << ", 错误: " << EnvFileErrorText(st.error()) << "\n"
        << std::flush;
  }

  if (search.userConfigDir) {
    fs::path path = fs::path(*search.userConfigDir) / "korvane-stock-assistant" / ".env";
    if (Exists(path)) {
      Status st = LoadEnvFile(path.string());
      if (st.ok()) {
        out << "✅ 生产环境：已加载用户配置文件: " << DebugQuote(path.string()) << "\n" << std::flush;
        return true;
      }
      err << "⚠️  警告: 用户配置文件存在但加载失败: " << DebugQuote(path.string())
          << ", 错误: " << EnvFileErrorText(st.error()) << "\n"
          << std::flush;
    }
  }

  // Runs after a failed load too, so it fills only the gaps that a partly read file left.
  ApplyEnvDefaults();
  return false;
}

void ApplyEnvDefaults() {
  const std::pair<const char*, const char*> defaults[] = {
      {"API_ENV", "prod"},
      {"API_PROD_BASE_URL", build::kApiProdOrigin},
      {"API_DEV_BASE_URL", build::kApiDevOrigin},
      {"API_TIMEOUT", "10"},
  };
  for (const auto& [key, value] : defaults) {
    const char* current = std::getenv(key);
    // Keeps values that are already valid, as LoadEnvFile does: with API_ENV preset to "dev" and
    // API_TIMEOUT unset, only the latter gets its default, "10".
    if (current != nullptr && util::IsValidUtf8(current)) continue;
    if (::setenv(key, value, 1) != 0) {
      std::cerr << "failed to set environment variable " << key << "=" << value << ": " << std::strerror(errno) << "\n";
      std::exit(101);
    }
  }
}

}  // namespace korvane

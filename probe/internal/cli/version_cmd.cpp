/*
 * Builds the version subcommand, whose callback prints the version, build time, standard library
 * and target platform, and in verbose mode the compiler and processor count too. Preprocessor
 * branches settle the platform, library and compiler strings, so they describe the build target
 * and toolchain; the processor count is asked for at run time.
 */
#include <ostream>
#include <thread>

#include <korvane/build_settings.hpp>

#include "internal/cli/root.hpp"

namespace probex::cli {
namespace {

// The target the tool was built for, in the usual os/arch words.
constexpr const char* BuildOS() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#elif defined(__linux__)
  return "linux";
#else
  return "unknown";
#endif
}

constexpr const char* BuildArch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return "386";
#else
  return "unknown";
#endif
}

std::string RuntimeVersion() {
#if defined(_GLIBCXX_RELEASE)
  // __cplusplus holds a year and month, so 202002 / 100 = 2020 and 2020 % 100 = 20, printed as
  // C++20.
  return "libstdc++ " + std::to_string(_GLIBCXX_RELEASE) + " (C++" + std::to_string(__cplusplus / 100 % 100) + ")";
#elif defined(_LIBCPP_VERSION)
  return "libc++ " + std::to_string(_LIBCPP_VERSION) + " (C++" + std::to_string(__cplusplus / 100 % 100) + ")";
#else
  return "C++" + std::to_string(__cplusplus / 100 % 100);
#endif
}

std::string CompilerName() {
#if defined(__clang__)
  return std::string("clang ") + __clang_version__;
#elif defined(__GNUC__)
  return std::string("gcc ") + __VERSION__;
#else
  return "unknown";
#endif
}

}  // namespace

std::unique_ptr<Command> NewVersionCommand(GlobalOptions& options) {
  auto cmd = std::make_unique<Command>();
  cmd->use = "version";
  cmd->shortText = "显示版本信息";
  cmd->longText = "显示 probex 的版本信息、构建详情和运行环境";
  cmd->args = ArbitraryArgs();
  // options is captured by reference, so it must outlive the command; verbose is read when the
  // command runs, not when it is built.
  cmd->run = [&options](Command& self, const std::vector<std::string>&) -> errors::ErrorPtr {
    std::ostream& out = self.io().out;
    std::string buildTime = korvane::build::kProbexBuildTime;
    out << "probex " << kVersion << "\n"
        << "构建时间: " << (buildTime.empty() ? "开发版本" : buildTime) << "\n"
        << "运行时版本: " << RuntimeVersion() << "\n"
        << "平台: " << BuildOS() << "/" << BuildArch() << "\n";
    // hardware_concurrency() may return 0 when the count cannot be determined.
    if (options.verbose) {
      out << "编译器: " << CompilerName() << "\n"
          << "处理器数量: " << std::thread::hardware_concurrency() << "\n";
    }
    return nullptr;
  };
  return cmd;
}

}  // namespace probex::cli

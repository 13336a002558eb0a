#pragma once

// One run of the probe tool to its end: no token on its command line (it goes through the
// environment), outside values after "--", and a time limit after which the child is killed.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "os/process.hpp"

namespace korvane::services {

struct ProbexRun {
  std::vector<std::string> args;
  /// Handed over as PROBEX_TOKEN; without one, PROBEX_TOKEN is removed so the tool falls back
  /// to its configuration file.
  std::optional<std::string> token;
  /// Written to the child's standard input; none means the null device.
  std::optional<std::string> input;
  std::chrono::milliseconds timeout;
  /// Most bytes kept of the tool's output; past it the run is killed and fails.
  std::size_t outputLimit = 8 << 20;
};

/// Runs the tool and waits. A child that cannot be started fails with "执行 <path><startInfix>"
/// and the system's text; one that passes its time limit gets SIGTERM (to end its own tools),
/// then SIGKILL, and fails with Timeout; one whose output passes the limit is killed and fails.
/// Otherwise the finished run, whatever its exit status.
Result<os::Result> RunProbexOnce(const std::string& path, const ProbexRun& run,
                                 std::string_view startInfix = " 失败: ");

/// A duration as seconds for a message: "10", "0.2".
std::string SecondsText(std::chrono::milliseconds d);

}  // namespace korvane::services

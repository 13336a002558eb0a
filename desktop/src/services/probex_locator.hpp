#pragma once

#include <functional>
#include <optional>
#include <string>

namespace korvane::services {

/// What the search for the probe tool looks at; the system's by default, fakes in tests.
struct ProbexSearch {
  /// PROBEX_PATH when set to valid UTF-8 text (taken as is, even empty or wrong).
  std::optional<std::string> envPath;
  /// The running executable's path, when the system can tell.
  std::optional<std::string> executable;
  /// Whether anything (file or folder, links followed) exists at a path.
  std::function<bool(const std::string&)> exists;
  /// The trimmed output of `which probex` when it succeeds with some output.
  std::function<std::optional<std::string>()> which;

  static ProbexSearch System();
};

/// The probe tool's path: PROBEX_PATH, then the places beside the executable (development
/// tree, bundle resources, binaries/ beside and up to three levels above), then `which`, and
/// last the bare name "probex". Never fails.
std::string FindProbex(const ProbexSearch& search);

/// FindProbex over the system, done once per process and then kept.
std::string GetProbexPath();

/// Forgets the kept path, so that tests which decide it differently do not depend on their order.
void ResetProbexPathForTesting();

}  // namespace korvane::services

#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace probex::process {

/// How to run one child process to completion.
struct Options {
  /// Program and arguments; argv[0] is a path (searched on PATH when it holds no "/"). No shell.
  std::vector<std::string> argv;
  /// Bytes written to the child's standard input, which is then closed; none means /dev/null.
  std::optional<std::string> input;
  /// Keep the child's standard error; otherwise it goes to /dev/null so it can never block.
  bool captureStderr = false;
  /// Kill the child's whole process group when this passes; none means wait for the end.
  std::optional<std::chrono::milliseconds> timeout;
  /// Variables set (a value) or removed (none) on top of this process's environment.
  std::map<std::string, std::optional<std::string>> env;
  /// Working folder of the child; empty means this process's.
  std::string workDir;
};

/// What became of the child.
struct Result {
  /// Set when the child could not be started; nothing else is then meaningful.
  std::string startError;
  /// Exit status when the child exited, else -1.
  int exitStatus = -1;
  /// Signal that ended the child, else 0.
  int signal = 0;
  /// The deadline passed and the child's group was killed.
  bool timedOut = false;
  std::string out;
  std::string err;

  bool Started() const { return startError.empty(); }
  bool Succeeded() const { return Started() && !timedOut && exitStatus == 0; }
};

/// Runs a child to completion (or to its deadline) and always reaps it. Pipes are
/// close-on-exec, the child gets its own process group and default signal handling.
Result Run(const Options& options);

/// Ignores SIGPIPE in this process, so a child that exits early cannot kill us through a
/// write to its closed standard input. Safe to call more than once.
void IgnoreSigpipe();

}  // namespace probex::process

#pragma once

// Running a child process to completion: its output collected, its deadline kept.

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvane::os {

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
  /// When set, the child inherits only the variables named here (a trailing "*" matches a
  /// prefix) instead of this process's whole environment; `env` still applies on top.
  std::optional<std::vector<std::string>> inheritOnly;
  /// Most bytes kept of standard output and standard error together; past it the child's
  /// group is killed and `overflowed` set. Zero means no limit.
  std::size_t outputLimit = 4 << 20;
  /// At the deadline the group first gets SIGTERM and this long to end before SIGKILL, so a
  /// child of ours can clean up after itself. Zero means SIGKILL at once.
  std::chrono::milliseconds termGrace{0};
  /// Once the child has exited, how long output is still read from a grandchild that holds
  /// the pipes open; then the group is killed and reading stops.
  std::chrono::milliseconds drainAfterExit{200};
  /// The child gets SIGKILL when this process ends, also when it is killed outright (Linux's
  /// parent-death signal). Only for runs whose calling thread waits for the end: the signal
  /// comes when that thread ends.
  bool dieWithParent = false;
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
  /// The output passed `outputLimit` and the child's group was killed.
  bool overflowed = false;
  std::string out;
  std::string err;

  bool Started() const { return startError.empty(); }
  bool Succeeded() const { return Started() && !timedOut && !overflowed && exitStatus == 0; }
};

/// Runs a child to completion (or to its deadline) and always reaps it. Pipes are
/// close-on-exec, the child gets no other descriptor of ours, the child gets its own process group and default signal handling.
/// Whatever is left of the child's group when the run ends is killed. Refuses to start once
/// KillRunningGroups has been called.
Result Run(const Options& options);

}  // namespace korvane::os

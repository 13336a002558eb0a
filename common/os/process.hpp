#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

/// Kills the process group of every Run still under way and stops new ones from starting: for
/// the way out of the process, so no tool outlives the caller that gave up on it.
/// Async-signal-safe.
void KillRunningGroups();

/// SIGTERM and SIGINT kill the running groups (KillRunningGroups), then end this process as
/// the signal would have.
void KillRunningGroupsOnTermination();

/// Keeps this process's memory (tokens included) out of core dumps and away from ptrace by
/// other processes of the same user.
void DisableCoreDumps();

/// A long-lived child whose standard input and output are pipes to us; its standard error goes
/// to the null device or a file. Owns the pipe ends and the process id: the destructor closes
/// the pipes that are still open, without killing or waiting; a child that has not ended yet is
/// reaped by a thread of its own once it ends, so it never stays a zombie.
class Child {
 public:
  struct Spawn {
    std::vector<std::string> argv;
    std::map<std::string, std::optional<std::string>> env;
    /// Where the child's standard error goes (created or truncated); empty means the null device.
    std::string stderrPath;
  };

  /// Starts the child; on failure returns none and sets `error` to the system's text.
  static std::optional<Child> Start(const Spawn& spawn, std::string* error);
  /// Runs `body` in a copy of this process, which exits with what it returns (1 when it throws):
  /// for a second process with this one's code, such as a rival writer or another user id.
  /// The copy has no pipes; only the calling thread exists in it.
  static std::optional<Child> Fork(const std::function<int()>& body, std::string* error);

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  int pid() const { return pid_; }
  /// Our end of the child's standard input (-1 once closed).
  int stdinFd() const { return in_; }
  /// Our end of the child's standard output (-1 once closed).
  int stdoutFd() const { return out_; }
  void CloseStdin();
  void CloseStdout();

  /// Asks without waiting whether the child has ended; once it has, its wait status (as from
  /// waitpid) is returned on every later call too.
  std::optional<int> TryWait();
  /// Waits for the child to end and returns its wait status.
  int Wait();
  /// Waits at most `timeout` for the child to end; its wait status, or none when it still runs.
  std::optional<int> WaitFor(std::chrono::milliseconds timeout);
  /// Sends `sig` to the child while it is not yet reaped.
  void Kill(int sig);

  /// Writes all bytes to the child's standard input; false with errno set when it cannot.
  bool WriteAll(std::string_view bytes);

 private:
  Child() = default;
  void Release();

  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::optional<int> status_;
};

/// Blocks until every child whose owner let go of it before it ended has been reaped.
void WaitForAbandonedChildren();

/// Blocks until every child started with Child::Start has been reaped; false when one is still
/// unreaped after `bound`. For tests that check no child outlives its owner.
bool WaitForChildrenReaped(std::chrono::milliseconds bound);

/// "exit status: 0" or "signal: 9 (SIGKILL)", for a wait status.
std::string DescribeWaitStatus(int status);

/// Ignores SIGPIPE in this process, so a child that exits early cannot kill us through a
/// write to its closed standard input. Safe to call more than once.
void IgnoreSigpipe();

}  // namespace korvane::os

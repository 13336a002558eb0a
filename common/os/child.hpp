#pragma once

// The long-lived child: pipes to its standard input and output, and a reaper for the one its
// owner lets go of before it ended.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::os {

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
  /// Takes over a child of this process started otherwise (by fork), without pipes.
  static Child Adopt(pid_t pid);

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

}  // namespace korvane::os

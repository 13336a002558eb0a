#include "os/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "os/fd.hpp"
#include "os/hardening.hpp"
#include "os/process_groups.hpp"
#include "os/spawn.hpp"

namespace korvane::os {
namespace {

using Clock = std::chrono::steady_clock;

/// Milliseconds for poll until `until`; -1 (no limit) for the end of time.
int WaitUntil(Clock::time_point until) {
  if (until == Clock::time_point::max()) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left + 1, 0, 1 << 30));
}

/// One run, from the spawn of its child to the reap: the pipes, the child's exit descriptor and
/// the poll loop over them.
class ProcessRun {
 public:
  explicit ProcessRun(const Options& options) : options_(options) {}

  Result Execute() {
    if (!Start()) return std::move(result_);
    Pump();
    AwaitExit();
    Finish();
    return std::move(result_);
  }

 private:
  /// Opens the pipes and starts the child in its own registered group; false with
  /// `result_.startError` set.
  bool Start() {
    if (options_.argv.empty()) {
      result_.startError = "no program given";
      return false;
    }
    if (ShuttingDown()) {
      result_.startError = options_.argv[0] + ": the process is shutting down";
      return false;
    }
    IgnoreSigpipe();

    Fd outWrite, errWrite, inRead;
    if (!MakePipe(&outRead_, &outWrite, &result_.startError)) return false;
    if (options_.captureStderr && !MakePipe(&errRead_, &errWrite, &result_.startError)) return false;
    if (options_.input && !MakePipe(&inRead, &inWrite_, &result_.startError)) return false;

    SpawnSetup setup;
    if (options_.input) {
      posix_spawn_file_actions_adddup2(&setup.actions, inRead.get(), 0);
    } else {
      posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&setup.actions, outWrite.get(), 1);
    if (options_.captureStderr) {
      posix_spawn_file_actions_adddup2(&setup.actions, errWrite.get(), 2);
    } else {
      posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (!options_.workDir.empty()) {
      posix_spawn_file_actions_addchdir_np(&setup.actions, options_.workDir.c_str());
    }
    // Own process group, so a deadline can kill the child and everything it started.
    int rc = group_.Spawn(
        [&](pid_t* pid) {
          if (options_.dieWithParent) {
            return SpawnDyingWithParent(options_.argv, options_.env, options_.inheritOnly, options_.workDir,
                                        options_.input ? inRead.get() : -1, outWrite.get(),
                                        options_.captureStderr ? errWrite.get() : -1, pid);
          }
          return SpawnChild(setup, options_.argv, options_.env, options_.inheritOnly, /*ownGroup=*/true, pid);
        },
        &pid_);
    if (rc != 0) {
      result_.startError = options_.argv[0] + ": " + std::strerror(rc);
      return false;
    }
    // Readable once the child has exited; it stays unreaped (and its group id taken) until the end.
    exited_ = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    // Our copies of the child's ends must go, or we would never see end-of-file.
    outWrite.Close();
    errWrite.Close();
    inRead.Close();

    deadline_ = options_.timeout ? Clock::now() + *options_.timeout : Clock::time_point::max();
    pendingInput_ = options_.input ? std::string_view(*options_.input) : std::string_view();
    if (inWrite_.valid() && pendingInput_.empty()) inWrite_.Close();
    if (inWrite_.valid()) ::fcntl(inWrite_.get(), F_SETFL, O_NONBLOCK);
    return true;
  }

  /// Polls the pipes until they are all closed, the deadline passes, the output overflows or
  /// the drain after the child's exit is over.
  void Pump() {
    while (outRead_.valid() || errRead_.valid() || inWrite_.valid()) {
      const auto now = Clock::now();
      if (now >= deadline_) {
        result_.timedOut = true;
        break;
      }
      if (now >= stopReading_) break;
      pollfd fds[4];
      int n = 0;
      int outIdx = -1, errIdx = -1, inIdx = -1, exitIdx = -1;
      if (outRead_.valid()) {
        outIdx = n;
        fds[n++] = {outRead_.get(), POLLIN, 0};
      }
      if (errRead_.valid()) {
        errIdx = n;
        fds[n++] = {errRead_.get(), POLLIN, 0};
      }
      if (inWrite_.valid()) {
        inIdx = n;
        fds[n++] = {inWrite_.get(), POLLOUT, 0};
      }
      if (exited_.valid() && stopReading_ == Clock::time_point::max()) {
        exitIdx = n;
        fds[n++] = {exited_.get(), POLLIN, 0};
      }

      int ready = ::poll(fds, static_cast<nfds_t>(n), WaitUntil(std::min(deadline_, stopReading_)));
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (ready == 0) continue;  // the checks above decide

      if (exitIdx >= 0 && (fds[exitIdx].revents & POLLIN)) {
        // What a grandchild still writes is taken for a short while only.
        stopReading_ = Clock::now() + options_.drainAfterExit;
        inWrite_.Close();
      }
      if (outIdx >= 0) Drain(fds[outIdx], outRead_, result_.out);
      if (errIdx >= 0) Drain(fds[errIdx], errRead_, result_.err);
      if (options_.outputLimit > 0 && result_.out.size() + result_.err.size() > options_.outputLimit) {
        result_.overflowed = true;
        break;
      }
      if (inIdx >= 0 && inWrite_.valid() && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) Feed();
    }
  }

  /// Takes one read from a pipe that polled ready; closes it at its end.
  void Drain(const pollfd& polled, Fd& fd, std::string& into) {
    if (!(polled.revents & (POLLIN | POLLHUP | POLLERR))) return;
    ssize_t got = ::read(fd.get(), buf_, sizeof buf_);
    if (got > 0) {
      into.append(buf_, static_cast<size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      fd.Close();
    }
  }

  /// Writes what the child's input can take of the bytes still to give it.
  void Feed() {
    ssize_t put = ::write(inWrite_.get(), pendingInput_.data(), pendingInput_.size());
    if (put > 0) {
      pendingInput_.remove_prefix(static_cast<size_t>(put));
      if (pendingInput_.empty()) inWrite_.Close();
    } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
      inWrite_.Close();  // the child closed its input; what it did not take is dropped
    }
  }

  /// Once the output has ended: waits for the child's exit within the deadline, and gives a
  /// child past it its grace period.
  void AwaitExit() {
    if (!result_.timedOut && !result_.overflowed && exited_.valid()) {
      // The output can end a moment before the child has finished exiting; a child that closed its
      // output and goes on running still has its deadline.
      pollfd done{exited_.get(), POLLIN, 0};
      int ready;
      while ((ready = ::poll(&done, 1, WaitUntil(deadline_))) < 0 && errno == EINTR) {
      }
      if (ready == 0) result_.timedOut = true;
    }
    if (result_.timedOut && options_.termGrace.count() > 0 && exited_.valid()) {
      // A chance to clean up: a child of ours kills its own tools on SIGTERM.
      ::kill(-pid_, SIGTERM);
      pollfd done{exited_.get(), POLLIN, 0};
      const auto graceEnd = Clock::now() + options_.termGrace;
      while (::poll(&done, 1, WaitUntil(graceEnd)) < 0 && errno == EINTR) {
      }
    }
  }

  /// Kills what is left of the group, reaps the child and fills in how it ended.
  void Finish() {
    // Nothing of the group outlives the run: not a hung child, not a grandchild holding the pipes.
    // The unreaped child keeps the group id from being reused meanwhile. Without a process
    // descriptor only a run that was cut short is killed: a normal exit may still be under way.
    if (exited_.valid() || result_.timedOut || result_.overflowed) ::kill(-pid_, SIGKILL);
    group_.Unregister();
    outRead_.Close();
    errRead_.Close();
    inWrite_.Close();
    int status = 0;
    ReapBlocking(pid_, &status);
    if (result_.overflowed) {
      result_.out.resize(std::min(result_.out.size(), options_.outputLimit));
      result_.err.resize(std::min(result_.err.size(), options_.outputLimit - result_.out.size()));
    }
    if (WIFEXITED(status)) result_.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  }

  const Options& options_;
  Result result_;
  RegisteredGroup group_;
  pid_t pid_ = -1;
  /// Our ends of the child's pipes; -1 once closed.
  Fd outRead_, errRead_, inWrite_;
  /// The child's process descriptor (-1 when the system has none).
  Fd exited_;
  Clock::time_point deadline_ = Clock::time_point::max();
  /// Set once the child has exited.
  Clock::time_point stopReading_ = Clock::time_point::max();
  std::string_view pendingInput_;
  char buf_[16384];
};

}  // namespace

Result Run(const Options& options) { return ProcessRun(options).Execute(); }

}  // namespace korvane::os

/*
 * Runs a child process with pipes on its standard input and output and follows it until its wait
 * status is collected. Start spawns the child and passes the pid to Adopt, which counts it as
 * unreaped; TryWait or Wait later collects the status, keeps it in status_ and lowers the count. A
 * child let go before it ended goes through Release to a detached reaper thread instead. Two
 * process-wide counters let callers block until those reapers, or all children, are done.
 */
#include "os/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "os/fd.hpp"
#include "os/hardening.hpp"
#include "os/spawn.hpp"

namespace korvane::os {
namespace {

/// A number of children and a way to wait for it to reach zero.
struct ChildCount {
  std::mutex mu;
  std::condition_variable cv;
  int count = 0;

  // Notifies on every change and leaves it to the waiters' predicates to test for zero.
  void Change(int delta) {
    std::lock_guard lock(mu);
    count += delta;
    cv.notify_all();
  }
};

/// Children given up by their owner before they ended; each has a thread that reaps it.
ChildCount& AbandonedChildren() {
  static auto* abandoned = new ChildCount;  // never destroyed: reapers may outlive main
  return *abandoned;
}

/// Children started or adopted by Child and not yet reaped, so a test can wait for the last one.
ChildCount& UnreapedChildren() {
  static auto* unreaped = new ChildCount;  // never destroyed: reapers may outlive main
  return *unreaped;
}

void ReapWhenEnded(pid_t pid) {
  ChildCount& a = AbandonedChildren();
  // Counted before the thread starts, so WaitForAbandonedChildren cannot see zero between the
  // hand-over and the reap.
  a.Change(+1);
  try {
    std::thread([pid] {
      int status = 0;
      ReapBlocking(pid, &status);
      // The unreaped count drops first, so whoever wakes from WaitForAbandonedChildren finds this
      // child gone from both counts.
      UnreapedChildren().Change(-1);
      AbandonedChildren().Change(-1);
    }).detach();
  } catch (const std::system_error&) {
    a.Change(-1);  // without a thread the child stays a zombie until this process ends
  }
}

}  // namespace

std::optional<Child> Child::Start(const Spawn& spawn, std::string* error) {
  if (spawn.argv.empty()) {
    *error = "no program given";
    return std::nullopt;
  }
  IgnoreSigpipe();
  // These close themselves on every early return. On success the child's ends, inRead and
  // outWrite, close when Start returns; a copy of outWrite kept here would hold back end-of-file
  // on the child's output.
  Fd inRead, inWrite, outRead, outWrite;
  if (!MakePipe(&inRead, &inWrite, error) || !MakePipe(&outRead, &outWrite, error)) return std::nullopt;

  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, inRead.get(), 0);
  posix_spawn_file_actions_adddup2(&setup.actions, outWrite.get(), 1);
  if (spawn.stderrPath.empty()) {
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, 2, spawn.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  pid_t pid = -1;
  int rc = SpawnChild(setup, spawn.argv, spawn.env, std::nullopt, /*ownGroup=*/false, &pid);
  if (rc != 0) {
    *error = std::strerror(rc);
    return std::nullopt;
  }
  // The pipe ends change hands only after a successful spawn; Release keeps the Fd destructors
  // from closing what the Child now owns.
  Child child = Adopt(pid);
  child.in_ = inWrite.Release();
  child.out_ = outRead.Release();
  return child;
}

Child Child::Adopt(pid_t pid) {
  UnreapedChildren().Change(+1);
  Child child;
  child.pid_ = pid;
  return child;
}

// Leaves the source with no pid, descriptors or status, so its destructor does nothing and the
// child has one owner.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      status_(std::exchange(other.status_, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // Lets go of the present child first, as the destructor does; otherwise its pipes would leak
    // and nobody would reap it.
    Release();
    pid_ = std::exchange(other.pid_, -1);
    in_ = std::exchange(other.in_, -1);
    out_ = std::exchange(other.out_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

Child::~Child() { Release(); }

void Child::Release() {
  // Closing the pipes first lets a child that reads until end-of-file finish. TryWait then catches
  // one that has already ended, which saves a reaper thread.
  CloseStdin();
  CloseStdout();
  if (pid_ > 0 && !status_ && !TryWait()) ReapWhenEnded(pid_);
  pid_ = -1;
}

void Child::CloseStdin() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

void Child::CloseStdout() {
  if (out_ >= 0) ::close(out_);
  out_ = -1;
}

std::optional<int> Child::TryWait() {
  // Once reaped, the pid may be reused by the system, so the kept status answers without another
  // waitpid.
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  // waitpid gives 0 while the child still runs and -1 on failure; both leave status_ empty.
  if (got == pid_) {
    status_ = status;
    UnreapedChildren().Change(-1);
  }
  return status_;
}

int Child::Wait() {
  // Gives 0 when there is no child to wait for, for instance after a move.
  if (status_ || pid_ <= 0) return status_.value_or(0);
  int status = 0;
  ReapBlocking(pid_, &status);
  status_ = status;
  UnreapedChildren().Change(-1);
  return status;
}

std::optional<int> Child::WaitFor(std::chrono::milliseconds timeout) {
  if (status_ || pid_ <= 0) return status_;
  // Readable once the child has exited; it stays unreaped until TryWait.
  Fd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  if (!exited.valid()) return TryWait();
  const auto until = std::chrono::steady_clock::now() + timeout;
  pollfd done{exited.get(), POLLIN, 0};
  for (;;) {
    // Worked out anew after each interrupted poll, so signals do not restart the full timeout.
    // Past the deadline it is raised to 0, because poll takes a negative timeout as no limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    int ready = ::poll(&done, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    break;
  }
  return TryWait();
}

void Child::Kill(int sig) {
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

bool Child::WriteAll(std::string_view bytes) {
  if (in_ < 0) {
    // No system call runs here, so errno is set by hand for callers that read it after a false.
    errno = EBADF;
    return false;
  }
  return os::WriteAll(in_, bytes);
}

void WaitForAbandonedChildren() {
  ChildCount& a = AbandonedChildren();
  std::unique_lock lock(a.mu);
  a.cv.wait(lock, [&a] { return a.count == 0; });
}

bool WaitForChildrenReaped(std::chrono::milliseconds bound) {
  ChildCount& u = UnreapedChildren();
  std::unique_lock lock(u.mu);
  return u.cv.wait_for(lock, bound, [&u] { return u.count == 0; });
}

std::string DescribeWaitStatus(int status) {
  if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    // Null for a signal without a known abbreviation; the text then ends after the number.
    const char* abbrev = sigabbrev_np(sig);
    return "signal: " + std::to_string(sig) + (abbrev ? std::string(" (SIG") + abbrev + ")" : std::string());
  }
  return "wait status: " + std::to_string(status);
}

}  // namespace korvane::os

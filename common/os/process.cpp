#include "os/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "os/fd.hpp"

extern char** environ;

namespace korvane::os {
namespace {

bool Inherited(const std::string& name, const std::optional<std::vector<std::string>>& inheritOnly) {
  if (!inheritOnly) return true;
  for (const std::string& pattern : *inheritOnly) {
    if (pattern.ends_with('*') ? name.starts_with(std::string_view(pattern).substr(0, pattern.size() - 1))
                               : name == pattern) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> BuildEnvironment(const std::map<std::string, std::optional<std::string>>& overrides,
                                          const std::optional<std::vector<std::string>>& inheritOnly) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (!overrides.count(name) && Inherited(name, inheritOnly)) env.push_back(std::move(entry));
  }
  for (const auto& [name, value] : overrides) {
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

std::vector<char*> CStrings(std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

/// Owns the spawn attribute and file-action objects.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

void ReapBlocking(pid_t pid, int* status) {
  while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

/// Starts argv[0] (searched on PATH when it holds no "/") with the file actions already in
/// `setup`, default signal handling and, when asked, a process group of its own. Descriptors
/// past 2 are closed in the child: what a library opened without close-on-exec must not leak.
/// Returns 0 or the error number.
int SpawnChild(SpawnSetup& setup, const std::vector<std::string>& argvIn,
               const std::map<std::string, std::optional<std::string>>& env,
               const std::optional<std::vector<std::string>>& inheritOnly, bool ownGroup, pid_t* pid) {
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setsigmask(&setup.attr, &empty);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (ownGroup) {
    posix_spawnattr_setpgroup(&setup.attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&setup.attr, flags);

  std::vector<std::string> argvStrings = argvIn;
  std::vector<char*> argv = CStrings(argvStrings);
  std::vector<std::string> envStrings = BuildEnvironment(env, inheritOnly);
  std::vector<char*> envp = CStrings(envStrings);
  const char* program = argvStrings[0].c_str();
  return argvStrings[0].find('/') == std::string::npos
             ? posix_spawnp(pid, program, &setup.actions, &setup.attr, argv.data(), envp.data())
             : posix_spawn(pid, program, &setup.actions, &setup.attr, argv.data(), envp.data());
}

/// Starts a child like SpawnChild with a group of its own, that also gets SIGKILL when this
/// process ends, however it ends (posix_spawn cannot ask for that). The child's standard
/// descriptors are `in`, `out` and `err` (-1: the null device). Everything is prepared before
/// the fork; the child makes only async-signal-safe calls. Returns 0 or the error number.
int SpawnDyingWithParent(const Options& options, int in, int out, int err, pid_t* pid) {
  std::vector<std::string> argvStrings = options.argv;
  std::vector<char*> argv = CStrings(argvStrings);
  std::vector<std::string> envStrings = BuildEnvironment(options.env, options.inheritOnly);
  std::vector<char*> envp = CStrings(envStrings);
  Fd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  Fd reportRead, reportWrite;  // the child's errno when it cannot exec; closed by a good exec
  std::string pipeError;
  if (!devNull.valid() || !MakePipe(&reportRead, &reportWrite, &pipeError)) return errno ? errno : EIO;
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return errno;
  if (child == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent ended before the line above
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    const int null = devNull.get();
    if (::dup2(in >= 0 ? in : null, 0) < 0 || ::dup2(out >= 0 ? out : null, 1) < 0 ||
        ::dup2(err >= 0 ? err : null, 2) < 0 ||
        ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) != 0 ||
        (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0)) {
      const int e = errno;
      [[maybe_unused]] auto n = ::write(reportWrite.get(), &e, sizeof e);
      ::_exit(127);
    }
    if (argvStrings[0].find('/') == std::string::npos) {
      ::execvpe(argv[0], argv.data(), envp.data());
    } else {
      ::execve(argv[0], argv.data(), envp.data());
    }
    const int e = errno;
    [[maybe_unused]] auto n = ::write(reportWrite.get(), &e, sizeof e);
    ::_exit(127);
  }
  reportWrite.Close();
  int childErrno = 0;
  ssize_t got;
  while ((got = ::read(reportRead.get(), &childErrno, sizeof childErrno)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof childErrno)) {
    int status;
    ReapBlocking(child, &status);
    return childErrno;
  }
  *pid = child;
  return 0;
}

/// Process groups of the runs under way, for KillRunningGroups. Fixed slots of plain atomics,
/// so a signal handler may walk them; a run that finds no free slot still ends at its deadline.
constexpr int kGroupSlots = 1024;
std::atomic<pid_t> runningGroups[kGroupSlots];
std::atomic<bool> stopping{false};
/// Runs between their spawn and their registration: a shutdown waits for them.
std::atomic<int> spawning{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

void KillRegistered() {
  for (auto& slot : runningGroups) {
    if (pid_t pgid = slot.load(); pgid > 0) ::kill(-pgid, SIGKILL);
  }
}

/// Termination signals held off on this thread while a child is started and registered, so the
/// handler never runs in between here.
class TerminationBlocked {
 public:
  TerminationBlocked() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~TerminationBlocked() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  TerminationBlocked(const TerminationBlocked&) = delete;
  TerminationBlocked& operator=(const TerminationBlocked&) = delete;

 private:
  sigset_t old_;
};

int RegisterGroup(pid_t pgid) {
  for (int i = 0; i < kGroupSlots; ++i) {
    pid_t empty = 0;
    if (runningGroups[i].compare_exchange_strong(empty, pgid)) return i;
  }
  return -1;
}

void UnregisterGroup(int slot) {
  if (slot >= 0) runningGroups[slot].store(0);
}

/// A number of children and a way to wait for it to reach zero.
struct ChildCount {
  std::mutex mu;
  std::condition_variable cv;
  int count = 0;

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

/// Children started by Child::Start and not yet reaped, so a test can wait for the last one.
ChildCount& UnreapedChildren() {
  static auto* unreaped = new ChildCount;  // never destroyed: reapers may outlive main
  return *unreaped;
}

void ReapWhenEnded(pid_t pid) {
  ChildCount& a = AbandonedChildren();
  a.Change(+1);
  try {
    std::thread([pid] {
      int status = 0;
      ReapBlocking(pid, &status);
      UnreapedChildren().Change(-1);
      AbandonedChildren().Change(-1);
    }).detach();
  } catch (const std::system_error&) {
    a.Change(-1);  // without a thread the child stays a zombie until this process ends
  }
}

void OnTerminationSignal(int sig) {
  KillRunningGroups();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

void IgnoreSigpipe() { ::signal(SIGPIPE, SIG_IGN); }

void KillRunningGroups() {
  stopping.store(true);
  KillRegistered();
  // A child started on another thread just now is registered a moment later (and killed by its
  // own run, which sees `stopping`); wait a little for that, then look again.
  for (int i = 0; i < 100 && spawning.load() > 0; ++i) {
    struct timespec ms {
      0, 1'000'000
    };
    ::nanosleep(&ms, nullptr);
  }
  KillRegistered();
}

void KillRunningGroupsOnTermination() {
  struct sigaction sa {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT}) ::sigaction(sig, &sa, nullptr);
}

void DisableCoreDumps() {
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  struct rlimit none {
    0, 0
  };
  ::setrlimit(RLIMIT_CORE, &none);
}

Result Run(const Options& options) {
  Result result;
  if (options.argv.empty()) {
    result.startError = "no program given";
    return result;
  }
  if (stopping.load()) {
    result.startError = options.argv[0] + ": the process is shutting down";
    return result;
  }
  IgnoreSigpipe();

  Fd outRead, outWrite, errRead, errWrite, inRead, inWrite;
  if (!MakePipe(&outRead, &outWrite, &result.startError)) return result;
  if (options.captureStderr && !MakePipe(&errRead, &errWrite, &result.startError)) return result;
  if (options.input && !MakePipe(&inRead, &inWrite, &result.startError)) return result;

  SpawnSetup setup;
  if (options.input) {
    posix_spawn_file_actions_adddup2(&setup.actions, inRead.get(), 0);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&setup.actions, outWrite.get(), 1);
  if (options.captureStderr) {
    posix_spawn_file_actions_adddup2(&setup.actions, errWrite.get(), 2);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!options.workDir.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.workDir.c_str());
  }
  // Own process group, so a deadline can kill the child and everything it started.
  pid_t pid = -1;
  int slot = -1;
  {
    TerminationBlocked blocked;
    ++spawning;
    int rc = options.dieWithParent ? SpawnDyingWithParent(options, options.input ? inRead.get() : -1, outWrite.get(),
                                                          options.captureStderr ? errWrite.get() : -1, &pid)
                                   : SpawnChild(setup, options.argv, options.env, options.inheritOnly,
                                                /*ownGroup=*/true, &pid);
    if (rc == 0) slot = RegisterGroup(pid);
    // A shutdown that began while this child started may not have seen its slot.
    if (rc == 0 && stopping.load()) ::kill(-pid, SIGKILL);
    --spawning;
    if (rc != 0) {
      result.startError = options.argv[0] + ": " + std::strerror(rc);
      return result;
    }
  }
  // Readable once the child has exited; it stays unreaped (and its group id taken) until the end.
  Fd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  // Our copies of the child's ends must go, or we would never see end-of-file.
  outWrite.Close();
  errWrite.Close();
  inRead.Close();

  using Clock = std::chrono::steady_clock;
  const auto deadline = options.timeout ? Clock::now() + *options.timeout : Clock::time_point::max();
  auto stopReading = Clock::time_point::max();  // set once the child has exited
  std::string_view pendingInput = options.input ? std::string_view(*options.input) : std::string_view();
  if (inWrite.valid() && pendingInput.empty()) inWrite.Close();
  if (inWrite.valid()) ::fcntl(inWrite.get(), F_SETFL, O_NONBLOCK);

  auto waitUntil = [](Clock::time_point until) {
    if (until == Clock::time_point::max()) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left + 1, 0, 1 << 30));
  };

  char buf[16384];
  while (outRead.valid() || errRead.valid() || inWrite.valid()) {
    const auto now = Clock::now();
    if (now >= deadline) {
      result.timedOut = true;
      break;
    }
    if (now >= stopReading) break;
    pollfd fds[4];
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1, exitIdx = -1;
    if (outRead.valid()) {
      outIdx = n;
      fds[n++] = {outRead.get(), POLLIN, 0};
    }
    if (errRead.valid()) {
      errIdx = n;
      fds[n++] = {errRead.get(), POLLIN, 0};
    }
    if (inWrite.valid()) {
      inIdx = n;
      fds[n++] = {inWrite.get(), POLLOUT, 0};
    }
    if (exited.valid() && stopReading == Clock::time_point::max()) {
      exitIdx = n;
      fds[n++] = {exited.get(), POLLIN, 0};
    }

    int ready = ::poll(fds, static_cast<nfds_t>(n), waitUntil(std::min(deadline, stopReading)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;  // the checks above decide

    if (exitIdx >= 0 && (fds[exitIdx].revents & POLLIN)) {
      // What a grandchild still writes is taken for a short while only.
      stopReading = Clock::now() + options.drainAfterExit;
      inWrite.Close();
    }
    auto drain = [&](int idx, Fd& fd, std::string& into) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = ::read(fd.get(), buf, sizeof buf);
      if (got > 0) {
        into.append(buf, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        fd.Close();
      }
    };
    drain(outIdx, outRead, result.out);
    drain(errIdx, errRead, result.err);
    if (options.outputLimit > 0 && result.out.size() + result.err.size() > options.outputLimit) {
      result.overflowed = true;
      break;
    }
    if (inIdx >= 0 && inWrite.valid() && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = ::write(inWrite.get(), pendingInput.data(), pendingInput.size());
      if (put > 0) {
        pendingInput.remove_prefix(static_cast<size_t>(put));
        if (pendingInput.empty()) inWrite.Close();
      } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
        inWrite.Close();  // the child closed its input; what it did not take is dropped
      }
    }
  }

  if (!result.timedOut && !result.overflowed && exited.valid()) {
    // The output can end a moment before the child has finished exiting; a child that closed its
    // output and goes on running still has its deadline.
    pollfd done{exited.get(), POLLIN, 0};
    int ready;
    while ((ready = ::poll(&done, 1, waitUntil(deadline))) < 0 && errno == EINTR) {
    }
    if (ready == 0) result.timedOut = true;
  }
  if (result.timedOut && options.termGrace.count() > 0 && exited.valid()) {
    // A chance to clean up: a child of ours kills its own tools on SIGTERM.
    ::kill(-pid, SIGTERM);
    pollfd done{exited.get(), POLLIN, 0};
    const auto graceEnd = Clock::now() + options.termGrace;
    while (::poll(&done, 1, waitUntil(graceEnd)) < 0 && errno == EINTR) {
    }
  }
  // Nothing of the group outlives the run: not a hung child, not a grandchild holding the pipes.
  // The unreaped child keeps the group id from being reused meanwhile. Without a process
  // descriptor only a run that was cut short is killed: a normal exit may still be under way.
  if (exited.valid() || result.timedOut || result.overflowed) ::kill(-pid, SIGKILL);
  UnregisterGroup(slot);
  outRead.Close();
  errRead.Close();
  inWrite.Close();
  int status = 0;
  ReapBlocking(pid, &status);
  if (result.overflowed) {
    result.out.resize(std::min(result.out.size(), options.outputLimit));
    result.err.resize(std::min(result.err.size(), options.outputLimit - result.out.size()));
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::optional<Child> Child::Start(const Spawn& spawn, std::string* error) {
  if (spawn.argv.empty()) {
    *error = "no program given";
    return std::nullopt;
  }
  IgnoreSigpipe();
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
  UnreapedChildren().Change(+1);
  Child child;
  child.pid_ = pid;
  child.in_ = inWrite.Release();
  child.out_ = outRead.Release();
  return child;
}

std::optional<Child> Child::Fork(const std::function<int()>& body, std::string* error) {
  const pid_t pid = ::fork();
  if (pid < 0) {
    *error = std::strerror(errno);
    return std::nullopt;
  }
  if (pid == 0) {
    int code = 1;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  UnreapedChildren().Change(+1);
  Child child;
  child.pid_ = pid;
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      status_(std::exchange(other.status_, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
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
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == pid_) {
    status_ = status;
    UnreapedChildren().Change(-1);
  }
  return status_;
}

int Child::Wait() {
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
    const char* abbrev = sigabbrev_np(sig);
    return "signal: " + std::to_string(sig) + (abbrev ? std::string(" (SIG") + abbrev + ")" : std::string());
  }
  return "wait status: " + std::to_string(status);
}

}  // namespace korvane::os

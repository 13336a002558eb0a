/*
 * Starts child programs with pipes on their standard streams, in two ways. Run feeds the input,
 * collects the output under an optional deadline and returns once the child is reaped; Child keeps
 * the pipes open for a longer exchange and leaves writing and waiting to its owner. Both go
 * through SpawnChild, which sets up signals, environment and descriptors. This process must close
 * its copies of the child's pipe ends, or end-of-file would not arrive.
 */
#include "internal/process/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <utility>

extern char** environ;

namespace probex::process {
namespace {

/// A move-only file descriptor, closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  // The source is left at -1, so a descriptor has one owner and is closed once.
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it; the caller must close it from then on.
  int Release() { return std::exchange(fd_, -1); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool MakePipe(Fd* readEnd, Fd* writeEnd, std::string* err) {
  int fds[2];
  // Close-on-exec keeps both ends out of other programs started meanwhile. The copies that dup2
  // places on 0 to 2 do not carry the flag, so the intended child keeps those.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    *err = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  *readEnd = Fd(fds[0]);
  *writeEnd = Fd(fds[1]);
  return true;
}

// An override with a value replaces or adds the variable, and one without a value removes it. With
// A=1, B=1, C=1 inherited and overrides A unset, B "2", the result is C=1, B=2.
std::vector<std::string> BuildEnvironment(const std::map<std::string, std::optional<std::string>>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (!overrides.count(name)) env.push_back(std::move(entry));
  }
  for (const auto& [name, value] : overrides) {
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

// The pointers lead into the strings of `items`, which must stay alive and unchanged while the
// array is used. The closing null is the end mark that argv and envp need.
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
               const std::map<std::string, std::optional<std::string>>& env, bool ownGroup, pid_t* pid) {
  // File actions run in the order they were added, so this must come after the caller's dup2
  // actions; earlier, it would close the pipe ends before they were copied.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  // IgnoreSigpipe makes this process ignore SIGPIPE, and an ignored signal stays ignored across
  // exec. The child gets the default back.
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setsigmask(&setup.attr, &empty);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (ownGroup) {
    // Group 0 means a new group whose id is the child's pid, which is what lets Run signal the
    // group as -pid.
    posix_spawnattr_setpgroup(&setup.attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&setup.attr, flags);

  // The spawn calls want mutable char pointers, so they get copies, which must live until the call
  // returns.
  std::vector<std::string> argvStrings = argvIn;
  std::vector<char*> argv = CStrings(argvStrings);
  std::vector<std::string> envStrings = BuildEnvironment(env);
  std::vector<char*> envp = CStrings(envStrings);
  const char* program = argvStrings[0].c_str();
  // posix_spawnp searches the PATH of this process; a PATH override in `env` reaches the child but
  // does not steer this search.
  return argvStrings[0].find('/') == std::string::npos
             ? posix_spawnp(pid, program, &setup.actions, &setup.attr, argv.data(), envp.data())
             : posix_spawn(pid, program, &setup.actions, &setup.attr, argv.data(), envp.data());
}

}  // namespace

// Applies to the whole process: writing to a pipe whose reader is gone then fails with EPIPE
// instead of ending the process.
void IgnoreSigpipe() { ::signal(SIGPIPE, SIG_IGN); }

Result Run(const Options& options) {
  Result result;
  if (options.argv.empty()) {
    result.startError = "no program given";
    return result;
  }
  IgnoreSigpipe();

  // Ends that are not needed stay at -1, and the loop below leaves them out by testing valid().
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
  // The child changes directory before the exec, so a relative argv[0] containing "/" is resolved
  // against workDir.
  if (!options.workDir.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.workDir.c_str());
  }
  // Own process group, so a deadline can kill the child and everything it started.
  pid_t pid = -1;
  int rc = SpawnChild(setup, options.argv, options.env, /*ownGroup=*/true, &pid);
  if (rc != 0) {
    result.startError = options.argv[0] + ": " + std::strerror(rc);
    return result;
  }
  // Our copies of the child's ends must go, or we would never see end-of-file.
  outWrite.Close();
  errWrite.Close();
  inRead.Close();

  const auto deadline = options.timeout ? std::chrono::steady_clock::now() + *options.timeout
                                        : std::chrono::steady_clock::time_point::max();
  std::string_view pendingInput = options.input ? std::string_view(*options.input) : std::string_view();
  // Empty input still gets a pipe, closed at once, so the child reads end-of-file straight away.
  if (inWrite.valid() && pendingInput.empty()) inWrite.Close();
  // A blocking write of large input could stall here while the child stalls on its own full output
  // pipe, each waiting for the other.
  if (inWrite.valid()) ::fcntl(inWrite.get(), F_SETFL, O_NONBLOCK);

  char buf[4096];
  // Runs until both outputs reach end-of-file and the input is delivered. A grandchild holding an
  // inherited output end keeps the loop going after the child itself has exited.
  while (outRead.valid() || errRead.valid() || inWrite.valid()) {
    pollfd fds[3];
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1;
    if (outRead.valid()) { outIdx = n; fds[n++] = {outRead.get(), POLLIN, 0}; }
    if (errRead.valid()) { errIdx = n; fds[n++] = {errRead.get(), POLLIN, 0}; }
    if (inWrite.valid()) { inIdx = n; fds[n++] = {inWrite.get(), POLLOUT, 0}; }

    int waitMs = -1;
    if (options.timeout) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        result.timedOut = true;
        break;
      }
      // The cast to milliseconds rounds down, so 5.7 ms left reads as 5 and waits 6, which avoids
      // waking just before the deadline. The cap keeps the value within int; a longer wait simply
      // polls again.
      waitMs = static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
    }
    int ready = ::poll(fds, static_cast<nfds_t>(n), waitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;  // the deadline check above decides

    // Makes at most one read per poll, so a blocking descriptor is not read without data or
    // end-of-file waiting. POLLHUP counts too, because a closed writer may be reported without
    // POLLIN; the read then returns 0 and the end is closed.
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
    if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = ::write(inWrite.get(), pendingInput.data(), pendingInput.size());
      if (put > 0) {
        // A write may be partial: if 65536 of 100000 bytes are taken, the other 34464 wait for the
        // next pass.
        pendingInput.remove_prefix(static_cast<size_t>(put));
        if (pendingInput.empty()) inWrite.Close();
      } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
        inWrite.Close();  // the child closed its input; what it did not take is dropped
      }
    }
  }

  int status = 0;
  // The negative pid addresses the whole group. Output collected up to the deadline stays in the
  // result.
  if (result.timedOut) {
    ::kill(-pid, SIGKILL);
    outRead.Close();
    errRead.Close();
    inWrite.Close();
  }
  ReapBlocking(pid, &status);
  // At most one of exitStatus and signal is set here; a child ended by the deadline kill shows
  // SIGKILL as its signal.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// Starts a child with piped input and output and discarded standard error. On failure it fills
// *error, and the guards close whatever pipes were made.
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
  posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // Without a group of its own the child stays in this process's group, so signals sent to that
  // group reach it as well.
  int rc = SpawnChild(setup, spawn.argv, spawn.env, /*ownGroup=*/false, &pid);
  if (rc != 0) {
    *error = std::strerror(rc);
    return std::nullopt;
  }
  Child child;
  child.pid_ = pid;
  // Takes the two kept ends out of their guards; the child's ends remain guarded and close on
  // return.
  child.in_ = inWrite.Release();
  child.out_ = outRead.Release();
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      status_(std::exchange(other.status_, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // Lets go of the current child first, since its pipes and pid are about to be overwritten.
    Release();
    pid_ = std::exchange(other.pid_, -1);
    in_ = std::exchange(other.in_, -1);
    out_ = std::exchange(other.out_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

Child::~Child() { Release(); }

// Closes both pipes, then checks once for an exit without blocking. An owner who needs the exit
// status must get it from Wait or TryWait beforehand.
void Child::Release() {
  CloseStdin();
  CloseStdout();
  if (pid_ > 0 && !status_) TryWait();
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
  // A reaped pid may be reused by the system, so the stored status is returned instead of waiting
  // again.
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  // A result of 0 means the child is still running, and the caller gets an empty optional.
  if (got == pid_) status_ = status;
  return status_;
}

// Blocks until the child ends and returns the raw wait status, which DescribeWaitStatus can put
// into words; without a child it returns 0. A child that reads to end-of-file needs CloseStdin
// first, or this wait does not end.
int Child::Wait() {
  if (status_ || pid_ <= 0) return status_.value_or(0);
  int status = 0;
  ReapBlocking(pid_, &status);
  status_ = status;
  return status;
}

// Blocks while the pipe is full, since this end is not switched to non-blocking as in Run. On
// false, errno holds the reason and part of the bytes may already have been sent.
bool Child::WriteAll(std::string_view bytes) {
  if (in_ < 0) {
    errno = EBADF;
    return false;
  }
  while (!bytes.empty()) {
    ssize_t put = ::write(in_, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

// Takes the raw status from Wait or TryWait, not an exit code: on Linux 768 gives "exit status: 3"
// and 9 gives "signal: 9 (SIGKILL)".
std::string DescribeWaitStatus(int status) {
  if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    // Returns the name without "SIG", or null for an unknown signal, in which case the number
    // stands alone.
    const char* abbrev = sigabbrev_np(sig);
    return "signal: " + std::to_string(sig) + (abbrev ? std::string(" (SIG") + abbrev + ")" : std::string());
  }
  return "wait status: " + std::to_string(status);
}

}  // namespace probex::process

#include "os/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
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

/// Replaces a bare program name by its path on this process's PATH, as execvp would search it.
/// Returns 0 or the error number execvp would give.
int ResolveProgram(std::string* program) {
  if (program->empty()) return ENOENT;
  if (program->find('/') != std::string::npos) return 0;
  const char* pathVar = std::getenv("PATH");
  std::string_view path = pathVar ? pathVar : "/bin:/usr/bin";
  int error = ENOENT;
  for (;;) {
    const size_t colon = path.find(':');
    std::string_view dir = path.substr(0, colon);
    std::string candidate = dir.empty() ? *program : std::string(dir) + "/" + *program;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) {
        *program = std::move(candidate);
        return 0;
      }
      error = EACCES;
    }
    if (colon == std::string_view::npos) return error;
    path.remove_prefix(colon + 1);
  }
}

/// The highest descriptor this process can hold, for the slowest way of closing them.
int HighestPossibleFd() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65535;
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, INT_MAX) - 1);
}

/// In the child: back to the default action for every signal this process catches; ignored
/// ones stay ignored but SIGPIPE, which only this process ignores for itself.
void ResetCaughtSignals() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0) continue;  // reserved by the C library
    if (sig == SIGPIPE || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN)) {
      ::sigaction(sig, &dfl, nullptr);
    }
  }
}

/// In the child: every descriptor past 2 closes on exec. close_range where the kernel has it
/// (5.11) and lets us; else one by one over /proc/self/fd, or over every possible number.
/// Async-signal-safe.
bool CloseOnExecFrom3(int highestFd) {
  if (::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) == 0) return true;
  const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    for (int fd = 3; fd <= highestFd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return true;
  }
  alignas(8) char buffer[4096];
  long got;
  while ((got = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer)) > 0) {
    for (long at = 0; at < got;) {
      // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
      unsigned short length;
      std::memcpy(&length, buffer + at + 16, sizeof length);
      int fd = 0;
      bool number = true;
      for (const char* c = buffer + at + 19; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') number = false;
        fd = fd * 10 + (*c - '0');
      }
      if (number && fd > 2 && fd != dir) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      at += length;
    }
  }
  ::close(dir);
  return got == 0;
}

}  // namespace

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

void ReapBlocking(pid_t pid, int* status) {
  while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

int SpawnDyingWithParent(const std::vector<std::string>& argvIn,
                         const std::map<std::string, std::optional<std::string>>& env,
                         const std::optional<std::vector<std::string>>& inheritOnly, const std::string& workDir, int in,
                         int out, int err, pid_t* pid) {
  std::vector<std::string> argvStrings = argvIn;
  // The search happens here: after the fork the child may only make async-signal-safe calls.
  if (int rc = ResolveProgram(&argvStrings[0]); rc != 0) return rc;
  std::vector<char*> argv = CStrings(argvStrings);
  std::vector<std::string> envStrings = BuildEnvironment(env, inheritOnly);
  std::vector<char*> envp = CStrings(envStrings);
  Fd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  Fd reportRead, reportWrite;  // the child's errno when it cannot exec; closed by a good exec
  std::string pipeError;
  if (!devNull.valid() || !MakePipe(&reportRead, &reportWrite, &pipeError)) return errno ? errno : EIO;
  const int highestFd = HighestPossibleFd();
  const pid_t parent = ::getpid();
  // Every signal stays blocked in the child until its handlers are back to the defaults: a
  // handler of ours must never run in the child's copy of this process.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent ended before the line above
    ResetCaughtSignals();
    const int null = devNull.get();
    if (::dup2(in >= 0 ? in : null, 0) < 0 || ::dup2(out >= 0 ? out : null, 1) < 0 ||
        ::dup2(err >= 0 ? err : null, 2) < 0 || !CloseOnExecFrom3(highestFd) ||
        (!workDir.empty() && ::chdir(workDir.c_str()) != 0)) {
      const int e = errno;
      [[maybe_unused]] auto n = ::write(reportWrite.get(), &e, sizeof e);
      ::_exit(127);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    const int e = errno;
    [[maybe_unused]] auto n = ::write(reportWrite.get(), &e, sizeof e);
    ::_exit(127);
  }
  const int forkErrno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (child < 0) return forkErrno;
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

}  // namespace korvane::os

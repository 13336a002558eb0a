#include "os/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
  std::vector<char*> argv = CStrings(argvStrings);
  std::vector<std::string> envStrings = BuildEnvironment(env, inheritOnly);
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
        (!workDir.empty() && ::chdir(workDir.c_str()) != 0)) {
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

}  // namespace korvane::os

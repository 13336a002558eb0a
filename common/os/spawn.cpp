#include "os/spawn.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <string_view>
#include <utility>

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

}  // namespace korvane::os

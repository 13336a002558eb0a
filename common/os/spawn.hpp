#pragma once

// Starting a child, shared by Run and Child: posix_spawn, or fork and exec for a child that must
// die with this process.

#include <spawn.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvane::os {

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

/// Starts argv[0] (searched on PATH when it holds no "/") with the file actions already in
/// `setup`, default signal handling and, when asked, a process group of its own. Descriptors
/// past 2 are closed in the child: what a library opened without close-on-exec must not leak.
/// Returns 0 or the error number.
int SpawnChild(SpawnSetup& setup, const std::vector<std::string>& argvIn,
               const std::map<std::string, std::optional<std::string>>& env,
               const std::optional<std::vector<std::string>>& inheritOnly, bool ownGroup, pid_t* pid);

/// Starts a child like SpawnChild with a group of its own, that also gets SIGKILL when this
/// process ends, however it ends (posix_spawn cannot ask for that). The child's standard
/// descriptors are `in`, `out` and `err` (-1: the null device). Everything is prepared before
/// the fork; the child makes only async-signal-safe calls. Returns 0 or the error number.
int SpawnDyingWithParent(const std::vector<std::string>& argvIn,
                         const std::map<std::string, std::optional<std::string>>& env,
                         const std::optional<std::vector<std::string>>& inheritOnly, const std::string& workDir, int in,
                         int out, int err, pid_t* pid);

/// Waits for `pid` to end, retrying on EINTR.
void ReapBlocking(pid_t pid, int* status);

}  // namespace korvane::os

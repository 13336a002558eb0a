#pragma once

// Starting a child with posix_spawn, shared by Run and Child.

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

/// Waits for `pid` to end, retrying on EINTR.
void ReapBlocking(pid_t pid, int* status);

}  // namespace korvane::os

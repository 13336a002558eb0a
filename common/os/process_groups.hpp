#pragma once

// The registry of the process groups that runs have under way, and the signal handling that
// kills them on the way out.

#include <sys/types.h>

#include <functional>

namespace korvane::os {

/// Kills the process group of every Run still under way and stops new ones from starting: for
/// the way out of the process, so no tool outlives the caller that gave up on it.
/// Async-signal-safe.
void KillRunningGroups();

/// SIGTERM and SIGINT kill the running groups (KillRunningGroups), then end this process as
/// the signal would have.
void KillRunningGroupsOnTermination();

/// True once KillRunningGroups has been called: no run may start any more.
bool ShuttingDown();

/// One run's entry in the registry, from the start of its child (in a group of its own) until
/// Unregister or the destructor.
class RegisteredGroup {
 public:
  RegisteredGroup() = default;
  RegisteredGroup(const RegisteredGroup&) = delete;
  RegisteredGroup& operator=(const RegisteredGroup&) = delete;
  ~RegisteredGroup() { Unregister(); }

  /// Calls `spawn`, which starts a child as the leader of a new group, sets `*pid` and returns 0
  /// or an error number, and registers that group; the termination signals are held off on this
  /// thread meanwhile. A group started while a shutdown began is killed at once. Returns what
  /// `spawn` returned.
  int Spawn(const std::function<int(pid_t*)>& spawn, pid_t* pid);
  /// Takes the group out of the registry.
  void Unregister();

 private:
  /// Index of the registry slot; -1 when none (the registry was full or nothing was started).
  int slot_ = -1;
};

}  // namespace korvane::os

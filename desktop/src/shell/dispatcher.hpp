#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "concurrency/workers.hpp"
#include "shell/command.hpp"

namespace korvane {

/// How a command runs: answered inside the dispatcher on the calling thread, or as a task on a
/// worker thread: a short one (the server, saved files), or one that may block for long (the
/// device tools, up to 30 s), which has threads of its own so that it never holds up the
/// short ones.
enum class RunMode { AtOnce, Task, DeviceTask };

/// One row of the command table.
struct CommandEntry {
  std::string_view name;
  RunMode mode;
  CommandHandler handler;
};

/// Answers one call exactly once; may be called on any thread.
using CommandAnswer = std::function<void(CommandReply)>;

/// Maps the page's command names to their handlers. Keeps no state between calls; the table
/// must outlive it.
class Dispatcher {
 public:
  /// Threads each kind of task may have at once; more tasks wait their turn.
  struct Limits {
    std::size_t tasks = 32;
    std::size_t deviceTasks = 16;
    /// How the task threads are started; null means std::thread.
    concurrency::Workers::StartThread startThread;
  };

  explicit Dispatcher(std::span<const CommandEntry> table) : Dispatcher(table, Limits{}) {}
  Dispatcher(std::span<const CommandEntry> table, Limits limits)
      : table_(table), tasks_(limits.tasks, limits.startThread), deviceTasks_(limits.deviceTasks, limits.startThread) {}

  /// Exact, case-sensitive lookup; null for an unknown name.
  const CommandEntry* Find(std::string_view name) const;
  std::span<const CommandEntry> Table() const { return table_; }

  /// Takes a call whose name is in the table and answers it once: at once before returning, or
  /// from a worker thread. Declines (false, nothing answered) every other name.
  bool Dispatch(CommandCall call, CommandAnswer answer) const;

 private:
  std::span<const CommandEntry> table_;
  // Thread-safe; a task still queued or running when the dispatcher goes keeps them alive.
  mutable concurrency::Workers tasks_;
  mutable concurrency::Workers deviceTasks_;
};

}  // namespace korvane

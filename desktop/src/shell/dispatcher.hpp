#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "shell/command.hpp"

namespace korvane {

/// How a command runs: answered inside the dispatcher on the calling thread, or as a task of
/// its own that may block (up to 30 s, or for ever for the watch) without holding up others.
enum class RunMode { AtOnce, Task };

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
  explicit Dispatcher(std::span<const CommandEntry> table) : table_(table) {}

  /// Exact, case-sensitive lookup; null for an unknown name.
  const CommandEntry* Find(std::string_view name) const;
  std::span<const CommandEntry> Table() const { return table_; }

  /// Takes a call whose name is in the table and answers it once: at once before returning, or
  /// from a thread of its own. Declines (false, nothing answered) every other name.
  bool Dispatch(CommandCall call, CommandAnswer answer) const;

 private:
  std::span<const CommandEntry> table_;
};

}  // namespace korvane

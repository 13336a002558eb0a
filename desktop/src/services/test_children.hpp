#pragma once

// For tests: whether this process still has child processes (running or unreaped).

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/child.hpp"

namespace korvane::testing_support {

inline int CountChildren() {
  int n = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string content;
    if (!std::getline(stat, content)) continue;
    // pid (comm) state ppid ...: the command name may hold blanks, so read after the last ")".
    size_t close = content.rfind(')');
    if (close == std::string::npos) continue;
    std::string rest = content.substr(close + 2);
    size_t sp = rest.find(' ');
    std::string ppid = rest.substr(sp + 1, rest.find(' ', sp + 1) - sp - 1);
    if (ppid == self) ++n;
  }
  return n;
}

/// Waits (at most ten seconds, a guard against a hang) for every child of ours to be reaped by
/// its owner, then checks that none is left at all.
inline bool NoChildrenLeft() { return os::WaitForChildrenReaped(std::chrono::seconds(10)) && CountChildren() == 0; }

}  // namespace korvane::testing_support

#pragma once

// For tests: whether this process still has child processes (running or unreaped).

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

/// Waits up to ten seconds for every child to end and be reaped.
inline bool NoChildrenLeft() {
  for (int i = 0; i < 1000; ++i) {
    if (CountChildren() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace korvane::testing_support

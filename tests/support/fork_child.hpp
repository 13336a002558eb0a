#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "os/child.hpp"

namespace korvane::testing_support {

/// Runs `body` in a copy of this process, which exits with what it returns (1 when it throws):
/// for a second process with this one's code, such as a rival writer or another user id.
/// The copy has no pipes; only the calling thread exists in it.
inline std::optional<os::Child> ForkChild(const std::function<int()>& body, std::string* error) {
  const pid_t pid = ::fork();
  if (pid < 0) {
    *error = std::strerror(errno);
    return std::nullopt;
  }
  if (pid == 0) {
    int code = 1;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  return os::Child::Adopt(pid);
}

}  // namespace korvane::testing_support

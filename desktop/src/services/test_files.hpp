#pragma once

// For tests: waiting for files that other processes write (a fake tool's log) to say something.

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace korvane::testing_support {

/// Blocks until `done()` holds, looking again each time a file in `dir` is closed after writing;
/// false when ten seconds pass first (a guard against a hang).
template <class F>
bool WaitForWrites(const std::filesystem::path& dir, F done) {
  using namespace std::chrono;
  int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return done();
  // Watching before the first look: a write between the look and the wait is not missed.
  ::inotify_add_watch(fd, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
  const auto until = steady_clock::now() + seconds(10);
  bool ok;
  while (!(ok = done())) {
    const auto left = duration_cast<milliseconds>(until - steady_clock::now()).count();
    if (left <= 0) break;
    pollfd changed{fd, POLLIN, 0};
    if (::poll(&changed, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
    char events[4096];
    while (::read(fd, events, sizeof events) > 0) {
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace korvane::testing_support

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace korvane::os {

/// A move-only file descriptor, closed on destruction. -1 means none.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  /// Gives up ownership without closing.
  int Release() { return std::exchange(fd_, -1); }
  /// Closes now; 0, or the error number of a failed close (the descriptor is gone either way).
  int Close();

 private:
  int fd_ = -1;
};

/// A pipe whose both ends are close-on-exec; false with `err` set to "pipe: <system text>".
bool MakePipe(Fd* readEnd, Fd* writeEnd, std::string* err);

/// Writes every byte, retrying short writes and EINTR. False with errno set when a write fails.
bool WriteAll(int fd, std::string_view bytes);

/// Reads `path` whole when it is a regular file of at most `limit` bytes. Returns 0, or the
/// error number: the open's, EINVAL for anything but a regular file (a FIFO, a device), EFBIG
/// past the limit.
int ReadSmallRegularFile(const std::string& path, std::string* content, std::size_t limit = 1 << 20);

}  // namespace korvane::os

#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "os/line_buffer.hpp"
#include "pkg/errors/error.hpp"

namespace probex::daemon {

/// Cuts lines from a file descriptor. A line may take `maxLine` bytes with its line feed; a
/// carriage return before the line feed is dropped; a last line without a line feed counts.
class LineReader {
 public:
  static constexpr std::size_t kMaxLine = 64 * 1024;

  explicit LineReader(int fd, std::size_t maxLine = kMaxLine) : fd_(fd), maxLine_(maxLine) {}

  /// The next line without its end; none at the end of input; an error for a read failure or a
  /// line over the limit (reported as soon as the limit is passed, without waiting for its end).
  errors::Result<std::optional<std::string>> Next();

 private:
  int fd_;
  std::size_t maxLine_;
  korvane::os::LineBuffer buf_;
  bool eof_ = false;
};

/// Whole lines onto a file descriptor through a 4096-byte buffer that is flushed after every
/// line, one line at a time: a line is written and flushed under the output lock, so lines of
/// different threads never interleave.
class LineWriter {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  explicit LineWriter(int fd) : fd_(fd) {}

  /// Writes `line` and a line feed, then flushes; the error of a failed write (the rest of the
  /// line is dropped).
  errors::ErrorPtr WriteLine(std::string_view line);

 private:
  errors::ErrorPtr Put(std::string_view bytes);
  errors::ErrorPtr Flush();

  int fd_;
  std::mutex mu_;  // the output lock
  char buf_[kBufferSize];
  std::size_t used_ = 0;  // guarded by mu_
};

}  // namespace probex::daemon

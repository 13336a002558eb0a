/*
 * Cuts appended bytes into lines by moving two offsets; handed-out bytes are erased only by the
 * next Append.
 */
#include "os/line_buffer.hpp"

namespace korvane::os {

void LineBuffer::Append(std::string_view bytes) {
  if (start_ > 0) {
    buf_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
  }
  buf_.append(bytes);
}

std::optional<std::string> LineBuffer::Next() {
  // After "ab" without a line feed scanned_ is 2, so the next search skips those bytes.
  const std::size_t nl = buf_.find('\n', scanned_);
  if (nl == std::string::npos) {
    scanned_ = buf_.size();
    return std::nullopt;
  }
  std::string line = buf_.substr(start_, nl - start_);
  start_ = nl + 1;
  scanned_ = start_;
  return line;
}

std::string LineBuffer::TakeRest() {
  std::string rest = buf_.substr(start_);
  Clear();
  return rest;
}

void LineBuffer::Clear() {
  buf_.clear();
  start_ = 0;
  scanned_ = 0;
}

}  // namespace korvane::os

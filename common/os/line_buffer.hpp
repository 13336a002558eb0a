#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::os {

/// Bytes read from a stream, cut into lines. One read is never one line: a line is handed out
/// only once its line feed has arrived, and each byte is looked at once, so a long line costs
/// linear time.
class LineBuffer {
 public:
  void Append(std::string_view bytes);
  /// The next complete line without its line feed; none until one has arrived.
  std::optional<std::string> Next();
  /// Bytes held after the last complete line handed out.
  std::size_t PendingSize() const { return buf_.size() - start_; }
  /// Takes what is held after the last complete line: a last line without a line feed.
  std::string TakeRest();
  /// Forgets everything held.
  void Clear();

 private:
  std::string buf_;
  std::size_t start_ = 0;    // where the next line begins in buf_
  std::size_t scanned_ = 0;  // buf_ holds no line feed between start_ and here
};

}  // namespace korvane::os

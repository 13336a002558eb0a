/*
 * Cuts a descriptor's bytes into lines and writes whole lines back out. Next serves lines already
 * in its buffer before it reads more, and turns an unterminated tail into a last line once input
 * ends. WriteLine holds the lock across Put and Flush, which share one fixed buffer and take no
 * lock themselves.
 */
#include "internal/daemon/line_io.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include "os/fd.hpp"

namespace probex::daemon {

errors::Result<std::optional<std::string>> LineReader::Next() {
  auto done = [](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return std::optional<std::string>(std::move(line));
  };
  for (;;) {
    if (std::optional<std::string> line = buf_.Next()) {
      // Checked before the carriage return is cut, so that byte counts too: with a limit of 65536,
      // 65535 bytes pass, but 65535 plus a carriage return do not.
      if (line->size() + 1 > maxLine_) break;
      return done(std::move(*line));
    }
    // A line that has no room left for its line feed is already too long.
    if (buf_.PendingSize() >= maxLine_) break;
    // Reached only with no whole line buffered, so what is left is the unterminated last line;
    // taking it empties the buffer and the following call reports the end.
    if (eof_) {
      if (buf_.PendingSize() == 0) return std::optional<std::string>();
      return done(buf_.TakeRest());
    }
    char chunk[16 * 1024];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errors::New(std::string("read: ") + std::strerror(errno));
    }
    if (n == 0) {
      eof_ = true;
      continue;
    }
    buf_.Append(std::string_view(chunk, static_cast<std::size_t>(n)));
  }
  return errors::New("line too long: over " + std::to_string(maxLine_) + " bytes");
}

errors::ErrorPtr LineWriter::WriteLine(std::string_view line) {
  std::lock_guard lock(mu_);
  errors::ErrorPtr err = Put(line);
  if (!err) err = Put("\n");
  if (!err) err = Flush();
  if (err) used_ = 0;
  return err;
}

errors::ErrorPtr LineWriter::Put(std::string_view bytes) {
  while (!bytes.empty()) {
    // Flushes only when more bytes wait: a 5000-byte line goes out as 4096 bytes, then 904 plus
    // the line feed from WriteLine's own flush.
    if (used_ == kBufferSize) {
      if (errors::ErrorPtr err = Flush()) return err;
    }
    std::size_t n = std::min(bytes.size(), kBufferSize - used_);
    std::memcpy(buf_ + used_, bytes.data(), n);
    used_ += n;
    bytes.remove_prefix(n);
  }
  return nullptr;
}

errors::ErrorPtr LineWriter::Flush() {
  const bool written = korvane::os::WriteAll(fd_, std::string_view(buf_, used_));
  used_ = 0;
  if (!written) return errors::New(std::string("write: ") + std::strerror(errno));
  return nullptr;
}

}  // namespace probex::daemon

#include "internal/daemon/line_io.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace probex::daemon {

errors::Result<std::optional<std::string>> LineReader::Next() {
  auto cut = [&](std::size_t end, std::size_t next) {
    std::string line = buf_.substr(start_, end - start_);
    start_ = next;
    scanned_ = next;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return std::optional<std::string>(std::move(line));
  };
  for (;;) {
    std::size_t nl = buf_.find('\n', scanned_);
    if (nl != std::string::npos) {
      if (nl + 1 - start_ > maxLine_) break;
      return cut(nl, nl + 1);
    }
    scanned_ = buf_.size();
    // A line that has no room left for its line feed is already too long.
    if (buf_.size() - start_ >= maxLine_) break;
    if (eof_) {
      if (start_ == buf_.size()) return std::optional<std::string>();
      return cut(buf_.size(), buf_.size());
    }
    if (start_ > 0) {
      buf_.erase(0, start_);
      scanned_ -= start_;
      start_ = 0;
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
    buf_.append(chunk, static_cast<std::size_t>(n));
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
  std::size_t done = 0;
  while (done < used_) {
    ssize_t n = ::write(fd_, buf_ + done, used_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      used_ = 0;
      return errors::New(std::string("write: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  used_ = 0;
  return nullptr;
}

}  // namespace probex::daemon

#include "os/fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvane::os {

int Fd::Close() {
  if (fd_ < 0) return 0;
  // Linux frees the descriptor even when close fails: never retry it.
  int err = ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
  return err;
}

bool MakePipe(Fd* readEnd, Fd* writeEnd, std::string* err) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    *err = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  *readEnd = Fd(fds[0]);
  *writeEnd = Fd(fds[1]);
  return true;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) {
      errno = EIO;  // a write that takes nothing would loop for ever
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

int ReadSmallRegularFile(const std::string& path, std::string* content, std::size_t limit) {
  // Non-blocking, so that a FIFO in the file's place cannot hang the open.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return errno;
  struct stat st;
  int err = 0;
  if (::fstat(fd.get(), &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
  } else if (static_cast<std::size_t>(st.st_size) > limit) {
    err = EFBIG;
  }
  content->clear();
  char buf[16384];
  while (err == 0) {
    ssize_t got = ::read(fd.get(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) err = errno;
    if (got <= 0) break;
    content->append(buf, static_cast<std::size_t>(got));
    if (content->size() > limit) err = EFBIG;  // it grew after the check
  }
  if (err) content->clear();
  return err;
}

}  // namespace korvane::os

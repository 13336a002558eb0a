/*
 * Checks descriptor ownership, complete pipe writes and bounded file reads against real pipes and
 * files. The pipe tests tell that an end is closed by what the other end sees: end-of-file for a
 * reader, EPIPE for a writer. The file test runs a table of cases over one path in a fresh
 * temporary folder.
 */
#include "os/fd.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace korvane::os {
namespace {

namespace fs = std::filesystem;

TEST(FdTest, ClosesOnceAndMovesOwnership) {
  Fd readEnd, writeEnd;
  std::string err;
  ASSERT_TRUE(MakePipe(&readEnd, &writeEnd, &err)) << err;
  EXPECT_EQ(FD_CLOEXEC, ::fcntl(readEnd.get(), F_GETFD) & FD_CLOEXEC);
  const int raw = writeEnd.get();
  Fd moved = std::move(writeEnd);
  EXPECT_FALSE(writeEnd.valid());
  EXPECT_EQ(raw, moved.get());
  moved = Fd();  // closing the only write end: the reader sees the end of input
  char c;
  EXPECT_EQ(0, ::read(readEnd.get(), &c, 1));
  EXPECT_EQ(0, moved.Close());  // nothing left to close
}

// More than a pipe holds, so the writes come back short and must be continued.
TEST(FdTest, WriteAllPassesEveryByteAndReportsABrokenPipe) {
  Fd readEnd, writeEnd;
  std::string err;
  ASSERT_TRUE(MakePipe(&readEnd, &writeEnd, &err)) << err;
  std::string sent(1 << 20, '\0');
  // As 7 is odd, the pattern runs through all 256 byte values before it repeats, so a write
  // resumed at a wrong offset shows in the comparison.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7);
  std::string got;
  // Must run alongside the write: with nobody draining the full pipe, WriteAll would block for
  // ever.
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = ::read(readEnd.get(), buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  });
  EXPECT_TRUE(WriteAll(writeEnd.get(), sent));
  // Gives the reader its end-of-file; without it the join would not return.
  writeEnd.Close();
  reader.join();
  EXPECT_EQ(sent, got);

  ASSERT_TRUE(MakePipe(&readEnd, &writeEnd, &err)) << err;
  readEnd.Close();
  ::signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(WriteAll(writeEnd.get(), "x"));
  EXPECT_EQ(EPIPE, errno);
}

TEST(FdTest, ReadSmallRegularFileTakesOnlyRegularFilesWithinTheLimit) {
  char tmpl[] = "/tmp/korvane-fd-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const std::string path = dir / "file";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::size_t limit;
    int error;
    std::string content;
  };
  // The limit is inclusive: 5 bytes pass a limit of 5, while 6 give EFBIG and empty content.
  const Case cases[] = {
      {"small file", [&] { std::ofstream(path) << "hello"; }, 1 << 20, 0, "hello"},
      {"at the limit", [&] { std::ofstream(path) << "hello"; }, 5, 0, "hello"},
      {"past the limit", [&] { std::ofstream(path) << "hello!"; }, 5, EFBIG, ""},
      {"missing", [] {}, 1 << 20, ENOENT, "stale"},  // untouched when nothing was opened
      {"folder", [&] { fs::create_directory(path); }, 1 << 20, EINVAL, ""},
      // Opened without blocking: no writer must not hang the read.
      {"FIFO", [&] { ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600)); }, 1 << 20, EINVAL, ""},
  };
  for (const Case& c : cases) {
    // The cases leave a file, a folder or a FIFO at the same path, so each starts from nothing.
    fs::remove_all(path);
    c.make();
    // A non-empty start value tells cleared content from untouched content.
    std::string content = "stale";
    EXPECT_EQ(c.error, ReadSmallRegularFile(path, &content, c.limit)) << c.what;
    EXPECT_EQ(c.content, content) << c.what;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korvane::os

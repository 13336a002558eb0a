#include "internal/daemon/line_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace probex::daemon {
namespace {

/// A descriptor reading `content` from an unlinked temporary file.
int InputOf(const std::string& content) {
  FILE* f = std::tmpfile();
  std::fwrite(content.data(), 1, content.size(), f);
  std::fflush(f);
  int fd = ::dup(fileno(f));
  std::fclose(f);
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

/// Every line until the end, or the error text as the last element (prefixed "!").
std::vector<std::string> ReadAll(const std::string& content) {
  int fd = InputOf(content);
  LineReader reader(fd);
  std::vector<std::string> lines;
  for (;;) {
    auto next = reader.Next();
    if (!next.ok()) {
      lines.push_back("!" + next.error()->Text());
      break;
    }
    if (!next.value()) break;
    lines.push_back(*next.value());
  }
  ::close(fd);
  return lines;
}

TEST(LineReaderTest, CutsLinesAndDropsCarriageReturns) {
  EXPECT_EQ((std::vector<std::string>{"a", "", "b", "c"}), ReadAll("a\n\nb\r\nc"));
  EXPECT_EQ((std::vector<std::string>{}), ReadAll(""));
  EXPECT_EQ((std::vector<std::string>{"x\r"}), ReadAll("x\r\r\n"));
}

TEST(LineReaderTest, LimitCountsTheLineFeed) {
  const std::string max(65535, 'a');
  EXPECT_EQ((std::vector<std::string>{max, "next"}), ReadAll(max + "\nnext\n"));
  EXPECT_EQ((std::vector<std::string>{max}), ReadAll(max));  // a last line without its line feed
  // CR LF: the carriage return takes a byte of the line too.
  auto crlf = ReadAll(max + "\r\n");
  ASSERT_EQ(1u, crlf.size());
  EXPECT_EQ('!', crlf[0][0]);
  for (const std::string& over : {max + "a\n", max + "a", "ok\n" + max + "aaaa"}) {
    auto lines = ReadAll(over);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("!line too long: over 65536 bytes", lines.back());
  }
}

TEST(LineReaderTest, OverLongLineIsReportedBeforeItsEnd) {
  ::signal(SIGPIPE, SIG_IGN);  // the writer's end outlives the reader's
  int p[2];
  ASSERT_EQ(0, ::pipe(p));
  std::thread writer([&] {
    std::string chunk(70000, 'z');
    [[maybe_unused]] auto n = ::write(p[1], chunk.data(), chunk.size());
  });
  LineReader reader(p[0]);
  auto next = reader.Next();  // the writer never ends the line nor closes the pipe
  EXPECT_FALSE(next.ok());
  ::close(p[0]);
  writer.join();
  ::close(p[1]);
}

TEST(LineWriterTest, LinesOfManyThreadsStayWhole) {
  int p[2];
  ASSERT_EQ(0, ::pipe(p));
  std::string got;
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  });
  {
    LineWriter out(p[1]);
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
      // Longer than the buffer, so every line takes several writes.
      writers.emplace_back([&out, t] {
        for (int i = 0; i < 50; ++i) EXPECT_EQ(nullptr, out.WriteLine(std::string(5000, static_cast<char>('a' + t))));
      });
    }
    for (auto& w : writers) w.join();
  }
  ::close(p[1]);
  reader.join();
  ::close(p[0]);
  size_t lines = 0, at = 0;
  for (size_t nl; (nl = got.find('\n', at)) != std::string::npos; at = nl + 1, ++lines) {
    std::string line = got.substr(at, nl - at);
    ASSERT_EQ(5000u, line.size());
    EXPECT_EQ(std::string::npos, line.find_first_not_of(line[0])) << "interleaved line " << lines;
  }
  EXPECT_EQ(400u, lines);
  EXPECT_EQ(got.size(), at);
}

TEST(LineWriterTest, FailedWriteIsReported) {
  int p[2];
  ASSERT_EQ(0, ::pipe(p));
  ::close(p[0]);
  ::signal(SIGPIPE, SIG_IGN);
  LineWriter out(p[1]);
  errors::ErrorPtr err = out.WriteLine("{}");
  ASSERT_NE(nullptr, err);
  EXPECT_EQ(0u, err->Text().rfind("write: ", 0)) << err->Text();
  ::close(p[1]);
}

}  // namespace
}  // namespace probex::daemon

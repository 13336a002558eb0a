/*
 * Checks the text of log lines and the level filter by sending the output into a vector. Two tests
 * use loggers of their own; the last borrows the process-wide one and must put its writer back.
 */
#include "internal/logger/logger.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace probex::logger {
namespace {

// The writer keeps a pointer to this object, which must therefore outlive its use by a logger.
// Each line is copied, since the view is only good during the call.
struct Captured {
  std::vector<std::string> lines;
  Writer writer() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
};

TEST(LoggerTest, DropsBelowLevelAndWritesWholeLines) {
  Captured cap;
  Logger log(LogLevel::Info, cap.writer());
  // Colour is on by default and would put escape codes around the level tag.
  log.SetColorful(false);
  log.Debug("dropped {}", 1);
  log.Info("kept {}", 2);
  ASSERT_EQ(1u, cap.lines.size());
  EXPECT_TRUE(std::regex_match(
      cap.lines[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[INFO\] \[logger_test\.cpp:\d+\] kept 2\n)")))
      << cap.lines[0];
}

TEST(LoggerTest, LineShapes) {
  Captured cap;
  Logger log(LogLevel::Debug, cap.writer());
  log.SetColorful(false);
  log.Warn("plain");
  log.SetColorful(true);
  log.Warn("coloured");
  log.SetPrefix("[probex]");
  log.SetColorful(false);
  log.Error("prefixed {}", "text");
  ASSERT_EQ(3u, cap.lines.size());
  const std::string time = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})";
  EXPECT_TRUE(std::regex_match(cap.lines[0], std::regex(time + R"( \[WARN\] \[logger_test\.cpp:\d+\] plain\n)")))
      << cap.lines[0];
  // Not a raw string, because \x1b has to become the real escape byte; the regex backslashes are
  // doubled for that reason.
  EXPECT_TRUE(std::regex_match(
      cap.lines[1], std::regex(time + " \x1b\\[33m\\[WARN\\]\x1b\\[0m \\[logger_test\\.cpp:\\d+\\] coloured\n")))
      << cap.lines[1];
  EXPECT_TRUE(std::regex_match(cap.lines[2],
                               std::regex(time + R"( \[probex\] \[ERROR\] \[logger_test\.cpp:\d+\] prefixed text\n)")))
      << cap.lines[2];
}

TEST(LoggerTest, ProcessWideLoggerWritesNothingAtDebug) {
  Captured cap;
  Logger& log = GetLogger();
  EXPECT_EQ(&log, &GetLogger());
  log.SetOutput(cap.writer());
  Debug("执行 {} 命令", "list");
  EXPECT_TRUE(cap.lines.empty());
  log.Info("shown");
  EXPECT_EQ(1u, cap.lines.size());
  // The logger outlives this test, so leaving the writer in place would make later lines write
  // into the destroyed cap.
  log.SetOutput(FdWriter(1));
}

}  // namespace
}  // namespace probex::logger

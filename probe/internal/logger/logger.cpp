/*
 * Builds log lines and hands them to a replaceable writer. Log checks the level, copies the
 * writer, has FormatMessage build the text and then makes one writer call. The settings sit behind
 * a shared mutex that is held only while they are read or replaced, so neither formatting nor
 * output blocks other threads.
 */
#include "internal/logger/logger.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>
#include "os/fd.hpp"

namespace probex::logger {
namespace {

struct LevelStyle {
  std::string_view name;
  std::string_view colour;
};

// Indexed by the numeric value of LogLevel, so the rows must stay in the order of the enumerators,
// Debug 0 to Fatal 4.
constexpr LevelStyle kLevels[] = {
    {"DEBUG", "\x1b[36m"}, {"INFO", "\x1b[32m"}, {"WARN", "\x1b[33m"}, {"ERROR", "\x1b[31m"}, {"FATAL", "\x1b[35m"},
};
constexpr std::string_view kReset = "\x1b[0m";

std::string LocalTimeMillis() {
  auto now = std::chrono::system_clock::now();
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  // Taken from the same clock reading as the seconds, so both parts of the stamp describe one
  // moment.
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&secs, &tm);
  // tm counts years from 1900 and months from 0.
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
}

}  // namespace

std::string_view LevelName(LogLevel level) { return kLevels[static_cast<int>(level)].name; }

bool Logger::Enabled(LogLevel level) const {
  std::shared_lock lock(mu_);
  return level >= level_;
}

void Logger::SetColorful(bool colorful) {
  std::unique_lock lock(mu_);
  colorful_ = colorful;
}

void Logger::SetOutput(Writer output) {
  std::unique_lock lock(mu_);
  output_ = std::move(output);
}

void Logger::SetPrefix(std::string prefix) {
  std::unique_lock lock(mu_);
  prefix_ = std::move(prefix);
}

std::string Logger::FormatMessage(LogLevel level, const std::source_location& where, std::string_view message) const {
  bool colorful;
  std::string prefix;
  {
    std::shared_lock lock(mu_);
    colorful = colorful_;
    prefix = prefix_;
  }
  std::string caller;
  // A location without a line or file name leaves the caller part out altogether.
  if (where.line() != 0 && where.file_name() && *where.file_name()) {
    std::string_view file = where.file_name();
    // Keeps the part after the last slash: "a/b/c.cpp" prints as "c.cpp".
    if (auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    caller = fmt::format(" [{}:{}]", file, where.line());
  }
  const LevelStyle& style = kLevels[static_cast<int>(level)];
  std::string tag = colorful ? fmt::format("{}[{}]{}", style.colour, style.name, kReset)
                             : fmt::format("[{}]", style.name);
  std::string prefixPart = prefix.empty() ? std::string() : prefix + " ";
  // The prefix brings its own trailing blank and the caller its own leading one, so leaving either
  // out makes no double space.
  return fmt::format("{} {}{}{} {}", LocalTimeMillis(), prefixPart, tag, caller, message);
}

void Logger::Log(LogLevel level, const std::source_location& where, const std::string& message) {
  Writer out;
  {
    std::shared_lock lock(mu_);
    if (level < level_) return;
    // The copy lets the writer run without the lock, so it may itself log or call SetOutput
    // without deadlock. In return, a line already under way can still reach the old writer after
    // SetOutput returns, and two threads can be inside one writer together.
    out = output_;
  }
  if (!out) return;
  std::string line = FormatMessage(level, where, message);
  line += '\n';
  out(line);
}

Writer FdWriter(int fd) {
  // A failed write is ignored, so logging cannot fail its caller. The descriptor is only borrowed
  // and must stay open while the writer is in use.
  return [fd](std::string_view line) { (void)korvane::os::WriteAll(fd, line); };
}

Logger& GetLogger() {
  // Never destroyed: tasks may still log while the process exits.
  static Logger* logger = new Logger(LogLevel::Info, FdWriter(1));
  return *logger;
}

}  // namespace probex::logger

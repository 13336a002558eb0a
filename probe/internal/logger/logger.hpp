#pragma once

#include <fmt/format.h>

#include <functional>
#include <shared_mutex>
#include <source_location>
#include <string>
#include <string_view>

namespace probex::logger {

enum class LogLevel : int { Debug = 0, Info = 1, Warn = 2, Error = 3, Fatal = 4 };

/// The printed name of a level ("DEBUG" ... "FATAL").
std::string_view LevelName(LogLevel level);

/// Receives one whole line per call (newline included).
using Writer = std::function<void(std::string_view)>;

/// A format string that remembers where it was written, so log lines can name their caller.
template <class... Args>
struct FormatAt {
  template <class S>
  consteval FormatAt(const S& s, std::source_location where = std::source_location::current())  // NOLINT
      : format(s), location(where) {}
  fmt::format_string<Args...> format;
  std::source_location location;
};

/// A levelled line logger. Lines below the level are dropped; each line is one write.
class Logger {
 public:
  Logger(LogLevel level, Writer output) : level_(level), output_(std::move(output)) {}

  template <class... Args>
  void Debug(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) {
    if (Enabled(LogLevel::Debug)) Log(LogLevel::Debug, f.location, fmt::format(f.format, std::forward<Args>(args)...));
  }
  template <class... Args>
  void Info(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) {
    if (Enabled(LogLevel::Info)) Log(LogLevel::Info, f.location, fmt::format(f.format, std::forward<Args>(args)...));
  }
  template <class... Args>
  void Warn(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) {
    if (Enabled(LogLevel::Warn)) Log(LogLevel::Warn, f.location, fmt::format(f.format, std::forward<Args>(args)...));
  }
  template <class... Args>
  void Error(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) {
    if (Enabled(LogLevel::Error)) Log(LogLevel::Error, f.location, fmt::format(f.format, std::forward<Args>(args)...));
  }
  /// Writes its line like the others; the tool never calls it and it does not end the process.
  template <class... Args>
  void Fatal(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) {
    if (Enabled(LogLevel::Fatal)) Log(LogLevel::Fatal, f.location, fmt::format(f.format, std::forward<Args>(args)...));
  }

  /// Whether a message at `level` would be written (formatting is skipped otherwise).
  bool Enabled(LogLevel level) const;

  void SetColorful(bool colorful);
  void SetOutput(Writer output);
  void SetPrefix(std::string prefix);

  /// The line for a message: "time [prefix ][LEVEL] [file:line] message" (no newline).
  std::string FormatMessage(LogLevel level, const std::source_location& where, std::string_view message) const;

 private:
  void Log(LogLevel level, const std::source_location& where, const std::string& message);

  mutable std::shared_mutex mu_;  // guards level_, output_, colorful_, prefix_
  LogLevel level_;
  Writer output_;
  bool colorful_ = true;
  std::string prefix_;
};

/// A writer onto a file descriptor (1 for standard output, 2 for standard error).
Writer FdWriter(int fd);

/// The process-wide logger: level INFO, standard output, coloured. Created once, never destroyed.
Logger& GetLogger();

/// Logs at DEBUG on the process-wide logger, the only level the tool uses.
template <class... Args>
void Debug(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) {
  GetLogger().Debug<Args...>(f, std::forward<Args>(args)...);
}

}  // namespace probex::logger

#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

namespace korvane {

/// An operating-system I/O failure: its kind, the system's error code (0 when none) and message.
struct IoError {
  std::string kind;     ///< e.g. "NotFound", "PermissionDenied", "Other"
  int code = 0;         ///< errno value, 0 when the error did not come from the system
  std::string message;  ///< the system's message, or the wrapped error's own text

  /// From an errno value: kind and message as the system words them.
  static IoError FromErrno(int code);
  /// An error without a system code.
  static IoError Other(std::string kind, std::string message);

  /// "No such file or directory (os error 2)", or the message alone without a code.
  std::string Description() const;
  /// Os { code: 2, kind: NotFound, message: "No such file or directory" } / Custom { kind: K, error: "m" }
  std::string Debug() const;
};

/// A JSON reading or writing failure. Read from text it carries the 1-based line and the
/// column (bytes of that line read, 0 before any); from a parsed value it has no position.
struct JsonError {
  std::string message;
  std::size_t line = 0;  ///< 0: no position
  std::size_t column = 0;

  /// "message at line L column C", or the message alone without a position.
  std::string Description() const;
  /// Error("message", line: L, column: C)
  std::string Debug() const;
};

/// The desktop program's one error type. Its display text is what a failing command hands the
/// page; its debug form is for diagnostics.
class AppError {
 public:
  enum class Kind { Io, CommandFailed, Json, Http, ApiError, NoDeviceFound, Config, Unsupported, Timeout };

  AppError(IoError io) : kind_(Kind::Io), payload_(std::move(io)) {}          // NOLINT: converts as is
  AppError(JsonError json) : kind_(Kind::Json), payload_(std::move(json)) {}  // NOLINT: converts as is

  static AppError CommandFailed(std::string text) { return {Kind::CommandFailed, std::move(text)}; }
  static AppError Http(std::string text) { return {Kind::Http, std::move(text)}; }
  static AppError ApiError(std::string text) { return {Kind::ApiError, std::move(text)}; }
  static AppError NoDeviceFound() { return {Kind::NoDeviceFound, std::monostate{}}; }
  static AppError Config(std::string text) { return {Kind::Config, std::move(text)}; }
  static AppError Unsupported(std::string text) { return {Kind::Unsupported, std::move(text)}; }
  static AppError Timeout(std::string text) { return {Kind::Timeout, std::move(text)}; }

  Kind kind() const { return kind_; }
  /// The text of a text variant; empty for the others.
  const std::string& text() const;
  const IoError* io() const { return std::get_if<IoError>(&payload_); }
  const JsonError* json() const { return std::get_if<JsonError>(&payload_); }

  /// Fixed Chinese prefix plus the detail ("未找到设备" alone for NoDeviceFound).
  std::string Display() const;
  /// Variant name and the payload's debug form: CommandFailed("x"), NoDeviceFound, Json(Error(...)).
  std::string Debug() const;

 private:
  using Payload = std::variant<std::monostate, std::string, IoError, JsonError>;
  AppError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

/// Quotes a text for a debug form: double quotes, with backslash escapes for quotes,
/// backslashes and control characters.
std::string DebugQuote(const std::string& text);

/// The unit value of operations that return nothing.
struct Unit {};

/// A value or an AppError.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}                    // NOLINT: implicit by design
  Result(AppError error) : v_(std::move(error)) {}             // NOLINT
  Result(IoError error) : v_(AppError(std::move(error))) {}    // NOLINT
  Result(JsonError error) : v_(AppError(std::move(error))) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const AppError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, AppError> v_;
};

using Status = Result<Unit>;

}  // namespace korvane

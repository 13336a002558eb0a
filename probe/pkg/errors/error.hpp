#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace probex::errors {

/// An error value: a text and an optional cause. Operations that can fail return one
/// (null on success); callers follow the chain with Cause().
class Error {
 public:
  virtual ~Error() = default;
  /// The error's text, as printed to the user.
  virtual std::string Text() const = 0;
  /// The error this one wraps, or null.
  virtual std::shared_ptr<Error> Cause() const { return nullptr; }
};

using ErrorPtr = std::shared_ptr<Error>;

/// A plain text error, optionally wrapping a cause (the "%w" of a message).
class TextError : public Error {
 public:
  explicit TextError(std::string text, ErrorPtr cause = nullptr) : text_(std::move(text)), cause_(std::move(cause)) {}
  std::string Text() const override { return text_; }
  ErrorPtr Cause() const override { return cause_; }

 private:
  std::string text_;
  ErrorPtr cause_;
};

/// A new plain error with the given text.
inline ErrorPtr New(std::string text) { return std::make_shared<TextError>(std::move(text)); }

/// `prefix` followed by the cause's text; the cause stays attached.
inline ErrorPtr Wrapf(const std::string& prefix, ErrorPtr cause) {
  std::string text = prefix + (cause ? cause->Text() : std::string("<nil>"));
  return std::make_shared<TextError>(std::move(text), std::move(cause));
}

/// The first error of type T in the chain starting at `err`, or null.
template <class T>
std::shared_ptr<T> As(const ErrorPtr& err) {
  for (ErrorPtr e = err; e; e = e->Cause()) {
    if (auto t = std::dynamic_pointer_cast<T>(e)) return t;
  }
  return nullptr;
}

namespace detail {
/// Ends the process with `what` on standard error: a Result was used against its contract.
[[noreturn]] void ResultMisused(const char* what) noexcept;
}  // namespace detail

/// A value or an error, never both and never neither. Made from a null error it holds an error
/// saying so, so a forgotten error can never pass for success; asking an error for its value
/// ends the process instead of handing out a made-up value.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(ErrorPtr err)                           // NOLINT: implicit by design
      : err_(err ? std::move(err) : New("internal error: a result made from a null error")) {}

  bool ok() const { return err_ == nullptr; }
  const T& value() const& {
    if (!ok()) detail::ResultMisused("the value of an error result was asked for");
    return *value_;
  }
  T&& value() && {
    if (!ok()) detail::ResultMisused("the value of an error result was asked for");
    return std::move(*value_);
  }
  /// The error; null when the result holds a value.
  const ErrorPtr& error() const { return err_; }

 private:
  std::optional<T> value_;  // set exactly when err_ is null
  ErrorPtr err_;
};

}  // namespace probex::errors

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pkg/errors/error.hpp"

namespace probex::errors {

/// The kind of a PhoneError; always printed as its number.
enum ErrorType : int {
  ErrorTypeUnspecified = 0,
  ErrorTypeConnection = 1,
  ErrorTypeTimeout = 2,
  ErrorTypeCommand = 3,
  ErrorTypeScan = 4,
  ErrorTypeUnsupported = 5,
  ErrorTypeInvalidInput = 8,
  ErrorTypeEmptyUDID = 9,
};

/// The probe tool's error record. Passed around as a shared handle; Wrap adds context in place.
class PhoneError : public Error, public std::enable_shared_from_this<PhoneError> {
 public:
  PhoneError(ErrorType type, std::string message) : type_(type), message_(std::move(message)) {}

  ErrorType Type() const { return type_; }
  int Code() const { return code_; }
  const std::string& Message() const { return message_; }
  const std::string& Context() const { return context_; }
  const std::vector<std::string>& Details() const { return details_; }

  /// "message (code: N, type: T)", with "context: " in front when there is one.
  std::string Text() const override;
  ErrorPtr Cause() const override { return cause_; }

  PhoneError& WithCode(int code) {
    code_ = code;
    return *this;
  }
  PhoneError& WithContext(std::string context) {
    context_ = std::move(context);
    return *this;
  }
  PhoneError& WithCause(ErrorPtr cause) {
    cause_ = std::move(cause);
    return *this;
  }
  PhoneError& WithDetail(std::string detail) {
    details_.push_back(std::move(detail));
    return *this;
  }

 private:
  friend std::shared_ptr<PhoneError> Wrap(const ErrorPtr& err, ErrorType type, const std::string& message);

  ErrorType type_;
  int code_ = 0;
  std::string message_;
  std::string context_;
  ErrorPtr cause_;
  std::vector<std::string> details_;
};

using PhoneErrorPtr = std::shared_ptr<PhoneError>;

/// A new PhoneError of the given kind.
PhoneErrorPtr NewPhoneError(ErrorType type, std::string message, ErrorPtr cause = nullptr);

/// Adds `message` in front of the context of an existing PhoneError ("message > context") and
/// returns that same record; any other error becomes the cause of a new record of `type`.
PhoneErrorPtr Wrap(const ErrorPtr& err, ErrorType type, const std::string& message);

}  // namespace probex::errors

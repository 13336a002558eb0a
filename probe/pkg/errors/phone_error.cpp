/*
 * Builds PhoneError records and turns them into text; Wrap extends a record it is given and makes
 * a new one only for other errors.
 */
#include "pkg/errors/phone_error.hpp"

#include <fmt/format.h>

namespace probex::errors {

std::string PhoneError::Text() const {
  if (!context_.empty()) {
    return fmt::format("{}: {} (code: {}, type: {})", context_, message_, code_, static_cast<int>(type_));
  }
  return fmt::format("{} (code: {}, type: {})", message_, code_, static_cast<int>(type_));
}

PhoneErrorPtr NewPhoneError(ErrorType type, std::string message, ErrorPtr cause) {
  auto err = std::make_shared<PhoneError>(type, std::move(message));
  err->WithCause(std::move(cause));
  return err;
}

PhoneErrorPtr Wrap(const ErrorPtr& err, ErrorType type, const std::string& message) {
  if (auto pe = std::dynamic_pointer_cast<PhoneError>(err)) {
    // Changes the shared record, so every holder of the handle sees the longer context; type and
    // cause stay.
    pe->context_ = message + " > " + pe->context_;
    return pe;
  }
  return NewPhoneError(type, message, err);
}

}  // namespace probex::errors

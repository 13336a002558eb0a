#pragma once

#include <cstdint>
#include <string_view>

#include "internal/mobiledevice/typed_value.hpp"
#include "pkg/errors/error.hpp"

namespace probex::mobiledevice {

/// Lenient integer: trimmed, an optional leading "-", then the decimal digits up to the first
/// other character ("12 GB" is 12, letters alone 0). Never fails; a value beyond the 64-bit
/// range stays at the nearest limit.
std::int64_t ParseSize(std::string_view text);

/// An optional leading "-", then the decimal digits up to the first other character, without
/// trimming; 0 when there are none. Saturates at the 64-bit limits.
std::int64_t ReadSignedDigits(std::string_view text);

/// Lenient real, not trimmed: an optional leading "-", digits with at most one "."; any other
/// character (a second "." too) ends it. No exponent. 0 when nothing is read. Never fails.
double ParseFloat64(std::string_view text);

/// A truth value unchanged; a text lower-cased and trimmed: "1", "on", "yes", "true" are true,
/// "0", "no", "off", "false" false. Anything else is a PhoneError of type 3.
errors::Result<bool> ParseBool(const Value& value);

/// The text with white space removed from both ends.
std::string_view TrimSpace(std::string_view text);

}  // namespace probex::mobiledevice

/*
 * Reads numbers and truth values out of loosely formatted text. The number readers use the leading
 * part that fits and never fail, whereas ParseBool reports an error for a word it does not know.
 * Character tests are written out for ASCII, so the locale has no effect on them.
 */
#include "internal/mobiledevice/value_parse.hpp"

#include <limits>
#include <string>

#include "pkg/errors/phone_error.hpp"

namespace probex::mobiledevice {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// The result is a view into the caller's characters, so it must not outlive them.
std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::int64_t ParseSize(std::string_view text) { return ReadSignedDigits(TrimSpace(text)); }

std::int64_t ReadSignedDigits(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  // Accumulate the magnitude unsigned so a long digit run saturates instead of overflowing.
  constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
  // The negative side reaches one further, to 2^63, because the lowest 64-bit value has no
  // positive counterpart.
  const std::uint64_t limit = negative ? kMaxPositive + 1 : kMaxPositive;
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // The same test as magnitude * 10 + digit > limit, without the overflow. With limit
    // 9223372036854775807 and magnitude 922337203685477580, digit 7 still fits, while digit 8
    // gives (limit - 8) / 10 = 922337203685477579 and saturates.
    if (magnitude > (limit - digit) / 10) {
      magnitude = limit;
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // 2^63 does not fit in a positive int64, so it cannot take the cast-and-negate path below.
  if (magnitude == kMaxPositive + 1) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

double ParseFloat64(std::string_view text) {
  double sign = 1;
  size_t i = 0;
  if (!text.empty() && text[0] == '-') {
    sign = -1;
    i = 1;
  }
  double value = 0;
  bool afterPoint = false;
  double divisor = 10;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.') {
      if (afterPoint) break;
      afterPoint = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    double digit = c - '0';
    if (afterPoint) {
      // "1.25" is built as 1 + 2/10 + 5/100.
      value += digit / divisor;
      divisor *= 10;
    } else {
      value = value * 10 + digit;
    }
  }
  return sign * value;
}

errors::Result<bool> ParseBool(const Value& value) {
  if (const bool* b = std::get_if<bool>(&value)) return *b;
  const std::string* text = std::get_if<std::string>(&value);
  // Integers and reals end here: the number 1 is an error although the text "1" is true.
  if (!text) return errors::ErrorPtr(errors::NewPhoneError(errors::ErrorTypeCommand, "不支持的布尔值类型"));
  std::string word = Lower(TrimSpace(*text));
  if (word == "1" || word == "on" || word == "yes" || word == "true") return true;
  if (word == "0" || word == "no" || word == "off" || word == "false") return false;
  return errors::ErrorPtr(errors::NewPhoneError(errors::ErrorTypeCommand, "无法解析布尔值: " + word));
}

}  // namespace probex::mobiledevice

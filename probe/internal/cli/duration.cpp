/*
 * Turns a duration text into a signed count of nanoseconds. ParseDuration strips the sign, then
 * takes one number and its unit per turn of a loop, with LeadingInt and LeadingFraction consuming
 * digits from the front of the view. Magnitudes are added up unsigned and the sign is applied
 * last, which lets the most negative value through. Whole parts use integer arithmetic; only
 * fractions go through double.
 */
#include "internal/cli/duration.hpp"

#include <cstdint>
#include <string>

namespace probex::cli {
namespace {

constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // one past the largest positive count

std::string InQuotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Zero stands for an unknown unit. Units are case-sensitive, and both Unicode spellings of the
// micro sign are accepted.
std::uint64_t UnitNanos(std::string_view unit) {
  if (unit == "ns") return 1;
  if (unit == "us" || unit == "\u00b5s" || unit == "\u03bcs") return 1'000;
  if (unit == "ms") return 1'000'000;
  if (unit == "s") return 1'000'000'000;
  if (unit == "m") return 60'000'000'000;
  if (unit == "h") return 3'600'000'000'000;
  return 0;
}

/// Leading digits as an integer; false when the value passes 2^63.
bool LeadingInt(std::string_view& s, std::uint64_t* out) {
  std::uint64_t x = 0;
  size_t i = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    // Tested before multiplying, so that x * 10 plus a digit cannot wrap around 64 bits.
    if (x > kLimit / 10) return false;
    x = x * 10 + static_cast<std::uint64_t>(s[i] - '0');
    if (x > kLimit) return false;
  }
  s.remove_prefix(i);
  *out = x;
  return true;
}

/// Leading fraction digits as an integer and its scale; digits beyond precision are dropped.
void LeadingFraction(std::string_view& s, std::uint64_t* value, double* scale) {
  std::uint64_t x = 0;
  double sc = 1;
  bool overflow = false;
  size_t i = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    // Surplus digits are still consumed, so that the caller finds the unit next.
    if (overflow) continue;
    if (x > (kLimit - 1) / 10) {
      overflow = true;
      continue;
    }
    std::uint64_t y = x * 10 + static_cast<std::uint64_t>(s[i] - '0');
    if (y > kLimit) {
      overflow = true;
      continue;
    }
    x = y;
    // The scale grows only with digits that were kept: ".25" gives value 25 and scale 100.
    sc *= 10;
  }
  s.remove_prefix(i);
  *value = x;
  *scale = sc;
}

}  // namespace

errors::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  const std::string_view orig = text;
  auto invalid = [&] { return errors::New("time: invalid duration " + InQuotes(orig)); };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return invalid();

  std::uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || IsDigit(s[0]))) return invalid();
    size_t before = s.size();
    std::uint64_t whole = 0;
    if (!LeadingInt(s, &whole)) return invalid();
    bool pre = before != s.size();
    std::uint64_t fraction = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t at = s.size();
      LeadingFraction(s, &fraction, &scale);
      post = at != s.size();
    }
    // Digits on one side of the point are enough: "2.ms" and ".5ms" pass, ".s" does not.
    if (!pre && !post) return invalid();

    size_t i = 0;
    while (i < s.size() && s[i] != '.' && !IsDigit(s[i])) ++i;
    if (i == 0) return errors::New("time: missing unit in duration " + InQuotes(orig));
    std::string_view unitText = s.substr(0, i);
    s.remove_prefix(i);
    std::uint64_t unit = UnitNanos(unitText);
    if (unit == 0) return errors::New("time: unknown unit " + InQuotes(unitText) + " in duration " + InQuotes(orig));

    // Dividing first avoids an overflowing product: for hours the quotient is 2562047, so
    // "2562048h" is refused.
    if (whole > kLimit / unit) return invalid();
    std::uint64_t v = whole * unit;
    if (fraction > 0) {
      // For "1.5s" this adds 5 * (1e9 / 10) = 500000000, with any part of a nanosecond cut off.
      v += static_cast<std::uint64_t>(static_cast<double>(fraction) * (static_cast<double>(unit) / scale));
      if (v > kLimit) return invalid();
    }
    total += v;
    if (total > kLimit) return invalid();
  }
  if (negative) {
    // -2^63 is representable; two's complement of the magnitude.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(~total + 1));
  }
  // The loop lets exactly 2^63 pass because a minus sign can still use it; without one it does not
  // fit.
  if (total > kLimit - 1) return invalid();
  return std::chrono::nanoseconds(static_cast<std::int64_t>(total));
}

}  // namespace probex::cli

#pragma once

// The token scanner under the text reader: one string, number or literal at a time. The reader
// itself walks the brackets, commas and colons.
//
// Our own rather than nlohmann's parser: the wire contract fixes the error texts ("EOF while
// parsing a string", "invalid number") and the position each is reported at (the bytes read, the
// faulty one included, as line and column), and nlohmann words and places its errors otherwise.
// What is read still lands in nlohmann's values.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/reader.hpp"

namespace korvane::json {

/// One scalar token.
struct Scalar {
  /// Unsigned: an integer without fraction or exponent within u64; Negative: the same below zero
  /// within i64; Float: every other number ("-0", fractions, exponents, integers out of range).
  enum class Kind { Null, True, False, String, Unsigned, Negative, Float } kind = Kind::Null;
  std::string text;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  Value ToValue() const;
};

/// Why a token did not scan, and the offset it is reported at: the bytes read, the faulty one
/// included (the input's length when it ended first).
struct ScanError {
  const char* message = "";
  std::size_t offset = 0;
};

/// True when a scalar token can start with byte `c`.
bool StartsScalar(int c);

/// Scans the token that starts at text[pos] (a byte for which StartsScalar holds); on success
/// `end` is the offset just past it. What follows the token is the caller's to judge ("truex"
/// scans as true), except a digit after a leading zero ("01" is an invalid number).
bool ScanScalar(std::string_view text, std::size_t pos, Scalar& out, std::size_t& end, ScanError& err);

}  // namespace korvane::json

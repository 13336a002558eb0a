#pragma once

// Writing JSON text: compact (no blanks), keys in the value's order, only the double quote, the
// backslash and control characters escaped, floating-point numbers in their shortest form that
// reads back ("1.0" for a whole value), non-finite numbers as null.

#include <string>

#include "json/reader.hpp"

namespace korvane::json {

std::string WriteCompact(const Ordered& value);
std::string WriteCompact(const Value& value);
/// Indented by two blanks per level, "key": value, no line break after the last brace.
std::string WritePretty(const Ordered& value);

/// How FormatFloat lays out the shortest digits that read back (".0" on a whole value).
enum class FloatLayout {
  /// As the writer puts numbers: an exponent from 1e16 up and below 1e-5 ("1e16", "1.25e-7"),
  /// a value that is not finite as null.
  Json,
  /// Digits in place, never an exponent; NaN, inf and -inf by name (error texts).
  Positional,
};

/// The program's one floating-point formatter.
std::string FormatFloat(double v, FloatLayout layout = FloatLayout::Json);

/// A record (or any codec type) as compact text.
template <class T>
std::string ToText(const T& v) {
  return WriteCompact(ToJson(v));
}

}  // namespace korvane::json

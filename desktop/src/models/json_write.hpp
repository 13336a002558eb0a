#pragma once

// Writing JSON text: compact (no blanks), keys in the value's order, only the double quote, the
// backslash and control characters escaped, floating-point numbers in their shortest form that
// reads back ("1.0" for a whole value), non-finite numbers as null.

#include <string>

#include "models/json_read.hpp"

namespace korvane::json {

std::string WriteCompact(const Ordered& value);
std::string WriteCompact(const Value& value);
/// Indented by two blanks per level, "key": value, no line break after the last brace.
std::string WritePretty(const Ordered& value);

/// A floating-point number as the writer puts it.
std::string FormatFloat(double v);

/// A record (or any codec type) as compact text.
template <class T>
std::string ToText(const T& v) {
  return WriteCompact(ToJson(v));
}

}  // namespace korvane::json

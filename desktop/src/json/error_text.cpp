/*
 * Words the "invalid type" and "invalid value" messages and names the value that was found.
 * Describe yields the found part, which a caller passes on with its expected text: `null` and `a
 * string` give "invalid type: null, expected a string".
 */
#include "json/error_text.hpp"

#include <cstdint>

#include "json/writer.hpp"

namespace korvane::json {

std::string InvalidTypeText(const std::string& found, const std::string& expected) {
  return "invalid type: " + found + ", expected " + expected;
}

std::string InvalidValueText(const std::string& found, const std::string& expected) {
  return "invalid value: " + found + ", expected " + expected;
}

std::string FloatFound(double v) { return "floating point `" + DisplayFloat(v) + "`"; }

std::string Describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    // Kept apart from the signed case, since values above the int64 maximum would not survive that
    // conversion.
    case Value::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Value::value_t::number_float: return FloatFound(v.get<double>());
    case Value::value_t::string: return "string " + DebugQuote(v.get_ref<const std::string&>());
    case Value::value_t::array: return "sequence";
    // Objects end up here, as would any type without its own case.
    default: return "map";
  }
}

std::string DisplayFloat(double v) { return FormatFloat(v, FloatLayout::Positional); }

}  // namespace korvane::json

#pragma once

// The texts of reading errors that the text reader and the parsed-value reader share.

#include <string>

#include "json/reader.hpp"

namespace korvane::json {

/// "invalid type: <found>, expected <expected>"
std::string InvalidTypeText(const std::string& found, const std::string& expected);
/// "invalid value: <found>, expected <expected>"
std::string InvalidValueText(const std::string& found, const std::string& expected);
/// "floating point `<v>`"
std::string FloatFound(double v);
/// What a parsed value is called in an error text ("integer `5`", "map").
std::string Describe(const Value& v);

}  // namespace korvane::json

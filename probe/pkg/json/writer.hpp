#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace probex::json {

/// A JSON value whose object keys keep the order they were added in (record field order).
using Value = nlohmann::ordered_json;

enum class Style { Compact, Indented };

/// The one JSON writer of the tool. Objects keep their key order; texts are UTF-8 with "<", ">",
/// "&", U+2028 and U+2029 escaped and invalid bytes written as U+FFFD; reals take the shortest
/// form that reads back the same (exponent only below 1e-6 or from 1e21). Indented output uses
/// two spaces per level. Fails (returns false) only for a real that is not finite.
bool Encode(const Value& value, Style style, std::string* out, std::string* err);

/// Length of the well-formed UTF-8 character at s[i] (shortest form, no surrogates, at most
/// U+10FFFF), or 0: what the writer copies as it is, and what the console shows.
size_t Utf8SequenceLength(std::string_view s, size_t i);

/// Appends `text` as a JSON string literal (quotes included) with the escapes above.
void AppendQuoted(std::string* out, std::string_view text);

/// Appends the shortest round-trip text of a finite real.
void AppendReal(std::string* out, double value);

/// FormatReal's shortest form.
inline constexpr int kShortest = -1;

/// The tool's one real formatter, for JSON and console text alike. kShortest: the shortest text
/// that reads back the same, with an exponent only below 1e-6 or from 1e21 ("1e-7", "1e+21");
/// otherwise `decimals` digits after the point, correctly rounded ("92.5"). Not finite: inf,
/// -inf, nan.
std::string FormatReal(double value, int decimals = kShortest);

/// RFC 3339 text in local time: fraction of up to nine digits without trailing zeros (none when
/// zero), then "Z" for a zero offset or +hh:mm / -hh:mm.
std::string FormatTime(std::chrono::system_clock::time_point when);

// Record helpers: omit-when-empty fields are left out when empty, 0 or without entries.
inline void PutOmitEmpty(Value& obj, const char* key, const std::string& v) {
  if (!v.empty()) obj[key] = v;
}
inline void PutOmitEmpty(Value& obj, const char* key, std::int64_t v) {
  if (v != 0) obj[key] = v;
}
inline void PutOmitEmpty(Value& obj, const char* key, double v) {
  if (v != 0) obj[key] = v;
}

}  // namespace probex::json

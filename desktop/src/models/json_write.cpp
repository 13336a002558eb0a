/*
 * Turns JSON values into text by walking them recursively and appending to one output string.
 * Compact and Pretty each handle objects and arrays in their own layout and hand every other value
 * to WriteScalar, which uses WriteString for texts and FormatFloat for floating-point numbers. No
 * state is kept between calls. The depth of the recursion is the nesting depth of the value.
 */
#include "models/json_write.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace korvane::json {
namespace {

void WriteString(std::string& out, const std::string& s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  // Reading the bytes as unsigned keeps those from 0x80 up out of the control-character test
  // below. They are copied as they are, so the output is valid UTF-8 only if the input was.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xf];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

template <class J>
void WriteScalar(std::string& out, const J& v) {
  switch (v.type()) {
    case J::value_t::null:
      out += "null";
      break;
    case J::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      break;
    case J::value_t::number_integer:
      out += std::to_string(v.template get<std::int64_t>());
      break;
    // Unsigned numbers have their own case because a value above the signed 64-bit maximum would
    // turn negative if read as signed.
    case J::value_t::number_unsigned:
      out += std::to_string(v.template get<std::uint64_t>());
      break;
    case J::value_t::number_float:
      out += FormatFloat(v.template get<double>());
      break;
    case J::value_t::string:
      WriteString(out, v.template get_ref<const std::string&>());
      break;
    // Objects and arrays do not get here, as both callers take them first. What remains are kinds
    // without a JSON text of their own, such as binary values.
    default:
      out += "null";
      break;
  }
}

template <class J>
void Compact(std::string& out, const J& v) {
  if (v.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ',';
      first = false;
      WriteString(out, it.key());
      out += ':';
      Compact(out, it.value());
    }
    out += '}';
  } else if (v.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& item : v) {
      if (!first) out += ',';
      first = false;
      Compact(out, item);
    }
    out += ']';
  } else {
    WriteScalar(out, v);
  }
}

// depth is the level of v itself. The caller has already written the indentation in front of v, so
// this function indents only the children and the closing bracket. An array inside a top-level
// object has its items indented by four blanks and its closing bracket by two.
void Pretty(std::string& out, const Ordered& v, int depth) {
  const std::string inner(2 * (depth + 1), ' ');
  const std::string outer(2 * depth, ' ');
  if (v.is_object() && !v.empty()) {
    out += "{\n";
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ",\n";
      first = false;
      out += inner;
      WriteString(out, it.key());
      out += ": ";
      Pretty(out, it.value(), depth + 1);
    }
    out += "\n" + outer + "}";
  } else if (v.is_array() && !v.empty()) {
    out += "[\n";
    bool first = true;
    for (const auto& item : v) {
      if (!first) out += ",\n";
      first = false;
      out += inner;
      Pretty(out, item, depth + 1);
    }
    out += "\n" + outer + "]";
  } else if (v.is_object()) {
    // Empty containers fall through to these two branches, which keeps their brackets together on
    // one line.
    out += "{}";
  } else if (v.is_array()) {
    out += "[]";
  } else {
    WriteScalar(out, v);
  }
}

}  // namespace

std::string FormatFloat(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  // Without a precision to_chars gives the fewest digits that read back to the same double, at
  // most 24 characters, so the buffer is large enough. It writes no terminating zero, hence the
  // string is built up to res.ptr.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string out;
  if (sci[0] == '-') {
    out = "-";
    sci.erase(0, 1);
  }
  const auto e = sci.find('e');
  const int exp = std::atoi(sci.c_str() + e + 1);
  std::string digits;
  for (std::size_t i = 0; i < e; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  const int n = static_cast<int>(digits.size());
  const int kk = exp + 1;  // position of the decimal point after the first digit
  // The value is digits times ten to the power k, and kk digits stand before the decimal point.
  // 1751.5 arrives as 1.7515e+03: five digits, kk 4 and k -1, so the second branch writes 1751.5.
  const int k = kk - n;
  // Whole numbers of up to 16 digits: 85 has kk 2 and k 0 and becomes 85.0, and 1e15 is filled up
  // with 15 zeros. 1e16 has kk 17 and goes out as 1e16.
  if (k >= 0 && kk <= 16) {
    out += digits + std::string(k, '0') + ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, kk) + "." + digits.substr(kk);
  } else if (kk > -5 && kk <= 0) {
    // Small numbers keep at most four zeros after the point: 0.00001 has kk -4 and is written in
    // full, while 0.000001 has kk -5 and becomes 1e-6.
    out += "0." + std::string(-kk, '0') + digits;
  } else if (n == 1) {
    out += digits + "e" + std::to_string(kk - 1);
  } else {
    out += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(kk - 1);
  }
  return out;
}

std::string WriteCompact(const Ordered& value) {
  std::string out;
  Compact(out, value);
  return out;
}

std::string WriteCompact(const Value& value) {
  std::string out;
  Compact(out, value);
  return out;
}

std::string WritePretty(const Ordered& value) {
  std::string out;
  Pretty(out, value, 0);
  return out;
}

}  // namespace korvane::json

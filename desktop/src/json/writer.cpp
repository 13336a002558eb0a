/*
 * Turns a JSON value into text by appending to one string while recursing through the tree.
 * Compact and Pretty handle the containers and hand leaves to WriteScalar, which passes strings to
 * WriteString and doubles to FormatFloat. Keys come in the value's own iteration order, sorted for
 * Value and as inserted for Ordered. FormatFloat can also be called by itself, with a second
 * layout that has no exponent.
 */
#include "json/writer.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace korvane::json {
namespace {

void WriteString(std::string& out, const std::string& s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  // The unsigned type matters: as negative chars, the bytes of a multi-byte UTF-8 character would
  // count as below 0x20 and be escaped.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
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
    case J::value_t::null: out += "null"; break;
    case J::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; break;
    case J::value_t::number_integer: out += std::to_string(v.template get<std::int64_t>()); break;
    case J::value_t::number_unsigned: out += std::to_string(v.template get<std::uint64_t>()); break;
    case J::value_t::number_float: out += FormatFloat(v.template get<double>()); break;
    case J::value_t::string: WriteString(out, v.template get_ref<const std::string&>()); break;
    // Compact and Pretty keep objects and arrays away from here; what remains, such as nlohmann's
    // binary type, becomes null.
    default: out += "null"; break;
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

void Pretty(std::string& out, const Ordered& v, int depth) {
  const std::string inner(2 * (depth + 1), ' ');
  const std::string outer(2 * depth, ' ');
  // Empty containers fall through to the short forms below, so they get no line break between
  // their brackets.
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
    out += "{}";
  } else if (v.is_array()) {
    out += "[]";
  } else {
    WriteScalar(out, v);
  }
}

}  // namespace

std::string FormatFloat(double v, FloatLayout layout) {
  const bool json = layout == FloatLayout::Json;
  // Has to come before the digits are split: to_chars writes "nan" and "inf" without the exponent
  // that the code below looks for.
  if (std::isnan(v)) return json ? "null" : "NaN";
  if (std::isinf(v)) return json ? "null" : v < 0 ? "-inf" : "inf";
  // Shortest digits that read back, as d.ddde±x; then laid out.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  // Goes by the character and not by v < 0, so negative zero keeps its sign: "-0e+00" ends as
  // "-0.0".
  if (sci[0] == '-') {
    out = "-";
    sci.remove_prefix(1);
  }
  const auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  const int n = static_cast<int>(digits.size());
  std::string_view expText = sci.substr(e + 1);
  // from_chars accepts a minus sign but no plus, so "+02" would fail and leave exp at 0.
  if (expText[0] == '+') expText.remove_prefix(1);
  int exp = 0;
  std::from_chars(expText.data(), expText.data() + expText.size(), exp);
  const int point = exp + 1;  // digits before the decimal point
  // For Json, 0.00001 arrives as "1e-05" with point -4 and becomes "0.", four zeros and "1";
  // 0.000001 has point -5 and gets an exponent. At the upper edge 1e15 has point 16 and is filled
  // with 15 zeros, while 1e16 has point 17.
  if (!json || (point > -5 && point <= 16)) {
    if (point >= n) {
      out += digits + std::string(point - n, '0') + ".0";
    } else if (point > 0) {
      // 123.456 arrives as "1.23456e+02": digits 123456 and point 3, split after 123.
      out += digits.substr(0, point) + "." + digits.substr(point);
    } else {
      out += "0." + std::string(-point, '0') + digits;
    }
  } else {
    out += digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    out += "e" + std::to_string(point - 1);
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

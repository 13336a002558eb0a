/*
 * Turns a JSON value into compact or indented text and formats numbers and times. Encode runs an
 * Encoder over the value tree; strings pass through AppendQuoted, which checks each non-ASCII
 * sequence with Utf8SequenceLength, and reals through FormatReal. The text grows in a private
 * buffer and reaches the caller only when the whole tree could be written.
 */
#include "pkg/json/writer.hpp"

#include <charconv>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

namespace probex::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

class Encoder {
 public:
  Encoder(Style style, std::string* out) : indented_(style == Style::Indented), out_(out) {}

  // Calls itself for each nested value; depth serves the indentation only. The first failure stops
  // all levels and leaves partial text in out_, which Encode drops.
  bool Write(const Value& v, int depth, std::string* err) {
    switch (v.type()) {
      case Value::value_t::null: out_->append("null"); return true;
      case Value::value_t::boolean: out_->append(v.get<bool>() ? "true" : "false"); return true;
      case Value::value_t::number_integer: out_->append(std::to_string(v.get<std::int64_t>())); return true;
      // Kept apart from signed integers so that values above the signed 64-bit maximum print
      // correctly.
      case Value::value_t::number_unsigned: out_->append(std::to_string(v.get<std::uint64_t>())); return true;
      case Value::value_t::number_float: {
        double d = v.get<double>();
        // JSON has no notation for infinity or NaN.
        if (!std::isfinite(d)) {
          *err = "json: unsupported value: " + FormatReal(d);
          return false;
        }
        AppendReal(out_, d);
        return true;
      }
      case Value::value_t::string: AppendQuoted(out_, v.get_ref<const std::string&>()); return true;
      case Value::value_t::array: {
        // Returns early so that an empty array stays [] in the indented style, without a line
        // break inside.
        if (v.empty()) {
          out_->append("[]");
          return true;
        }
        out_->push_back('[');
        bool first = true;
        for (const auto& item : v) {
          if (!first) out_->push_back(',');
          first = false;
          NewLine(depth + 1);
          if (!Write(item, depth + 1, err)) return false;
        }
        NewLine(depth);
        out_->push_back(']');
        return true;
      }
      case Value::value_t::object: {
        if (v.empty()) {
          out_->append("{}");
          return true;
        }
        out_->push_back('{');
        bool first = true;
        for (const auto& [key, item] : v.items()) {
          if (!first) out_->push_back(',');
          first = false;
          NewLine(depth + 1);
          AppendQuoted(out_, key);
          out_->append(indented_ ? ": " : ":");
          if (!Write(item, depth + 1, err)) return false;
        }
        NewLine(depth);
        out_->push_back('}');
        return true;
      }
      case Value::value_t::binary:
      case Value::value_t::discarded: *err = "json: unsupported value"; return false;
    }
    return true;
  }

 private:
  void NewLine(int depth) {
    if (!indented_) return;
    out_->push_back('\n');
    out_->append(static_cast<size_t>(depth) * 2, ' ');
  }

  bool indented_;
  std::string* out_;
};

}  // namespace

// Gives the byte length of the sequence at i, or 0 when it is invalid; i must be below s.size().
// E2 80 A8 starts with 2, becomes 0x80, then 0x2028, and gives 3.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t len;
  uint32_t cp;
  if (c < 0x80) return 1;
  // C0 and C1 could only begin overlong forms and F5 upwards would pass U+10FFFF, so these fall
  // through to 0, as do stray continuation bytes.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else
    return 0;
  // A sequence cut off by the end of the text is invalid; this also keeps the loop below within
  // bounds.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are invalid.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    // For example, E0 80 80 decodes to 0, below 0x800, and ED A0 80 to the surrogate 0xD800.
    return 0;
  }
  return len;
}

bool Encode(const Value& value, Style style, std::string* out, std::string* err) {
  std::string buffer;
  std::string error;
  Encoder encoder(style, &buffer);
  if (!encoder.Write(value, 0, &error)) {
    if (err) *err = error;
    return false;
  }
  *out = std::move(buffer);
  return true;
}

void AppendQuoted(std::string* out, std::string_view s) {
  out->push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out->append("\\\""); break;
        case '\\': out->append("\\\\"); break;
        case '\b': out->append("\\b"); break;
        case '\f': out->append("\\f"); break;
        case '\n': out->append("\\n"); break;
        case '\r': out->append("\\r"); break;
        case '\t': out->append("\\t"); break;
        case '<':
        case '>':
        case '&':
          out->append("\\u00");
          out->push_back(kHex[c >> 4]);
          out->push_back(kHex[c & 0xF]);
          break;
        default:
          if (c < 0x20) {
            out->append("\\u00");
            out->push_back(kHex[c >> 4]);
            out->push_back(kHex[c & 0xF]);
          } else {
            out->push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    size_t len = Utf8SequenceLength(s, i);
    if (len == 0) {
      out->append("\\ufffd");
      // Skips one byte only, so each bad byte gets its own replacement and a valid character right
      // after it is kept.
      ++i;
      continue;
    }
    // U+2028 and U+2029 (E2 80 A8/A9) end lines in JavaScript.
    if (len == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      out->append(static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
    } else {
      out->append(s.substr(i, len));
    }
    i += len;
  }
  out->push_back('"');
}

void AppendReal(std::string* out, double value) { out->append(FormatReal(value)); }

std::string FormatReal(double value, int decimals) {
  char buf[400];  // room for DBL_MAX written out with a few decimals
  if (decimals != kShortest) {
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
  }
  double magnitude = std::fabs(value);
  // Plain digits from 1e-6 up to, but not including, 1e21. Zero is excluded because it would
  // otherwise count as tiny and print with an exponent.
  bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  auto res = std::to_chars(buf, buf + sizeof buf, value,
                           exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buf, res.ptr);
  if (exponent) {
    // Negative exponents lose their leading zero: 1e-07 reads 1e-7.
    size_t n = text.size();
    // The length test protects short texts such as "inf", which also come through here for
    // Encoder's error message. 1e-10 stays as it is, since its exponent has no leading zero.
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') text.erase(n - 2, 1);
  }
  return text;
}

std::string FormatTime(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto since = when.time_since_epoch();
  // Rounds down, not towards zero, so the fraction is never negative: half a second before the
  // epoch gives -1 s and 500000000 ns.
  auto secs = floor<seconds>(since);
  auto nanos = duration_cast<nanoseconds>(since - secs).count();
  std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  localtime_r(&t, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (nanos != 0) {
    // Padding to nine digits keeps the leading zeros: 5000000 ns becomes 005000000, then 005 once
    // the trailing zeros go.
    std::string frac = fmt::format("{:09}", nanos);
    frac.erase(frac.find_last_not_of('0') + 1);
    out += '.';
    out += frac;
  }
  long offset = tm.tm_gmtoff;
  if (offset == 0) {
    out += 'Z';
  } else {
    char sign = offset < 0 ? '-' : '+';
    long abs = offset < 0 ? -offset : offset;
    // The sign is split off first, so the divisions work on a positive number: 19800 s gives
    // +05:30.
    out += fmt::format("{}{:02}:{:02}", sign, abs / 3600, (abs / 60) % 60);
  }
  return out;
}

}  // namespace probex::json

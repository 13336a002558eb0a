/*
 * Scans one JSON scalar at a given offset and stores it as a typed token. ScanScalar sets up a
 * Scan object, whose Token picks a routine by the first byte; the routines advance a shared
 * cursor, p_, and on success fill the output token. Strings are decoded to UTF-8 with their
 * escapes resolved, and numbers are first checked against the JSON grammar and then converted with
 * from_chars. On failure a message and a byte offset go to the error object, and neither the
 * cursor nor the token should be used.
 */
#include "json/token_scanner.hpp"

#include <charconv>
#include <system_error>

namespace korvane::json {
namespace {

constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofString = "EOF while parsing a string";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a code point up to 0x10FFFF that is no surrogate, which UnicodeEscape ensures. The
// thresholds choose the shortest encoding: 0xE9 is below 0x800 and becomes the two bytes C3 A9.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// True when a well-formed number that from_chars finds out of range is at least 1: it overflowed
// rather than underflowed to zero.
bool AtLeastOne(std::string_view number) {
  std::size_t k = number[0] == '-' ? 1 : 0;
  std::int64_t whole = 0;   // digits before the point
  std::int64_t index = 0;   // digits seen
  std::int64_t first = -1;  // index of the first significant digit
  bool fraction = false;
  for (; k < number.size() && (IsDigit(number[k]) || number[k] == '.'); ++k) {
    if (number[k] == '.') {
      fraction = true;
      continue;
    }
    // Zeros count as digits in `whole` and `index` but cannot set `first`. For 0.05 this gives
    // whole 1 and first 2.
    if (!fraction) ++whole;
    if (first < 0 && number[k] != '0') first = index;
    ++index;
  }
  std::int64_t exp = 0;
  if (k < number.size()) {  // past 'e' or 'E' and its sign
    const bool negative = number[++k] == '-';
    if (number[k] == '+' || number[k] == '-') ++k;
    for (; k < number.size(); ++k) {
      // Stops adding digits once the exponent is huge, so a very long one cannot overflow; its
      // sign and rough size are enough for the answer.
      if (exp < 1'000'000'000) exp = exp * 10 + (number[k] - '0');
    }
    if (negative) exp = -exp;
  }
  // whole - first - 1 is the power of ten of the first significant digit, and the exponent shifts
  // it. 1e999 gives 1 - 0 - 1 + 999 = 998, an overflow; 1e-999 gives -999, an underflow.
  return whole - first - 1 + exp >= 0;
}

class Scan {
 public:
  Scan(std::string_view s, std::size_t pos, Scalar& out, ScanError& err) : s_(s), p_(pos), out_(out), err_(err) {}

  // Reads s_[p_] without a bounds check and sends unlisted bytes to Number, so the position must
  // hold a byte that StartsScalar accepts.
  bool Token() {
    switch (s_[p_]) {
      case '"': return String();
      case 't': return Literal("true", Scalar::Kind::True);
      case 'f': return Literal("false", Scalar::Kind::False);
      case 'n': return Literal("null", Scalar::Kind::Null);
      default: return Number();
    }
  }

  std::size_t end() const { return p_; }

 private:
  // The error keeps the bare pointer, so `message` has to be a string literal or live as long.
  bool Fail(const char* message, std::size_t offset) {
    err_ = ScanError{message, offset};
    return false;
  }
  // The input ended inside the token.
  bool Eof(const char* message) { return Fail(message, s_.size()); }
  bool AtEnd() const { return p_ >= s_.size(); }

  bool Literal(std::string_view word, Scalar::Kind kind) {
    // Starts at 1 because Token has already matched the first letter. An input that ends early is
    // an EOF error; a wrong letter is reported with that letter included.
    for (std::size_t k = 1; k < word.size(); ++k) {
      if (p_ + k >= s_.size()) return Eof(kEofValue);
      if (s_[p_ + k] != word[k]) return Fail("expected ident", p_ + k + 1);
    }
    p_ += word.size();
    out_.kind = kind;
    return true;
  }

  // One or more digits; the first must be there.
  bool Digits() {
    if (AtEnd()) return Eof(kEofValue);
    if (!IsDigit(s_[p_])) return Fail("invalid number", p_ + 1);
    while (!AtEnd() && IsDigit(s_[p_])) ++p_;
    return true;
  }

  // Checks the grammar before converting, since from_chars would accept forms that JSON forbids,
  // such as `01` or `1.`. The token then gets the narrowest fitting kind: unsigned, negative, or
  // else float.
  bool Number() {
    const std::size_t start = p_;
    const bool negative = s_[p_] == '-';
    if (negative) ++p_;
    if (AtEnd()) return Eof(kEofValue);
    const bool zero = s_[p_] == '0';
    if (zero) {
      ++p_;
      // A leading zero may not be followed by more digits.
      if (!AtEnd() && IsDigit(s_[p_])) return Fail("invalid number", p_ + 1);
    } else if (!Digits()) {
      return false;
    }
    bool integral = true;
    if (!AtEnd() && s_[p_] == '.') {
      integral = false;
      ++p_;
      if (!Digits()) return false;
    }
    if (!AtEnd() && (s_[p_] == 'e' || s_[p_] == 'E')) {
      integral = false;
      ++p_;
      if (!AtEnd() && (s_[p_] == '+' || s_[p_] == '-')) ++p_;
      if (!Digits()) return false;
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + p_;
    // An integer too big for u64 fails this conversion and falls through to the float branch, so
    // 18446744073709551616 becomes a double instead of an error.
    if (integral && !negative && std::from_chars(first, last, out_.u).ec == std::errc()) {
      out_.kind = Scalar::Kind::Unsigned;
      return true;
    }
    // "-0" has no integer of its own: it is the float minus zero.
    if (integral && negative && !zero && std::from_chars(first, last, out_.i).ec == std::errc()) {
      out_.kind = Scalar::Kind::Negative;
      return true;
    }
    out_.kind = Scalar::Kind::Float;
    const auto res = std::from_chars(first, last, out_.f);
    // from_chars reports overflow and underflow alike and leaves the result unset. Overflow is an
    // error, while a number too small to represent becomes zero with its sign kept, so -1e-999
    // reads as -0.0.
    if (res.ec == std::errc::result_out_of_range) {
      if (AtLeastOne(std::string_view(first, p_ - start))) return Fail("number out of range", p_);
      out_.f = negative ? -0.0 : 0.0;
    }
    return true;
  }

  // Four hex digits after "\u"; fewer than four bytes left is the end of input.
  bool Hex4(std::uint32_t& cp) {
    if (s_.size() - p_ < 4) return Eof(kEofString);
    cp = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = HexValue(s_[p_++]);
      if (h < 0) return Fail("invalid escape", p_);
      cp = cp << 4 | static_cast<std::uint32_t>(h);
    }
    return true;
  }

  bool UnicodeEscape(std::string& text) {
    std::uint32_t cp = 0;
    if (!Hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return Fail("lone leading surrogate in hex escape", p_);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      for (char want : {'\\', 'u'}) {
        if (AtEnd()) return Eof(kEofString);
        if (s_[p_++] != want) return Fail("unexpected end of hex escape", p_);
      }
      std::uint32_t low = 0;
      if (!Hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return Fail("lone leading surrogate in hex escape", p_);
      // Each half carries ten bits. For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600, which AppendUtf8 writes as four bytes.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(text, cp);
    return true;
  }

  bool Escape(std::string& text) {
    if (AtEnd()) return Eof(kEofString);
    const char c = s_[p_++];
    switch (c) {
      case '"':
      case '\\':
      case '/': text += c; return true;
      case 'b': text += '\b'; return true;
      case 'f': text += '\f'; return true;
      case 'n': text += '\n'; return true;
      case 'r': text += '\r'; return true;
      case 't': text += '\t'; return true;
      case 'u': return UnicodeEscape(text);
      default: return Fail("invalid escape", p_);
    }
  }

  // A multi-byte UTF-8 sequence whose lead byte was just read: no overlong forms, no surrogates,
  // nothing past U+10FFFF.
  bool Utf8Tail(unsigned char lead, std::string& text) {
    // Only the second byte has a narrowed range. After E0 or F0 a higher floor rules out overlong
    // forms; after ED a lower ceiling rules out surrogates, and after F4 code points that are too
    // large.
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    int tail = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      tail = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      tail = 2;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      tail = 3;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      return Fail("invalid unicode code point", p_);
    }
    const std::size_t start = p_ - 1;
    // The step expression restores the full continuation range, so the narrowed limits apply to
    // the first tail byte alone.
    for (int k = 0; k < tail; ++k, lo = 0x80, hi = 0xBF) {
      if (AtEnd()) return Eof(kEofString);
      const auto b = static_cast<unsigned char>(s_[p_++]);
      if (b < lo || b > hi) return Fail("invalid unicode code point", p_);
    }
    // `start` is the lead byte, so the checked sequence is copied over whole and unchanged.
    text.append(s_.substr(start, p_ - start));
    return true;
  }

  bool String() {
    ++p_;
    // Collected locally and moved into the token after the closing quote, so a failed string
    // leaves the token's text as it was.
    std::string text;
    for (;;) {
      if (AtEnd()) return Eof(kEofString);
      // Unsigned, because with a signed char the bytes from 0x80 up would be negative and be taken
      // for control characters.
      const auto c = static_cast<unsigned char>(s_[p_++]);
      if (c == '"') break;
      if (c == '\\') {
        if (!Escape(text)) return false;
      } else if (c < 0x20) {
        return Fail("control character (\\u0000-\\u001F) found while parsing a string", p_);
      } else if (c < 0x80) {
        text += static_cast<char>(c);
      } else if (!Utf8Tail(c, text)) {
        return false;
      }
    }
    out_.kind = Scalar::Kind::String;
    out_.text = std::move(text);
    return true;
  }

  std::string_view s_;
  std::size_t p_;
  Scalar& out_;
  ScanError& err_;
};

}  // namespace

// The kind decides which member is read; the others may hold nothing meaningful. Unsigned,
// negative and float stay distinct number types in the value, which later type checks depend on.
Value Scalar::ToValue() const {
  switch (kind) {
    case Kind::Null: return nullptr;
    case Kind::True: return true;
    case Kind::False: return false;
    case Kind::String: return text;
    case Kind::Unsigned: return u;
    case Kind::Negative: return i;
    case Kind::Float: return f;
  }
  return nullptr;
}

// Takes an int so that the reader's -1 for the end of input can be passed and yields false. A
// letter only makes a literal possible: `x` is refused here, `tru` during the scan.
bool StartsScalar(int c) { return c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n'; }

// `end` is written only on success, so a caller that copies it into its own cursor must check the
// result first.
bool ScanScalar(std::string_view text, std::size_t pos, Scalar& out, std::size_t& end, ScanError& err) {
  Scan scan(text, pos, out, err);
  if (!scan.Token()) return false;
  end = scan.end();
  return true;
}

}  // namespace korvane::json

/*
 * Reads JSON text in a single forward pass, pulling out what the caller asks for without building
 * a tree first. One cursor, pos_, is shared by all reads: Peek skips whitespace and shows the next
 * byte, the scanner consumes whole scalars, and the container methods step over brackets, commas
 * and colons. A container is opened with BeginStruct or BeginSeq, walked with NextKey and
 * BeginValue or with NextElement, and closed by the matching End call; FinishText then checks that
 * nothing but whitespace is left. A false return means that ErrAt has recorded the error and its
 * position. The cursor is not rewound, so the caller has to stop there.
 */
#include "json/reader.hpp"

#include <algorithm>

#include "json/error_text.hpp"
#include "json/token_scanner.hpp"

namespace korvane::json {
namespace {

// Enter fails when its countdown from this value reaches zero, so 127 nested containers pass and
// the 128th does not. This also bounds the recursion of ReadAny.
constexpr int kDepthLimit = 128;

std::string Int(std::int64_t v) { return std::to_string(v); }
std::string Uint(std::uint64_t v) { return std::to_string(v); }

class TextRd final : public Reader {
 public:
  // Keeps a view, not a copy: the text must outlive the reader.
  explicit TextRd(std::string_view text) : s_(text) {}

  bool ReadString(std::string& out) override {
    int c = Peek();
    if (c < 0) return PeekErr("EOF while parsing a value");
    if (c != '"') return InvalidType("a string");
    Scalar sc;
    if (!Scan(sc)) return false;
    out = std::move(sc.text);
    return true;
  }

  bool ReadBool(bool& out) override {
    int c = Peek();
    if (c < 0) return PeekErr("EOF while parsing a value");
    if (c != 't' && c != 'f') return InvalidType("a boolean");
    Scalar sc;
    if (!Scan(sc)) return false;
    out = sc.kind == Scalar::Kind::True;
    return true;
  }

  // The scanner has already sorted the number by kind, so only the range is left to check. An
  // integer outside it is an invalid value; a fraction, an exponent, `-0` or an integer too big
  // for 64 bits arrives as a float and is an invalid type.
  bool ReadSigned(std::int64_t& out, std::int64_t min, std::int64_t max, const char* type) override {
    Scalar sc;
    if (!Number(sc, type)) return false;
    switch (sc.kind) {
      case Scalar::Kind::Unsigned:
        // Compared as unsigned, because a token above the int64 range would turn negative if cast
        // first. The cast of `max` relies on it not being negative. For an i32, 2147483648 is one
        // too many and fails here.
        if (sc.u > static_cast<std::uint64_t>(max)) return Err(InvalidValueText("integer `" + Uint(sc.u) + "`", type));
        out = static_cast<std::int64_t>(sc.u);
        return true;
      case Scalar::Kind::Negative:
        if (sc.i < min) return Err(InvalidValueText("integer `" + Int(sc.i) + "`", type));
        out = sc.i;
        return true;
      default: return Err(InvalidTypeText(FloatFound(sc.f), type));
    }
  }

  bool ReadUnsigned(std::uint64_t& out, std::uint64_t max, const char* type) override {
    Scalar sc;
    if (!Number(sc, type)) return false;
    switch (sc.kind) {
      case Scalar::Kind::Unsigned:
        if (sc.u > max) return Err(InvalidValueText("integer `" + Uint(sc.u) + "`", type));
        out = sc.u;
        return true;
      // This kind is below zero by definition, so no range test is needed: `-1` is an invalid
      // value, not a wrong type.
      case Scalar::Kind::Negative: return Err(InvalidValueText("integer `" + Int(sc.i) + "`", type));
      default: return Err(InvalidTypeText(FloatFound(sc.f), type));
    }
  }

  bool ReadF64(double& out) override {
    Scalar sc;
    if (!Number(sc, "f64")) return false;
    // Integer tokens are accepted too; those beyond 2^53 may be rounded to the nearest double.
    out = sc.kind == Scalar::Kind::Unsigned   ? static_cast<double>(sc.u)
          : sc.kind == Scalar::Kind::Negative ? static_cast<double>(sc.i)
                                              : sc.f;
    return true;
  }

  // Builds a whole value, calling itself for each element or member. `out` is assigned only once
  // the value is complete, so a failure leaves it untouched.
  bool ReadAny(Value& out) override {
    int c = Peek();
    if (c < 0) return PeekErr("EOF while parsing a value");
    if (c == '[') {
      if (!Enter()) return false;
      Value arr = Value::array();
      for (;;) {
        bool has = false;
        if (!NextElement(has)) return false;
        if (!has) break;
        Value item;
        if (!ReadAny(item)) return false;
        arr.push_back(std::move(item));
      }
      if (!EndSeq()) return false;
      out = std::move(arr);
      return true;
    }
    if (c == '{') {
      if (!Enter()) return false;
      Value obj = Value::object();
      for (;;) {
        std::string key;
        bool has = false;
        if (!NextKey(key, has)) return false;
        if (!has) break;
        Value item;
        if (!BeginValue() || !ReadAny(item)) return false;
        obj[key] = std::move(item);  // a repeated key keeps its last value
      }
      if (!EndMap()) return false;
      out = std::move(obj);
      return true;
    }
    if (!StartsScalar(c)) return PeekErr("expected value");
    Scalar sc;
    if (!Scan(sc)) return false;
    out = sc.ToValue();
    return true;
  }

  // The return value says whether reading may go on; whether there was a null is in `isNull`.
  // Another value, or the end of input, counts as "not null" and stays unread for the next call to
  // judge, but a broken literal such as `nul` fails here.
  bool TakeNull(bool& isNull) override {
    isNull = false;
    if (Peek() != 'n') return true;
    Scalar sc;
    if (!Scan(sc)) return false;
    isNull = true;
    return true;
  }

  // A record may be written as an object or as an array of its fields. `form` tells the caller
  // which walk to use next; the opening bracket is consumed here.
  bool BeginStruct(const std::string& expected, Form& form) override {
    int c = Peek();
    if (c < 0) return PeekErr("EOF while parsing a value");
    if (c == '[' || c == '{') {
      form = c == '[' ? Form::Seq : Form::Map;
      return Enter();
    }
    return InvalidType(expected);
  }

  bool BeginSeq() override {
    int c = Peek();
    if (c < 0) return PeekErr("EOF while parsing a value");
    if (c != '[') return InvalidType("a sequence");
    return Enter();
  }

  // Leaves a closing brace unread for EndMap and reports it through `has`. Otherwise it steps over
  // the comma due between members and reads the key, but not the colon, which belongs to
  // BeginValue.
  bool NextKey(std::string& key, bool& has) override {
    int c = Peek();
    if (c == '}') {
      has = false;
      return true;
    }
    // A comma counts as a separator only after a first member. In `{,` it falls through to the key
    // check and fails as "key must be a string".
    if (c == ',' && !first_.back()) {
      ++pos_;
      c = Peek();
    } else if (c >= 0) {
      if (!first_.back()) return PeekErr("expected `,` or `}`");
      first_.back() = false;
    } else {
      return PeekErr("EOF while parsing an object");
    }
    if (c == '"') {
      Scalar sc;
      if (!Scan(sc)) return false;
      key = std::move(sc.text);
      has = true;
      return true;
    }
    // Reached only after a comma was consumed: `{"a":1,}` fails at column 8, on the brace.
    if (c == '}') return PeekErr("trailing comma");
    if (c < 0) return PeekErr("EOF while parsing a value");
    return PeekErr("key must be a string");
  }

  bool BeginValue() override {
    int c = Peek();
    if (c == ':') {
      ++pos_;
      return true;
    }
    return PeekErr(c < 0 ? "EOF while parsing an object" : "expected `:`");
  }

  // Consumes the colon and the value after it. The value is read in full and dropped, so a syntax
  // error or too deep nesting inside an unknown field still fails the input.
  bool SkipValue() override {
    Value ignored;
    return BeginValue() && ReadAny(ignored);
  }

  // Same protocol as NextKey: the closing bracket stays for EndSeq, and the element itself is left
  // for the caller to read.
  bool NextElement(bool& has) override {
    int c = Peek();
    if (c == ']') {
      has = false;
      return true;
    }
    if (c == ',' && !first_.back()) {
      ++pos_;
      c = Peek();
    } else if (c >= 0) {
      if (!first_.back()) return PeekErr("expected `,` or `]`");
      first_.back() = false;
    } else {
      return PeekErr("EOF while parsing a list");
    }
    if (c == ']') return PeekErr("trailing comma");
    if (c < 0) return PeekErr("EOF while parsing a value");
    has = true;
    return true;
  }

  bool EndMap() override {
    int c = Peek();
    if (c == '}') {
      ++pos_;
      return Leave();
    }
    if (c == ',') return PeekErr("trailing comma");
    return PeekErr(c < 0 ? "EOF while parsing an object" : "trailing characters");
  }

  bool EndStructSeq() override { return EndSeq(); }

  bool EndSeq() override {
    int c = Peek();
    if (c == ']') {
      ++pos_;
      return Leave();
    }
    // A caller that wants a fixed number of elements may arrive here with more to come. In
    // `[1,"x",null,4]` the comma is byte 12 and the error names the `4` at column 13.
    if (c == ',') {
      ++pos_;
      return PeekErr(Peek() == ']' ? "trailing comma" : "trailing characters");
    }
    return PeekErr(c < 0 ? "EOF while parsing a list" : "trailing characters");
  }

  bool FailStruct(std::string message) override {
    // The container's end is still consumed before the error takes its position.
    int c = Peek();
    // Steps over the bracket without Leave, as reading ends here. `{"b":"x"}` thus reports its
    // missing field at column 9, the brace included.
    if (c == '}' || c == ']') ++pos_;
    return Err(std::move(message));
  }

  bool Finish() { return Peek() < 0 || PeekErr("trailing characters"); }

 private:
  // Moves the cursor past whitespace for good, so positions reported afterwards include it. The
  // byte is widened as unsigned: 0xEF must not come out negative and pass for the -1 that marks
  // the end.
  int Peek() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
    return pos_ < s_.size() ? static_cast<unsigned char>(s_[pos_]) : -1;
  }

  bool ErrAt(std::string message, std::size_t offset) {
    std::size_t line = 1, column = 0;
    for (std::size_t k = 0; k < offset; ++k) {
      if (s_[k] == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    error_ = JsonError{std::move(message), line, column};
    return false;
  }
  // At the bytes consumed so far.
  bool Err(std::string message) { return ErrAt(std::move(message), pos_); }
  // At the byte looked at, included.
  bool PeekErr(std::string message) { return ErrAt(std::move(message), std::min(pos_ + 1, s_.size())); }

  bool Enter() {
    if (--remainingDepth_ == 0) return PeekErr("recursion limit exceeded");
    ++pos_;
    first_.push_back(true);
    return true;
  }
  bool Leave() {
    ++remainingDepth_;
    first_.pop_back();
    return true;
  }

  // A number where `type` is wanted; anything else is the wrong type.
  bool Number(Scalar& sc, const char* type) {
    int c = Peek();
    if (c < 0) return PeekErr("EOF while parsing a value");
    if (c != '-' && !(c >= '0' && c <= '9')) return InvalidType(type);
    return Scan(sc);
  }

  // The value ahead is not what `expected` names: describe it (reading a scalar whole).
  bool InvalidType(const std::string& expected) {
    // A container is described by its bracket and not consumed, so the position is just before it.
    // A scalar is scanned first, which puts the position after it and lets a malformed one report
    // its own fault: `{"a":tru}` gives "expected ident", not a type error.
    int c = Peek();
    if (c == '[') return Err(InvalidTypeText("sequence", expected));
    if (c == '{') return Err(InvalidTypeText("map", expected));
    if (!StartsScalar(c)) return PeekErr("expected value");
    Scalar sc;
    if (!Scan(sc)) return false;
    return Err(InvalidTypeText(Describe(sc.ToValue()), expected));
  }

  // One string, number or literal; its errors take their position from the scanner.
  bool Scan(Scalar& sc) {
    std::size_t end = 0;
    ScanError err;
    if (!ScanScalar(s_, pos_, sc, end, err)) return ErrAt(err.message, err.offset);
    pos_ = end;
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  int remainingDepth_ = kDepthLimit;
  std::vector<bool> first_;  // per open container: no element read yet
};

}  // namespace

std::unique_ptr<Reader> TextReader(std::string_view text) { return std::make_unique<TextRd>(text); }

// The cast is unchecked, so `r` must come from TextReader. Call it after the value has been read;
// `err` is written only on failure.
bool FinishText(Reader& r, JsonError* err) {
  auto& text = static_cast<TextRd&>(r);
  if (text.Finish()) return true;
  *err = text.error();
  return false;
}

Result<Value> ParseText(std::string_view text) { return FromText<Value>(text); }

}  // namespace korvane::json

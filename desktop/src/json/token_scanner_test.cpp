/*
 * Holds the JSON text reader to exact outcomes, written as strings so that one table row can state
 * a value, an error text or a position. Texts take one of two paths: ParseText into a generic
 * value, which is then written out again as compact text, or FromText into a record with one field
 * per number kind. Since values come back through WriteCompact, a change in the writer's float
 * layout or key order shows up here as well. The tables share no state, so their rows may stand in
 * any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace korvane::json {
namespace {

using namespace std::string_view_literals;

// The scanner under the text reader, seen through ParseText: the value read (as compact JSON)
// or the error text.
std::string Parsed(std::string_view text) {
  // The text is read into a generic value, which keeps the last of two equal keys and gives its
  // keys back sorted: {"b":1,"a":2} would come out with "a" first.
  auto r = ParseText(text);
  // The "ok " in front keeps a value apart from an error text. Description() adds the position to
  // the message, so a row checks where the reader stopped as well as why; ReadAs below compares
  // the bare message instead.
  return r ? "ok " + WriteCompact(r.value()) : r.error().json()->Description();
}

// Expectations recorded from the earlier reader, which drove nlohmann's lexer, over the same
// inputs: every text and position is as it was.
TEST(JsonScan, CorpusReadsAsBefore) {
  const std::pair<std::string_view, const char*> cases[] = {
      // Numbers: forms, integer ranges (u64, then i64, then double) and double range.
      {"0", "ok 0"},
      {"-0", "ok -0.0"},
      {"00", "invalid number at line 1 column 2"},
      {"-00", "invalid number at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"0.0", "ok 0.0"},
      {"-0.0", "ok -0.0"},
      {"0.5", "ok 0.5"},
      {"-0.5e-3", "ok -0.0005"},
      {".5", "expected value at line 1 column 1"},
      {"-.5", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1e-", "EOF while parsing a value at line 1 column 3"},
      {"1E5", "ok 100000.0"},
      {"1e+5", "ok 100000.0"},
      {"1e-5", "ok 0.00001"},
      {"1.5e3", "ok 1500.0"},
      {"-1.5E-3", "ok -0.0015"},
      {"+1", "expected value at line 1 column 1"},
      {"--1", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1x", "trailing characters at line 1 column 2"},
      {"0x10", "trailing characters at line 1 column 2"},
      {"1.5.5", "trailing characters at line 1 column 4"},
      {"1e5e5", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[-]", "invalid number at line 1 column 3"},
      {"[1e]", "invalid number at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[0 1]", "expected `,` or `]` at line 1 column 4"},
      {"[-0,0,-0.0,0.0]", "ok [-0.0,0,-0.0,0.0]"},
      {"9007199254740993", "ok 9007199254740993"},
      {"18446744073709551615", "ok 18446744073709551615"},
      {"18446744073709551616", "ok 1.8446744073709552e19"},
      {"99999999999999999999999", "ok 1e23"},
      {"-9223372036854775808", "ok -9223372036854775808"},
      {"-9223372036854775809", "ok -9.223372036854776e18"},
      {"9223372036854775807", "ok 9223372036854775807"},
      {"9223372036854775808", "ok 9223372036854775808"},
      {"123456789012345678901234567890", "ok 1.2345678901234568e29"},
      {"1e21", "ok 1e21"},
      {"1e-7", "ok 1e-7"},
      {"0.1", "ok 0.1"},
      {"0.30000000000000004", "ok 0.30000000000000004"},
      {"1e308", "ok 1e308"},
      {"1.7976931348623157e308", "ok 1.7976931348623157e308"},
      {"1.7976931348623159e308", "number out of range at line 1 column 22"},
      {"1e309", "number out of range at line 1 column 5"},
      {"-1e309", "number out of range at line 1 column 6"},
      {"[1e999]", "number out of range at line 1 column 6"},
      {"5e-324", "ok 5e-324"},
      {"1e-324", "ok 0.0"},
      {"2.4703282292062328e-324", "ok 5e-324"},
      {"1e-400", "ok 0.0"},
      {"-1e-400", "ok -0.0"},
      {"0e99999", "ok 0.0"},
      {"0.000e-99999", "ok 0.0"},
      {"1e99999999999999999999", "number out of range at line 1 column 22"},
      {"1e-99999999999999999999", "ok 0.0"},
      {"100000000000000000000000000000000000000000e-50", "ok 1e-9"},
      {"0.0000000000000000000000000000000000000000001e330", "ok 1e287"},
      // Literals.
      {"true", "ok true"},
      {"false", "ok false"},
      {"null", "ok null"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"tr", "EOF while parsing a value at line 1 column 2"},
      {"t", "EOF while parsing a value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulll", "trailing characters at line 1 column 5"},
      {"truex", "trailing characters at line 1 column 5"},
      {"trUe", "expected ident at line 1 column 3"},
      {"fals", "EOF while parsing a value at line 1 column 4"},
      {"nan", "expected ident at line 1 column 2"},
      {"NaN", "expected value at line 1 column 1"},
      {"Infinity", "expected value at line 1 column 1"},
      {"-Infinity", "invalid number at line 1 column 2"},
      {"TRUE", "expected value at line 1 column 1"},
      // Strings and escapes.
      {R"("")", R"(ok "")"},
      {R"("abc")", R"(ok "abc")"},
      {R"("a)", "EOF while parsing a string at line 1 column 2"},
      {R"("\)", "EOF while parsing a string at line 1 column 2"},
      {R"("\")", "EOF while parsing a string at line 1 column 3"},
      {R"("\"")", R"(ok "\"")"},
      {R"("\\")", R"(ok "\\")"},
      {R"("\/")", R"(ok "/")"},
      {R"("\b\f\n\r\t")", R"(ok "\b\f\n\r\t")"},
      {R"("\a")", "invalid escape at line 1 column 3"},
      {R"("\'")", "invalid escape at line 1 column 3"},
      {R"("\0")", "invalid escape at line 1 column 3"},
      {R"("\U0041")", "invalid escape at line 1 column 3"},
      {R"("\u0041")", R"(ok "A")"},
      {R"("\u00e9\u00E9")", "ok \"\303\251\303\251\""},
      {R"("\u4e2d")", "ok \"\344\270\255\""},
      {R"("\uFFFF")", "ok \"\357\277\277\""},
      {R"("\u0000")", R"(ok "\u0000")"},
      // Surrogate pairs.
      {R"("\uD83D\uDE00")", "ok \"\360\237\230\200\""},
      {R"("\ud83d\ude00")", "ok \"\360\237\230\200\""},
      {R"("\uDBFF\uDFFF")", "ok \"\364\217\277\277\""},
      {R"("\uD800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\uD800x")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\uD800\)", "EOF while parsing a string at line 1 column 8"},
      {R"("\uD800\")", "unexpected end of hex escape at line 1 column 9"},
      {R"("\uD800\n")", "unexpected end of hex escape at line 1 column 9"},
      {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\uD800\uD800")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\uD800\u12")", "EOF while parsing a string at line 1 column 12"},
      {R"("\uD800\u12G4")", "invalid escape at line 1 column 12"},
      {R"("\uD800\u)", "EOF while parsing a string at line 1 column 9"},
      {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\uDFFF\uD800")", "lone leading surrogate in hex escape at line 1 column 7"},
      // Four hex digits: fewer than four bytes left is the end of the input.
      {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
      {R"("\u12"})", "invalid escape at line 1 column 6"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {R"("\uGGGG")", "invalid escape at line 1 column 4"},
      {R"("\u)", "EOF while parsing a string at line 1 column 3"},
      {R"("\u1)", "EOF while parsing a string at line 1 column 4"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {R"("\u123)", "EOF while parsing a string at line 1 column 6"},
      {R"("\u1234)", "EOF while parsing a string at line 1 column 7"},
      // Control characters must be escaped; DEL need not.
      {"\"\001\"", R"(control character (\u0000-\u001F) found while parsing a string at line 1 column 2)"},
      {"\"\037\"", R"(control character (\u0000-\u001F) found while parsing a string at line 1 column 2)"},
      {"\"\000\""sv, R"(control character (\u0000-\u001F) found while parsing a string at line 1 column 2)"},
      {"\"a\nb\"", R"(control character (\u0000-\u001F) found while parsing a string at line 2 column 0)"},
      {"\"a\tb\"", R"(control character (\u0000-\u001F) found while parsing a string at line 1 column 3)"},
      // UTF-8: overlong forms, surrogates and code points past U+10FFFF are refused.
      {"\"\177\"", "ok \"\177\""},
      {"\"\302\200\337\277\"", "ok \"\302\200\337\277\""},
      {"\"\340\240\200\355\237\277\356\200\200\357\277\277\"",
       "ok \"\340\240\200\355\237\277\356\200\200\357\277\277\""},
      {"\"\360\220\200\200\364\217\277\277\"", "ok \"\360\220\200\200\364\217\277\277\""},
      {"\"\200\"", "invalid unicode code point at line 1 column 2"},
      {"\"\277\"", "invalid unicode code point at line 1 column 2"},
      {"\"\300\200\"", "invalid unicode code point at line 1 column 2"},
      {"\"\301\277\"", "invalid unicode code point at line 1 column 2"},
      {"\"\302", "EOF while parsing a string at line 1 column 2"},
      {"\"\302A\"", "invalid unicode code point at line 1 column 3"},
      {"\"\302\"", "invalid unicode code point at line 1 column 3"},
      {"\"\340\200\200\"", "invalid unicode code point at line 1 column 3"},
      {"\"\340\237\277\"", "invalid unicode code point at line 1 column 3"},
      {"\"\355\240\200\"", "invalid unicode code point at line 1 column 3"},
      {"\"\344\270", "EOF while parsing a string at line 1 column 3"},
      {"\"\344\270\"", "invalid unicode code point at line 1 column 4"},
      {"\"\360\200\200\200\"", "invalid unicode code point at line 1 column 3"},
      {"\"\360\217\277\277\"", "invalid unicode code point at line 1 column 3"},
      {"\"\364\220\200\200\"", "invalid unicode code point at line 1 column 3"},
      {"\"\365\200\200\200\"", "invalid unicode code point at line 1 column 2"},
      {"\"\377\"", "invalid unicode code point at line 1 column 2"},
      {"\"\360\237\230", "EOF while parsing a string at line 1 column 4"},
      // Outside strings: no BOM, no form feed as blank.
      {"[\377]", "expected value at line 1 column 2"},
      {"\357\273\277{}", "expected value at line 1 column 1"},
      {"\0141", "expected value at line 1 column 1"},
      // Structure, trailing characters and positions across lines.
      {"{}", "ok {}"},
      {"[]", "ok []"},
      {"  [ ]  ", "ok []"},
      {R"({"a":1,"a":2})", R"(ok {"a":2})"},
      {R"({"b":1,"a":{"d":[],"c":null}})", R"(ok {"a":{"c":null,"d":[]},"b":1})"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a"})", "expected `:` at line 1 column 5"},
      {R"({"a":})", "expected value at line 1 column 6"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"[,]", "expected value at line 1 column 2"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"({"a":1}})", "trailing characters at line 1 column 8"},
      {"[1]]", "trailing characters at line 1 column 4"},
      {"]", "expected value at line 1 column 1"},
      {"}", "expected value at line 1 column 1"},
      {R"({"a":[}])", "expected value at line 1 column 7"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {R"({"a":1}x)", "trailing characters at line 1 column 8"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[]\n\n x", "trailing characters at line 3 column 2"},
      {"[1,\n 2,\n x]", "expected value at line 3 column 2"},
      {"{\"a\":\n\"\001\"}", R"(control character (\u0000-\u001F) found while parsing a string at line 2 column 2)"},
      {R"("x" "y")", "trailing characters at line 1 column 5"},
  };
  // The input is printed with a failed row, since rows have no names. EXPECT_EQ lets the loop run
  // on after a failure, so one run shows each row that changed.
  for (const auto& [input, want] : cases) EXPECT_EQ(Parsed(input), want) << input;
}

// A "\u" escape cut short by a second escape: the earlier reader took the second escape as the
// one cut short and reported the end of the input.
TEST(JsonScan, HexEscapeFaultIsTheEscapeBeingRead) {
  const std::pair<std::string_view, const char*> cases[] = {
      {R"("\u1\u12")", "invalid escape at line 1 column 5"},        // before: EOF ... column 9
      {R"("\u1x\u12)", "invalid escape at line 1 column 5"},        // before: EOF ... column 9
      {R"("\uD800\u1\u1")", "invalid escape at line 1 column 11"},  // before: EOF ... column 14
      {R"({"a":"\u\u123"})", "invalid escape at line 1 column 9"},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(Parsed(input), want) << input;
}

// One field for each kind of number the reader tells apart. The integer fields are 64 bits wide,
// so a refusal comes from the limits of i64 and u64 and not from a narrower field's range.
struct Kinds {
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double f = 0;
  // Ties the text keys to the members. The keys must stay equal to the three names that ReadAs
  // loops over. The table is a function-local static, built at the first call and shared by later
  // ones.
  static const RecordTable<Kinds>& Table() {
    static const RecordTable<Kinds> table{"Kinds", {F<&Kinds::i>("i"), F<&Kinds::u>("u"), F<&Kinds::f>("f")}};
    return table;
  }
};

// One number given to each field in turn, the others 0.
std::string ReadAs(const std::string& key, std::string_view number) {
  // Builds one object with the number under the chosen key: ReadAs("u", "-7") reads
  // {"i":0,"u":-7,"f":0}. The other fields get 0, which suits all three kinds, so a failure comes
  // from the number under test. A key that is none of the three would leave three zeros and answer
  // "ok" without testing anything.
  std::string text = "{";
  for (const char* k : {"i", "u", "f"}) {
    // The text starts as a lone brace, so a length above 1 means a field is already there and a
    // comma is due.
    if (text.size() > 1) text += ',';
    // The number goes in as it stands, without quotes. A row can therefore try other kinds of
    // value too: one that carries its own quotes puts a JSON string in the field.
    text += std::string("\"") + k + "\":" + (key == k ? std::string(number) : "0");
  }
  auto r = FromText<Kinds>(text + "}");
  // Leaves out line and column, which would tie the expected texts to this object's layout: the
  // same number starts at column 6 in field i and at column 12 in field u. A success gives just
  // "ok"; the value that landed in the field is not compared.
  return r ? "ok" : r.error().json()->message;
}

TEST(JsonScan, NumberKindsMeetIntegerAndFloatFields) {
  struct Case {
    std::string_view number;
    const char* asI64;
    const char* asU64;
    const char* asF64;
  };
  // The message tells two refusals apart. "invalid type" means the text was held as the wrong
  // kind: "1e2" is a float although its value is whole, and so is "-0", because an integer has no
  // negative zero. "invalid value" means an integer that does not fit the field, such as -7 for
  // u64. One step past the limits the number is no longer held as an integer: 18446744073709551616
  // is 2^64, becomes a double and so a type error. Its text shows the shortest digits,
  // 18446744073709552, filled up to 20 places with three zeros.
  const Case cases[] = {
      {"0", "ok", "ok", "ok"},
      {"-0", "invalid type: floating point `-0.0`, expected i64", "invalid type: floating point `-0.0`, expected u64",
       "ok"},
      {"7", "ok", "ok", "ok"},
      {"-7", "ok", "invalid value: integer `-7`, expected u64", "ok"},
      {"0.0", "invalid type: floating point `0.0`, expected i64", "invalid type: floating point `0.0`, expected u64",
       "ok"},
      {"1e2", "invalid type: floating point `100.0`, expected i64",
       "invalid type: floating point `100.0`, expected u64", "ok"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected i64", "ok", "ok"},
      {"18446744073709551616", "invalid type: floating point `18446744073709552000.0`, expected i64",
       "invalid type: floating point `18446744073709552000.0`, expected u64", "ok"},
      {"9223372036854775807", "ok", "ok", "ok"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64", "ok", "ok"},
      {"-9223372036854775808", "ok", "invalid value: integer `-9223372036854775808`, expected u64", "ok"},
      {"-9223372036854775809", "invalid type: floating point `-9223372036854776000.0`, expected i64",
       "invalid type: floating point `-9223372036854776000.0`, expected u64", "ok"},
      {"1e-400", "invalid type: floating point `0.0`, expected i64", "invalid type: floating point `0.0`, expected u64",
       "ok"},
      {R"("1")", R"(invalid type: string "1", expected i64)", R"(invalid type: string "1", expected u64)",
       R"(invalid type: string "1", expected f64)"},
      {"true", "invalid type: boolean `true`, expected i64", "invalid type: boolean `true`, expected u64",
       "invalid type: boolean `true`, expected f64"},
      {"null", "invalid type: null, expected i64", "invalid type: null, expected u64",
       "invalid type: null, expected f64"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadAs("i", c.number), c.asI64) << c.number;
    EXPECT_EQ(ReadAs("u", c.number), c.asU64) << c.number;
    EXPECT_EQ(ReadAs("f", c.number), c.asF64) << c.number;
  }
}

// Builds 127 levels around a null, objects at even k and arrays at odd k. Mixing them shows that
// both draw on one counter: counted apart, 64 objects and 63 arrays would stay far below the
// limit.
TEST(JsonScan, NestingLimitCountsArraysAndObjectsAlike) {
  std::string ok;
  for (int k = 0; k < 127; ++k) ok += k % 2 ? "[" : "{\"k\":";
  ok += "null";
  for (int k = 126; k >= 0; --k) ok += k % 2 ? "]" : "}";
  EXPECT_TRUE(ParseText(ok)) << ok;
  // One more array around the text makes 128 levels, and the 128th opening is refused. The outer
  // bracket is column 1, each pair of object and array openings takes 5 + 1 bytes, and 63 pairs
  // fill columns 2 to 379, so the brace for k = 126 stands at 380. The fault is thus raised on
  // entering a level, before its content is read.
  EXPECT_EQ(Parsed("[" + ok + "]"), "recursion limit exceeded at line 1 column 380");
}

}  // namespace
}  // namespace korvane::json

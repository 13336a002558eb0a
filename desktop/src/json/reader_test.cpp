/*
 * Checks how JSON becomes typed records along two roads: straight from text, and out of a value
 * that was parsed first. The record types carry a static table that binds JSON names to members,
 * and FromText and FromValue are run on them. The main test sends one input down both roads and
 * compares whole error strings, so wording and position are both pinned; the text road adds a line
 * and column, the value road has none. Further tests cover nested records, free-form values, the
 * depth limit, the number kinds and the printing of floats.
 */
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvane::json {
namespace {

// Two required fields and one optional. Leaving out `a` or `b` is an error despite their defaults,
// while in an object `c` may be absent or null. Table order matters as well, because the array
// form `[1,"x",null]` fills the fields by position; there even `c` must be present, so `[1,"x"]`
// fails with invalid length 2.
struct Pair {
  std::int32_t a = 0;
  std::string b;
  std::optional<std::int64_t> c;
  // The table is a function-local static: it is built on the first call, and the returned
  // reference stays good after the call returns.
  static const json::RecordTable<Pair>& Table() {
    static const json::RecordTable<Pair> table{"Pair", {F<&Pair::a>("a"), F<&Pair::b>("b"), F<&Pair::c>("c")}};
    return table;
  }
};

// Puts a list of records beside a free-form value, so one input exercises nesting and untyped
// reading together.
struct Holder {
  std::vector<Pair> list;
  Value any;
  static const json::RecordTable<Holder>& Table() {
    static const json::RecordTable<Holder> table{"Holder", {F<&Holder::list>("list"), F<&Holder::any>("any")}};
    return table;
  }
};

// Folds success and failure into one string, which lets a table row state either outcome in the
// same column.
std::string TextError(std::string_view text) {
  auto r = FromText<Pair>(text);
  return r ? "ok" : r.error().json()->Description();
}

// The same input parsed first (as the framework and the server replies are), then read.
std::string ValueError(std::string_view text) {
  // A syntax error ends this road before a record is looked at, hence the single word
  // "unparsable"; the exact message is checked in the text column.
  auto parsed = ParseText(text);
  if (!parsed) return "unparsable";
  // The parsed tree holds no positions, so these messages lack the "at line ..." ending. Repeated
  // keys have already collapsed into one by now.
  auto r = FromValue<Pair>(parsed.value());
  return r ? "ok" : r.error().json()->Description();
}

struct RecordCase {
  const char* input;
  const char* text;   // error read from text, "ok" when it reads
  const char* value;  // error read out of the parsed value
};

TEST(JsonRead, RecordCasesOnBothRoads) {
  // Columns count the bytes consumed. In `{"a":1.5,"b":"x"}` five bytes precede the number and
  // three belong to it, giving column 8; a wrong container is not entered, so `{"a":1,"b":[1]}`
  // stops at column 11, just before the bracket. The roads differ on a repeated `a`: the text road
  // meets the second key and fails at column 10, while the parsed object has a single `a` left and
  // reads fine.
  const RecordCase cases[] = {
      {R"({"a":1,"b":"x"})", "ok", "ok"},
      {R"({"b":"x","c":null,"a":-5,"zz":[1,{"k":[]}]})", "ok", "ok"},
      {R"([1,"x",null])", "ok", "ok"},
      {R"({"b":"x"})", "missing field `a` at line 1 column 9", "missing field `a`"},
      {R"({"a":1.5,"b":"x"})", "invalid type: floating point `1.5`, expected i32 at line 1 column 8",
       "invalid type: floating point `1.5`, expected i32"},
      {R"({"a":1e3,"b":"x"})", "invalid type: floating point `1000.0`, expected i32 at line 1 column 8",
       "invalid type: floating point `1000.0`, expected i32"},
      {R"({"a":-0,"b":"x"})", "invalid type: floating point `-0.0`, expected i32 at line 1 column 7",
       "invalid type: floating point `-0.0`, expected i32"},
      {R"({"a":2147483648,"b":""})", "invalid value: integer `2147483648`, expected i32 at line 1 column 15",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"a":-2147483649,"b":""})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 16",
       "invalid value: integer `-2147483649`, expected i32"},
      {R"({"a":18446744073709551616,"b":""})",
       "invalid type: floating point `18446744073709552000.0`, expected i32 at line 1 column 25",
       "invalid type: floating point `18446744073709552000.0`, expected i32"},
      {R"({"a":"1","b":""})", R"(invalid type: string "1", expected i32 at line 1 column 8)",
       R"(invalid type: string "1", expected i32)"},
      {R"({"a":true,"b":""})", "invalid type: boolean `true`, expected i32 at line 1 column 9",
       "invalid type: boolean `true`, expected i32"},
      {R"({"a":1,"b":null})", "invalid type: null, expected a string at line 1 column 15",
       "invalid type: null, expected a string"},
      {R"({"a":1,"b":[1]})", "invalid type: sequence, expected a string at line 1 column 11",
       "invalid type: sequence, expected a string"},
      {R"({"a":1,"b":{}})", "invalid type: map, expected a string at line 1 column 11",
       "invalid type: map, expected a string"},
      {R"({"a":1,"b":"x","c":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 22",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"a":1,"a":2,"b":""})", "duplicate field `a` at line 1 column 10", "ok"},
      {R"({"x":1,"x":2,"a":1,"b":""})", "ok", "ok"},
      {R"([1,"x"])", "invalid length 2, expected struct Pair with 3 elements at line 1 column 7",
       "invalid length 2, expected struct Pair with 3 elements"},
      {R"([1,"x",null,4])", "trailing characters at line 1 column 13",
       "invalid length 4, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct Pair at line 1 column 1",
       "invalid type: integer `5`, expected struct Pair"},
      {"null", "invalid type: null, expected struct Pair at line 1 column 4",
       "invalid type: null, expected struct Pair"},
      {R"("s")", R"(invalid type: string "s", expected struct Pair at line 1 column 3)",
       R"(invalid type: string "s", expected struct Pair)"},
      {"{\n  \"a\": 1\n}", "missing field `b` at line 3 column 1", "missing field `b`"},
      {"{\"a\":1,\"b\":\"x\"}\n\n ", "ok", "ok"},
      // Syntax: only the text road sees these.
      {"", "EOF while parsing a value at line 1 column 0", "unparsable"},
      {"   \n", "EOF while parsing a value at line 2 column 0", "unparsable"},
      {"x", "expected value at line 1 column 1", "unparsable"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1", "unparsable"},
      {"{\"a\":1,\"b\":\"x\"}\n]", "trailing characters at line 2 column 1", "unparsable"},
      {"[", "EOF while parsing a list at line 1 column 1", "unparsable"},
      {R"({"a":1,"b":"x")", "EOF while parsing an object at line 1 column 14", "unparsable"},
      {R"({"a":1 "b":"x"})", "expected `,` or `}` at line 1 column 8", "unparsable"},
      {R"({"a":1,})", "trailing comma at line 1 column 8", "unparsable"},
      {R"([1,"x",])", "trailing comma at line 1 column 8", "unparsable"},
      {R"([1 2])", "expected `,` or `]` at line 1 column 4", "unparsable"},
      {R"({"a" 1})", "expected `:` at line 1 column 6", "unparsable"},
      {R"({1:2})", "key must be a string at line 1 column 2", "unparsable"},
      {R"({"a":tru})", "expected ident at line 1 column 9", "unparsable"},
      {R"({"a":nul)", "EOF while parsing a value at line 1 column 8", "unparsable"},
      {R"({"a":-})", "invalid number at line 1 column 7", "unparsable"},
      {R"({"a":01})", "invalid number at line 1 column 7", "unparsable"},
      {R"({"a":1.})", "invalid number at line 1 column 8", "unparsable"},
      {R"({"a":1e999})", "number out of range at line 1 column 10", "unparsable"},
      {R"({"a":1,"b":"\q"})", "invalid escape at line 1 column 14", "unparsable"},
      {R"({"a":1,"b":"x)", "EOF while parsing a string at line 1 column 13", "unparsable"},
      {"{\"a\":1,\"b\":\"\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13", "unparsable"},
      {R"({"a":1,"b":"\uDC00"})", "lone leading surrogate in hex escape at line 1 column 18", "unparsable"},
      {R"({"a":1,"b":"\uD800x"})", "unexpected end of hex escape at line 1 column 19", "unparsable"},
      {R"({"a":1,"b":"\uD800\u0041"})", "lone leading surrogate in hex escape at line 1 column 24", "unparsable"},
      {R"({"a":1,"b":"\u12G4"})", "invalid escape at line 1 column 17", "unparsable"},
      {R"({"a":1,"b":"\u12")", "EOF while parsing a string at line 1 column 17", "unparsable"},
      {R"({"a":1,"b":"\uD83D\uDE00"})", "ok", "ok"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed input
  // tells which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(TextError(c.input), c.text) << c.input;
    EXPECT_EQ(ValueError(c.input), c.value) << c.input;
  }
}

TEST(JsonRead, ReadsValuesAndNestedRecords) {
  // `any` comes before `list` here although the table has them the other way round: object keys
  // are matched by name. The list mixes an element in array form with one in object form.
  auto r = FromText<Holder>(
      R"({"any":{"z":1,"a":[true,null],"a":"last","n":-0,"f":2.5},"list":[[7,"q",9],{"a":8,"b":"w"}]})");
  ASSERT_TRUE(r) << r.error().Display();
  const Holder& h = r.value();
  ASSERT_EQ(h.list.size(), 2u);
  // Comparing the optional with 9 also proves that it is set, since an empty optional is unequal
  // to a plain value.
  EXPECT_EQ(h.list[0].c, 9);
  EXPECT_EQ(h.list[1].b, "w");
  EXPECT_FALSE(h.list[1].c.has_value());
  EXPECT_EQ(h.any["a"], "last");  // a repeated key keeps its last value
  // `-0` has to stay a float, because an integer zero would lose the sign.
  EXPECT_TRUE(h.any["n"].is_number_float());
  // Objects iterate in key order, not input order: "z" was written first, yet "a" leads.
  EXPECT_EQ(h.any.begin().key(), "a");

  // A fault in the second element fails the whole list.
  auto bad = FromText<Holder>(R"({"any":1,"list":[{"a":1,"b":"x"},{"a":1}]})");
  ASSERT_FALSE(bad);
  // Column 40 is the closing brace of the second element: 17 bytes up to and including `[`, 15 for
  // the first element, one comma and 7 for `{"a":1}`.
  EXPECT_EQ(bad.error().json()->Description(), "missing field `b` at line 1 column 40");
  auto notList = FromValue<Holder>(Value::parse(R"({"any":1,"list":{}})"));
  EXPECT_EQ(notList.error().json()->Description(), "invalid type: map, expected a sequence");
}

TEST(JsonRead, RecursionLimit) {
  // 127 nested arrays are the deepest input that reads. The next one is refused at its 128th
  // opening bracket, before a closing bracket is reached, which is why the column is 128.
  EXPECT_TRUE(ParseText(std::string(127, '[') + std::string(127, ']')));
  auto deep = ParseText(std::string(128, '[') + std::string(128, ']'));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().json()->Description(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonRead, IntegerKinds) {
  struct Ints {
    std::uint64_t u = 0;
    Usize s;
    std::int64_t i = 0;
    double f = 0;
    bool b = false;
    static const json::RecordTable<Ints>& Table() {
      static const json::RecordTable<Ints> table{
          "Ints", {F<&Ints::u>("u"), F<&Ints::s>("s"), F<&Ints::i>("i"), F<&Ints::f>("f"), F<&Ints::b>("b")}};
      return table;
    }
  };
  // Takes `u` and `i` to the ends of their ranges, and gives the double an integer token, which
  // must convert to 7.0 instead of being refused.
  auto ok = FromText<Ints>(R"({"u":18446744073709551615,"s":3,"i":-9223372036854775808,"f":7,"b":false})");
  ASSERT_TRUE(ok) << ok.error().Display();
  EXPECT_EQ(ok.value().u, UINT64_MAX);
  EXPECT_EQ(ok.value().f, 7.0);
  // The other fields are absent too, yet the complaint is about `u`: a bad value is reported
  // before missing fields are.
  auto neg = FromValue<Ints>(Value::parse(R"({"u":-1})"));
  EXPECT_EQ(neg.error().json()->message, "invalid value: integer `-1`, expected u64");
  auto usz = FromValue<Ints>(Value::parse(R"({"s":"3"})"));
  EXPECT_EQ(usz.error().json()->message, "invalid type: string \"3\", expected usize");
  auto f64 = FromValue<Ints>(Value::parse(R"({"f":"x"})"));
  EXPECT_EQ(f64.error().json()->message, "invalid type: string \"x\", expected f64");
  // Numbers are not coerced to booleans, so 1 is a type error and not true.
  auto boolean = FromValue<Ints>(Value::parse(R"({"b":1})"));
  EXPECT_EQ(boolean.error().json()->message, "invalid type: integer `1`, expected a boolean");
}

// Floats print without an exponent, however small or large, and with at least one digit after the
// point. That keeps `1.0` distinct from the integer `1` in error messages, and the sign of minus
// zero survives.
TEST(JsonRead, DisplayFloat) {
  EXPECT_EQ(DisplayFloat(1.5), "1.5");
  EXPECT_EQ(DisplayFloat(7200.5), "7200.5");
  EXPECT_EQ(DisplayFloat(1.0), "1.0");
  EXPECT_EQ(DisplayFloat(-0.0), "-0.0");
  EXPECT_EQ(DisplayFloat(1e-7), "0.0000001");
  EXPECT_EQ(DisplayFloat(1e21), "1000000000000000000000.0");
}

}  // namespace
}  // namespace korvane::json

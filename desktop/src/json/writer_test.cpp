/*
 * Checks the writer's exact output: float layouts, string escapes, records, generic values and
 * indented text. Two small records that differ in a single table flag show what becomes of an
 * empty optional. The float tables sit at the edges where the layout changes, so moving a limit in
 * FormatFloat fails here.
 */
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane::json {
namespace {

struct Opt {
  std::string id;
  std::optional<std::string> note;
  std::int32_t n = 0;
  static const json::RecordTable<Opt>& Table() {
    static const json::RecordTable<Opt> table{"Opt", {F<&Opt::id>("id"), F<&Opt::note>("note"), F<&Opt::n>("n")}};
    return table;
  }
};

struct OptOmitted {
  std::string id;
  std::optional<std::string> note;
  std::int32_t n = 0;
  static const json::RecordTable<OptOmitted>& Table() {
    // The closing true is the one difference from Opt's table: an empty note is left out instead
    // of written as null. A plain field such as n is still written when it is 0.
    static const json::RecordTable<OptOmitted> table{
        "OptOmitted", {F<&OptOmitted::id>("id"), F<&OptOmitted::note>("note"), F<&OptOmitted::n>("n")}, true};
    return table;
  }
};

TEST(JsonWrite, FloatsInShortestForm) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"},
      {1.5, "1.5"},
      {-0.0, "-0.0"},
      {123.456, "123.456"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1e300, "1e300"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.25e-7, "1.25e-7"},
      {0.1 + 0.2, "0.30000000000000004"},
      {NAN, "null"},
      {INFINITY, "null"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(FormatFloat(v), text) << v;
}

// The same shortest digits in both layouts: the writer's switches to an exponent at the edges,
// the error texts' never does.
TEST(JsonWrite, OneFloatFormatterTwoLayouts) {
  // 5e-324 has the one digit 5 and point -323, so 323 zeros stand before it. The largest double
  // has 17 digits and point 309, which leaves 292 zeros to add.
  const struct {
    double v;
    std::string json;
    std::string positional;
  } cases[] = {
      {9999999999999998.0, "9999999999999998.0", "9999999999999998.0"},
      {1e16, "1e16", "10000000000000000.0"},
      {-1.5e17, "-1.5e17", "-150000000000000000.0"},
      {0.00001, "0.00001", "0.00001"},
      {-0.0000025, "-2.5e-6", "-0.0000025"},
      {5e-324, "5e-324", "0." + std::string(323, '0') + "5"},
      {1.7976931348623157e308, "1.7976931348623157e308", "17976931348623157" + std::string(292, '0') + ".0"},
      {NAN, "null", "NaN"},
      {INFINITY, "null", "inf"},
      {-INFINITY, "null", "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.v), c.json) << c.v;
    EXPECT_EQ(FormatFloat(c.v, FloatLayout::Positional), c.positional) << c.v;
    // DisplayFloat must give the same text as the positional layout, so the two cannot drift apart
    // unnoticed.
    EXPECT_EQ(DisplayFloat(c.v), c.positional) << c.v;
  }
}

TEST(JsonWrite, EscapesOnlyQuoteBackslashAndControls) {
  // A C++ hex escape takes in as many hex digits as follow it; the slash after \x7f ends that one.
  Ordered v = std::string("a\"\\\b\f\n\r\t\x01\x1f\x7f/中<>&");
  EXPECT_EQ(WriteCompact(v), "\"a\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/中<>&\"");
}

TEST(JsonWrite, RecordsInDeclarationOrder) {
  Opt o{"x", std::nullopt, -4};
  EXPECT_EQ(ToText(o), R"({"id":"x","note":null,"n":-4})");
  OptOmitted p;
  p.id = "y";
  EXPECT_EQ(ToText(p), R"({"id":"y","n":0})");
  p.note = "z";
  EXPECT_EQ(ToText(p), R"({"id":"y","note":"z","n":0})");
  // A generic value keeps its keys in byte order and numbers as held.
  Value any = Value::parse(R"({"b":1,"a":[2.0,-3,18446744073709551615],"B":{}})");
  // "B" comes before "a" because uppercase letters have the lower byte values.
  EXPECT_EQ(WriteCompact(any), R"({"B":{},"a":[2.0,-3,18446744073709551615],"b":1})");
}

TEST(JsonWrite, Pretty) {
  Ordered v = Ordered::object();
  v["token"] = "t\"1";
  v["n"] = 5;
  v["e"] = Ordered::array();
  EXPECT_EQ(WritePretty(v), "{\n  \"token\": \"t\\\"1\",\n  \"n\": 5,\n  \"e\": []\n}");
}

}  // namespace
}  // namespace korvane::json

/*
 * Pins the writer's output byte for byte. Texts, reals and one nested value pass through Encode by
 * way of Compact, while fixed-decimal and time texts come from FormatReal and FormatTime directly.
 * Since whole strings are compared, a change in escaping, number form, key order or indentation
 * fails here. The time tests change the process-wide TZ setting, so their fixture clears it after
 * each test.
 */
#include "pkg/json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace probex::json {
namespace {

// EXPECT_TRUE does not stop the test: when Encode fails, its error text is reported and the caller
// still compares whatever `out` holds.
std::string Compact(const Value& v) {
  std::string out, err;
  EXPECT_TRUE(Encode(v, Style::Compact, &out, &err)) << err;
  return out;
}

TEST(JsonWriterTest, Texts) {
  // Each invalid byte gets its own U+FFFD, not each bad sequence: ed a0 80 gives three. In c3 28
  // only c3 is replaced, so the "(" after it survives. 0x7f is copied raw, unlike the control
  // characters below 0x20.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"<a> & b", R"("\u003ca\u003e \u0026 b")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t\b\f\x01\x1f\x7f", "\"\\n\\r\\t\\b\\f\\u0001\\u001f\x7f\""},
      {"中文 ’", "\"中文 ’\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"bad\xff\xc3(", R"("bad\ufffd\ufffd(")"},    // stray byte, cut sequence
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // surrogate
      {"\xc0\xaf", R"("\ufffd\ufffd")"},            // overlong
      {"😀", "\"😀\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, Compact(c.in)) << c.in;
}

TEST(JsonWriterTest, Reals) {
  // 1e20 and 1e21, like 0.000001 and 1e-7, sit on either side of the switch to exponent form.
  // Whole reals carry no ".0", and exponents have no leading zero, unlike printf's "1e-07".
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {93.0, "93"},
      {0.1, "0.1"},
      {92.97, "92.97"},
      {-0.5, "-0.5"},
      {0, "0"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.25e-10, "1.25e-10"},
      {3.3000000000000003, "3.3000000000000003"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, Compact(c.in)) << c.in;
}

TEST(JsonWriterTest, NonFiniteRealFails) {
  // The preset text shows that a failed Encode leaves `out` as it was.
  std::string out = "untouched", err;
  EXPECT_FALSE(Encode(Value{{"x", std::nan("")}}, Style::Indented, &out, &err));
  EXPECT_EQ("untouched", out);
  EXPECT_NE(std::string::npos, err.find("unsupported value"));
  EXPECT_FALSE(Encode(std::numeric_limits<double>::infinity(), Style::Compact, &out, &err));
}

// The console's figures come from the same formatter as the JSON reals; non-finite reals name
// themselves in the writer's error.
TEST(JsonWriterTest, RealsWithFixedDecimals) {
  // Rounding follows the stored binary value. 0.25 is an exact tie and goes to the even digit,
  // 0.2; 0.35 is stored slightly below itself and gives 0.3; -0.05 is stored slightly beyond
  // itself and gives -0.1.
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {0, "0.0"},
      {92.97, "93.0"},
      {92.94, "92.9"},
      {0.25, "0.2"},
      {0.35, "0.3"},
      {-0.05, "-0.1"},
      {1e20, "100000000000000000000.0"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {std::nan(""), "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, FormatReal(c.in, 1)) << c.in;
  EXPECT_EQ("1.25e-10", FormatReal(1.25e-10));

  std::string out, err;
  EXPECT_FALSE(Encode(-std::numeric_limits<double>::infinity(), Style::Compact, &out, &err));
  EXPECT_EQ("json: unsupported value: -inf", err);
  EXPECT_FALSE(Encode(Value::array({std::nan("")}), Style::Compact, &out, &err));
  EXPECT_EQ("json: unsupported value: nan", err);
}

TEST(JsonWriterTest, KeyOrderAndLayout) {
  Value v = Value::object();
  v["z"] = 1;
  // The two ends of the 64-bit ranges would lose digits if they passed through a double. The
  // minimum is written as a subtraction because 9223372036854775808 does not fit a signed literal.
  v["a"] = Value::array({true, nullptr, std::uint64_t{18446744073709551615ULL}, -9223372036854775807LL - 1});
  v["m"] = Value::object();
  v["e"] = Value::array();
  v["o"] = Value{{"k", "v"}};
  EXPECT_EQ(R"({"z":1,"a":[true,null,18446744073709551615,-9223372036854775808],"m":{},"e":[],"o":{"k":"v"}})",
            Compact(v));
  std::string out, err;
  // Empty containers stay "{}" and "[]" on one line even when indented.
  ASSERT_TRUE(Encode(v, Style::Indented, &out, &err));
  EXPECT_EQ(
      "{\n  \"z\": 1,\n  \"a\": [\n    true,\n    null,\n    18446744073709551615,\n    -9223372036854775808\n  ],\n"
      "  \"m\": {},\n  \"e\": [],\n  \"o\": {\n    \"k\": \"v\"\n  }\n}",
      out);
}

class JsonTimeTest : public ::testing::Test {
 protected:
  void SetTZ(const char* tz) {
    // The C library keeps the zone it last read, so tzset has to follow each change of TZ.
    setenv("TZ", tz, 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
};

TEST_F(JsonTimeTest, RFC3339WithFractionAndOffset) {
  using namespace std::chrono;
  // 2024-03-05 06:07:08 UTC
  auto base = system_clock::time_point(seconds(1709618828));
  SetTZ("UTC");
  EXPECT_EQ("2024-03-05T06:07:08Z", FormatTime(base));
  EXPECT_EQ("2024-03-05T06:07:08.5Z", FormatTime(base + milliseconds(500)));
  // This compiles only where system_clock counts in nanoseconds, as a finer duration does not
  // convert implicitly to a coarser time point.
  EXPECT_EQ("2024-03-05T06:07:08.000000001Z", FormatTime(base + nanoseconds(1)));
  EXPECT_EQ("2024-03-05T06:07:08.12345Z", FormatTime(base + nanoseconds(123450000)));
  // POSIX zone texts count hours west of UTC, so "CST-8" is eight hours east and 06:07 becomes
  // 14:07.
  SetTZ("CST-8");
  EXPECT_EQ("2024-03-05T14:07:08+08:00", FormatTime(base));
  // Angle brackets allow a sign and digits in the zone name; 3:30 west turns 06:07 into 02:37.
  SetTZ("<-0330>3:30");
  EXPECT_EQ("2024-03-05T02:37:08.25-03:30", FormatTime(base + milliseconds(250)));
}

}  // namespace
}  // namespace probex::json

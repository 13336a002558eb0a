/*
 * Table tests for ParseDuration: accepted texts are compared by their exact nanosecond count,
 * rejected ones by their full error text, so a change of wording fails them too.
 */
#include "internal/cli/duration.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace probex::cli {
namespace {

using std::chrono::nanoseconds;

TEST(DurationTest, AcceptedForms) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The last three rows sit on the limits of the 64-bit range. The row with all units adds up 3661
  // s, 1 ms, 1 us and 1 ns to 3661001001001.
  struct Case {
    const char* text;
    std::int64_t ns;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"10s", 10'000'000'000},
      {"+30s", 30'000'000'000},
      {"1m", 60'000'000'000},
      {"1h30m", 5'400'000'000'000},
      {"1.5s", 1'500'000'000},
      {".5ms", 500'000},
      {"2.ms", 2'000'000},
      {"-250ms", -250'000'000},
      {"7ns", 7},
      {"3us", 3'000},
      {"3\u00b5s", 3'000},
      {"3\u03bcs", 3'000},
      {"0s", 0},
      {"1h1m1s1ms1us1ns", 3'661'001'001'001},
      {"9223372036854775807ns", kMax},
      {"-9223372036854775808ns", std::numeric_limits<std::int64_t>::min()},
      {"2562047h47m16.854775807s", kMax},
  };
  for (const auto& c : cases) {
    auto got = ParseDuration(c.text);
    // ASSERT stops the test here, because the value may be read only from a successful result.
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error()->Text();
    EXPECT_EQ(nanoseconds(c.ns), got.value()) << c.text;
  }
}

TEST(DurationTest, RejectedForms) {
  // The large numbers fail at different points: twenty nines in LeadingInt, "2562048h" before the
  // multiplication by the unit, and 2^63 ns in the last check for positive totals.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "time: invalid duration \"\""},
      {"5", "time: missing unit in duration \"5\""},
      {"10", "time: missing unit in duration \"10\""},
      {"1x", "time: unknown unit \"x\" in duration \"1x\""},
      {"10 s", "time: unknown unit \" s\" in duration \"10 s\""},
      {"1S", "time: unknown unit \"S\" in duration \"1S\""},
      {"-", "time: invalid duration \"-\""},
      {".s", "time: invalid duration \".s\""},
      {"s", "time: invalid duration \"s\""},
      {"1s-1s", "time: unknown unit \"s-\" in duration \"1s-1s\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"2562048h", "time: invalid duration \"2562048h\""},
      {"99999999999999999999s", "time: invalid duration \"99999999999999999999s\""},
  };
  for (const auto& c : cases) {
    auto got = ParseDuration(c.text);
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(c.error, got.error()->Text()) << c.text;
  }
}

}  // namespace
}  // namespace probex::cli

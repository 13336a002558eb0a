/*
 * Runs the folding comparison over a table of string pairs, then tries the prefix form with a
 * match and with a text shorter than its prefix.
 */
#include "util/ascii.hpp"

#include <gtest/gtest.h>

namespace korvane::util {
namespace {

TEST(AsciiTest, OnlyAsciiLettersFoldTheirCase) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Font-Family", "font-family", true},
      {"HTTPS://", "https://", true},
      {"", "", true},
      {"font", "fonts", false},
      {"Ä", "ä", false},
      {"a-z", "A_Z", false},
      {"[", "{", false},  // 0x5b and 0x7b lie 32 apart but are no letters
  };
  for (const Case& c : cases) EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  EXPECT_TRUE(StartsWithIgnoringAsciiCase("@FONT-FACE{", "@font-face"));
  // Five characters against ten: the size check fails before substr is reached.
  EXPECT_FALSE(StartsWithIgnoringAsciiCase("@font", "@font-face"));
}

}  // namespace
}  // namespace korvane::util

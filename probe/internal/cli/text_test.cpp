/*
 * Checks the text helpers on mixed ASCII and multi-byte input, where byte counts and character
 * counts differ.
 */
#include "internal/cli/text.hpp"

#include <gtest/gtest.h>

namespace probex::cli {
namespace {

TEST(TextTest, TruncateBytesKeepsCharactersWhole) {
  struct Case {
    const char* in;
    size_t limit;
    const char* want;
  } cases[] = {
      {"abcdefghijkl", 8, "abcdefgh"},
      {"short", 8, "short"},
      {"令牌令牌令牌", 8, "令牌"},  // 3-byte characters: 8 bytes would split the third
      {"ab令牌令牌", 8, "ab令牌"},
      {"abcdefg😀", 8, "abcdefg"},
      {"", 8, ""},
  };
  // The result is a string_view, so the comparison is by content, not by pointer.
  for (const auto& c : cases) EXPECT_EQ(c.want, TruncateBytes(c.in, c.limit)) << c.in;
}

TEST(TextTest, LabelsArePaddedInCharacters) {
  // Five characters, fifteen filler spaces, one separating space.
  EXPECT_EQ("当前电量:" + std::string(16, ' ') + "70%\n", LabelLine("当前电量:", "70%"));
  EXPECT_EQ("UDID:" + std::string(16, ' ') + "x\n", LabelLine("UDID:", "x"));
  // A label past 20 characters is neither cut nor padded; only the separating space follows.
  std::string wide(25, 'w');
  EXPECT_EQ(wide + " v\n", LabelLine(wide, "v"));
  EXPECT_EQ("\n基本信息\n--------------------\n", Heading("基本信息"));
  EXPECT_EQ("\n设备 2/3\n" + std::string(50, '=') + "\n", DeviceHeader(2, 3));
}

TEST(TextTest, ExampleLinesShareOneColumn) {
  constexpr Example examples[] = {{"probex list", "列出"}, {"probex info --verbose", "详细"}};
  // The longer command has 21 characters, plus two gives 23; "probex list" with its 11 therefore
  // gets 12 spaces.
  EXPECT_EQ(23u, ExampleColumn(examples));
  EXPECT_EQ("  probex list            # 列出\n  probex info --verbose  # 详细", ExampleLines(examples, 23));
}

}  // namespace
}  // namespace probex::cli

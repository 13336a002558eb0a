#include "util/utf8.hpp"

#include <gtest/gtest.h>

namespace korvane::util {
namespace {

TEST(Utf8, LossyReplacesEachMaximalBadSubsequence) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"中文 ok", "中文 ok"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE4\xB8", r},  // truncated three-byte sequence: one replacement
      {"\xF0\x9F\x98"
       "x",
       r + "x"},
      {"\xED\xA0\x80", r + r + r},          // an encoded surrogate is three bad bytes
      {"\xC0\xAF", r + r},                  // overlong
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(Utf8Lossy(in), out);
    EXPECT_EQ(IsValidUtf8(in), in == out);
  }
}

}  // namespace
}  // namespace korvane::util

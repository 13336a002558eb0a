/*
 * Feeds chunked input to the line buffer and compares the lines and the leftover with the expected
 * text.
 */
#include "os/line_buffer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::os {
namespace {

// Feeds the chunks in order, taking every complete line after each; the rest is shown after "|".
std::string Cut(const std::vector<std::string>& chunks) {
  LineBuffer buffer;
  std::string out;
  for (const std::string& chunk : chunks) {
    buffer.Append(chunk);
    while (std::optional<std::string> line = buffer.Next()) out += "[" + *line + "]";
  }
  return out + "|" + buffer.TakeRest();
}

TEST(LineBufferTest, HandsOutALineOnlyOnceItsLineFeedArrived) {
  EXPECT_EQ("|", Cut({}));
  EXPECT_EQ("[a][b]|", Cut({"a\nb\n"}));
  EXPECT_EQ("[ab]|c", Cut({"a", "b\nc"}));
  EXPECT_EQ("[abc][]|", Cut({"a", "b", "c\n", "\n"}));
  EXPECT_EQ("[a\r]|", Cut({"a\r\n"}));  // carriage returns are the reader's business
  // "tw" stays pending after the first chunk, "o\n" completes it to "two", and "thr" with "ee" is
  // left for TakeRest.
  EXPECT_EQ("[one][two]|three", Cut({"one\ntw", "o\nthr", "ee"}));
  EXPECT_EQ("[" + std::string(100000, 'x') + "]|", Cut({std::string(50000, 'x'), std::string(50000, 'x'), "\n"}));
}

TEST(LineBufferTest, CountsPendingBytesAndForgets) {
  LineBuffer buffer;
  buffer.Append("done\npart");
  // Nothing is handed out yet, so all 9 bytes count, the line feed included.
  EXPECT_EQ(9u, buffer.PendingSize());
  EXPECT_EQ("done", buffer.Next());
  // The 5 bytes of "done\n" now lie before start_, which leaves "part".
  EXPECT_EQ(4u, buffer.PendingSize());
  EXPECT_EQ(std::nullopt, buffer.Next());
  buffer.Clear();
  EXPECT_EQ(0u, buffer.PendingSize());
  // Clear dropped "part", so the next line is "ial" and not "partial".
  buffer.Append("ial\nnext\n");
  EXPECT_EQ("ial", buffer.Next());
  EXPECT_EQ("next", buffer.Next());
  EXPECT_EQ("", buffer.TakeRest());
}

}  // namespace
}  // namespace korvane::os

/*
 * Checks TabTable's rendered text for column widths and for where a block of lines ends.
 */
#include "internal/cli/table.hpp"

#include <gtest/gtest.h>

namespace probex::cli {
namespace {

TEST(TabTableTest, ColumnsWidenToTheWidestCellCountedInCharacters) {
  TabTable t;
  t.AddLine("UDID\t设备名称\t机型\t系统版本");
  t.AddLine("a1\t手机\tiPhone 8\t13.3");
  // The trailing tabs make an empty third cell, which is still padded to the column's ten
  // characters.
  t.AddLine("b-longer\tx\t\t");
  EXPECT_EQ(
      "UDID      设备名称  机型        系统版本\n"
      "a1        手机    iPhone 8  13.3\n"
      "b-longer  x               \n",
      t.Render());
}

TEST(TabTableTest, ALineWithoutTheColumnEndsItsBlock) {
  TabTable t;
  t.AddLine("a\tb");
  t.AddLine("no tabs here");
  // Starts a new block, so "longer" does not widen the "a" above.
  t.AddLine("longer\tc");
  EXPECT_EQ("a  b\nno tabs here\nlonger  c\n", t.Render());
}

}  // namespace
}  // namespace probex::cli

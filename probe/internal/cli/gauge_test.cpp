/*
 * Checks the two gauges as whole strings, so marker, bar, wording and line feeds are all fixed at
 * once. The expected bars are built with Repeat from text.hpp, and only the number of filled cells
 * is written by hand. The rows sit on both sides of each change of marker or status.
 */
#include "internal/cli/gauge.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "internal/cli/text.hpp"

namespace probex::cli {
namespace {

// Repeat takes an unsigned count, so `filled` has to stay within 0..20: with 21, the -1 would
// become a huge count of empty cells.
std::string BatteryBar(int filled) { return "[" + Repeat("█", filled) + Repeat("░", 20 - filled) + "]"; }

// One cell stands for 5 %, and a started cell stays empty: 99 / 5 gives 19 cells and 79 / 5 gives
// 15. Marker and status change at different levels: 51 to 50 changes only the marker, 80 to 79
// only the status.
TEST(GaugeTest, BatteryLevelMarkersAndStatus) {
  struct Row {
    std::int64_t level;
    std::string want;
  } rows[] = {
      {100, "🟢 " + BatteryBar(20) + " 100%\n状态: 已充满\n"},
      {99, "🟢 " + BatteryBar(19) + " 99%\n状态: 电量充足\n"},
      {80, "🟢 " + BatteryBar(16) + " 80%\n状态: 电量充足\n"},
      {79, "🟢 " + BatteryBar(15) + " 79%\n状态: 电量正常\n"},
      {51, "🟢 " + BatteryBar(10) + " 51%\n状态: 电量正常\n"},
      {50, "🟡 " + BatteryBar(10) + " 50%\n状态: 电量正常\n"},
      {21, "🟡 " + BatteryBar(4) + " 21%\n状态: 电量偏低，建议充电\n"},
      {20, "🔴 " + BatteryBar(4) + " 20%\n状态: 电量偏低，建议充电\n"},
      {19, "🔴 " + BatteryBar(3) + " 19%\n状态: 电量严重不足，请立即充电\n"},
      {0, "🔴 " + BatteryBar(0) + " 0%\n状态: 电量严重不足，请立即充电\n"},
      // Readings outside 0..100 draw a clamped bar instead of asking for negative cells.
      {-5, "🔴 " + BatteryBar(0) + " -5%\n状态: 电量严重不足，请立即充电\n"},
      {150, "🟢 " + BatteryBar(20) + " 150%\n状态: 电量充足\n"},
      {std::numeric_limits<std::int64_t>::min(),
       "🔴 " + BatteryBar(0) + " -9223372036854775808%\n状态: 电量严重不足，请立即充电\n"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.want, BatteryLevelGauge(r.level)) << r.level;
}

TEST(GaugeTest, StorageUsageBarAndShares) {
  // One cell stands for 2 %, fractions dropped: 25.0 % would be 12.5 cells and draws 12.
  auto bar = [](int filled) { return "[" + Repeat("█", filled) + Repeat("░", 50 - filled) + "]\n"; };
  constexpr std::int64_t GB = 1'000'000'000;
  struct Row {
    std::int64_t total, available, used;
    std::string want;
  } rows[] = {
      {128 * GB, 96 * GB, 32 * GB, bar(12) + "已用: 32.0 GB (25.0%) | 可用: 96.0 GB (75.0%)\n"},
      {100, 0, 100, bar(50) + "已用: 100 B (100.0%) | 可用: 0 B (0.0%)\n"},
      // No total: an empty bar and 0.0 % on both sides, not a division by zero.
      {0, 0, 0, bar(0) + "已用: 0 B (0.0%) | 可用: 0 B (0.0%)\n"},
      {0, 5, 7, bar(0) + "已用: 7 B (0.0%) | 可用: 5 B (0.0%)\n"},
      {-10, 5, 7, bar(0) + "已用: 7 B (0.0%) | 可用: 5 B (0.0%)\n"},
      // Used outside 0..total: the bar is clamped.
      {100, 150, -50, bar(0) + "已用: -50 B (-50.0%) | 可用: 150 B (150.0%)\n"},
      {100, -50, 150, bar(50) + "已用: 150 B (150.0%) | 可用: -50 B (-50.0%)\n"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.want, StorageUsageGauge(r.total, r.available, r.used)) << r.total;
  EXPECT_EQ(0.0, UsagePercent(5, 0));
  EXPECT_EQ(0.0, UsagePercent(5, -1));
  EXPECT_EQ(50.0, UsagePercent(5, 10));
}

}  // namespace
}  // namespace probex::cli

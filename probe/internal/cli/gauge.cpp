/*
 * Draws the text gauges for battery level and storage use, both built on Bar, which fills a fixed
 * number of cells in proportion to a value.
 */
#include "internal/cli/gauge.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "internal/cli/text.hpp"
#include "pkg/json/writer.hpp"
#include "pkg/types/size_format.hpp"

namespace probex::cli {
namespace {

/// "[" + filled "█" + the rest "░" + "]", with `filled` (a real, cut toward zero) kept to 0..cells.
std::string Bar(double filled, int cells) {
  int n = 0;
  // Clamping happens before the cast, as converting an out-of-range double to int is undefined;
  // NaN and infinity leave the bar empty. Battery level 47 gives 9.4, hence 9 of 20 cells.
  if (std::isfinite(filled)) n = static_cast<int>(std::clamp(std::trunc(filled), 0.0, static_cast<double>(cells)));
  return "[" + Repeat("█", static_cast<size_t>(n)) + Repeat("░", static_cast<size_t>(cells - n)) + "]";
}

}  // namespace

std::string BatteryLevelGauge(std::int64_t level) {
  // The marker and the status text have separate limits: level 20 is red, yet its text is "电量偏低",
  // since the severe one starts below 20.
  const char* marker = level <= 20 ? "🔴" : level <= 50 ? "🟡" : "🟢";
  std::string out = fmt::format("{} {} {}%\n", marker, Bar(static_cast<double>(level) / 100 * 20, 20), level);
  if (level == 100) {
    out += "状态: 已充满\n";
  } else if (level >= 80) {
    out += "状态: 电量充足\n";
  } else if (level >= 50) {
    out += "状态: 电量正常\n";
  } else if (level < 20) {
    out += "状态: 电量严重不足，请立即充电\n";
  } else {
    out += "状态: 电量偏低，建议充电\n";
  }
  return out;
}

double UsagePercent(std::int64_t part, std::int64_t total) {
  // Avoids a division by zero when the total is unknown.
  if (total <= 0) return 0;
  return static_cast<double>(part) / static_cast<double>(total) * 100;
}

std::string StorageUsageGauge(std::int64_t total, std::int64_t available, std::int64_t used) {
  double fraction = total > 0 ? static_cast<double>(used) / static_cast<double>(total) : 0;
  // With 3 of 4 bytes used, 37.5 is cut to 37 of 50 cells, while the percentage is 75.
  return Bar(fraction * 50, 50) + "\n" +
         fmt::format("已用: {} ({}%) | 可用: {} ({}%)\n", types::FormatBytesDecimal(used),
                     json::FormatReal(UsagePercent(used, total), 1), types::FormatBytesDecimal(available),
                     json::FormatReal(UsagePercent(available, total), 1));
}

}  // namespace probex::cli

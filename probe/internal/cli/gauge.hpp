#pragma once

#include <cstdint>
#include <string>

namespace probex::cli {

/// The charge bar and its status line for a charge level in percent: a marker, a bar of 20
/// cells, the level, then the status. Levels outside 0..100 draw a bar clamped to that range.
std::string BatteryLevelGauge(std::int64_t level);

/// Used over total in percent; 0 when the total is not above 0.
double UsagePercent(std::int64_t part, std::int64_t total);

/// The usage bar of 50 cells and the line with used and available sizes and their shares.
/// A total that is not above 0 draws an empty bar with 0.0 % on both sides; a used size outside
/// 0..total draws a bar clamped to that range.
std::string StorageUsageGauge(std::int64_t total, std::int64_t available, std::int64_t used);

}  // namespace probex::cli

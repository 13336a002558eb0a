#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "internal/mobiledevice/mobile_device.hpp"
#include "pkg/errors/error.hpp"
#include "pkg/types/battery_info.hpp"

namespace probex::info::battery {

/// The battery summary: key to integer, real, truth value or text, in key order.
using Summary = mobiledevice::TypedMap;

/// Reads one device's battery from its battery domain, its AppleSmartBattery IORegistry entry
/// and its GasGauge diagnostics. Made for one use; every call reads the device afresh.
class Provider {
 public:
  explicit Provider(std::shared_ptr<mobiledevice::MobileDevice> device) : device_(std::move(device)) {}

  /// One reading. Fails only when the battery domain cannot be read; the IORegistry and the
  /// GasGauge (queried only when cycle count or design capacity are still missing) are optional.
  errors::Result<types::BatteryInfo> GetBatteryInfo();
  /// "优秀", "良好", "一般", "较差" or "需要更换" by the health percentage of a new reading.
  errors::Result<std::string> GetBatteryHealth();
  /// The figures of one reading plus the health word of a second one ("未知" when it fails).
  errors::Result<Summary> FormatBatterySummary();

 private:
  std::shared_ptr<mobiledevice::MobileDevice> device_;
};

/// Health estimated from the cycle count alone, for batteries that report no capacities.
double EstimateHealthFromCycles(std::int64_t cycles);

/// Trimmed; an optional leading "-", then decimal digits up to the first other character; 0
/// without digits. Never fails; saturates at the 64-bit limits.
std::int64_t ParseInt64String(std::string_view text);

/// Trimmed; an optional leading "-", digits with at most one "."; anything else ends it; no
/// exponent. Never fails.
double ParseFloat64String(std::string_view text);

}  // namespace probex::info::battery

/*
 * Builds one battery reading for a device by merging up to three sources into a BatteryInfo.
 * GetBatteryInfo reads the battery domain first, then the IORegistry, then the GasGauge if needed,
 * and applies the domain's values last. In the merged figures 0 stands for not reported yet, and
 * many steps fill a field just while it is still 0, so the order of the Apply calls decides which
 * source wins. Health, charging state and watts are derived after the merge. GetBatteryHealth and
 * FormatBatterySummary both start from GetBatteryInfo and keep nothing between calls.
 */
#include "internal/info/battery/provider.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include "internal/mobiledevice/value_parse.hpp"

namespace probex::info::battery {
namespace {

using mobiledevice::TypedMap;
using mobiledevice::Value;

constexpr char kNoDevice[] = "device not connected: nil device reference";

/// A real truncated toward zero; values beyond the 64-bit range stay at its limits.
std::int64_t Truncate(double v) {
  // The checks come before the cast because converting NaN or an out-of-range double to an integer
  // is undefined behaviour. The upper literal rounds to 2^63 as a double, one past the largest
  // int64, so the test has to be >= and not >.
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

const Value* Find(const TypedMap& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

/// An integer unchanged, a real truncated; none for other kinds or a missing key.
std::optional<std::int64_t> IntOrReal(const TypedMap& m, const char* key) {
  const Value* v = Find(m, key);
  if (!v) return std::nullopt;
  if (auto i = std::get_if<std::int64_t>(v)) return *i;
  if (auto d = std::get_if<double>(v)) return Truncate(*d);
  return std::nullopt;
}

/// An integer unchanged, a text read leniently; none for other kinds or a missing key.
std::optional<std::int64_t> IntOrText(const TypedMap& m, const char* key) {
  const Value* v = Find(m, key);
  if (!v) return std::nullopt;
  if (auto i = std::get_if<std::int64_t>(v)) return *i;
  if (auto s = std::get_if<std::string>(v)) return ParseInt64String(*s);
  return std::nullopt;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

/// A truth value unchanged; a text true exactly when it reads "true" in any letter case.
std::optional<bool> Flag(const TypedMap& m, const char* key) {
  const Value* v = Find(m, key);
  if (!v) return std::nullopt;
  if (auto b = std::get_if<bool>(v)) return *b;
  // The text is not trimmed: " true" with a leading space gives false, not none.
  if (auto s = std::get_if<std::string>(v)) return Lower(*s) == "true";
  return std::nullopt;
}

void ApplyIORegistry(const TypedMap& io, types::BatteryInfo& b) {
  if (auto v = IntOrReal(io, "CycleCount")) b.CycleCount = *v;
  if (auto v = IntOrReal(io, "DesignCapacity")) b.DesignCapacity = *v;
  if (auto v = IntOrReal(io, "NominalChargeCapacity")) b.FullChargeCapacity = *v;
  // A reported zero counts as missing, so the next key is tried as well.
  if (b.FullChargeCapacity == 0) {
    if (auto v = IntOrReal(io, "FullChargeCapacity")) b.FullChargeCapacity = *v;
  }
  if (b.FullChargeCapacity == 0) {
    // Newer systems report MaxCapacity as a percentage; only a mAh figure will do.
    if (const Value* v = Find(io, "MaxCapacity")) {
      if (auto i = std::get_if<std::int64_t>(v); i && *i > 100) b.FullChargeCapacity = *i;
      // The limit is tested before truncation, so 100.5 passes and is stored as 100.
      if (auto d = std::get_if<double>(v); d && *d > 100.0) b.FullChargeCapacity = Truncate(*d);
    }
  }
}

void ApplyGasGauge(const TypedMap& gg, types::BatteryInfo& b) {
  if (b.CycleCount == 0) {
    if (auto v = IntOrReal(gg, "CycleCount")) b.CycleCount = *v;
  }
  // Unlike the cycle count, a design capacity given here replaces the IORegistry's: 3000 there and
  // 3100 here leaves 3100.
  if (auto v = IntOrReal(gg, "DesignCapacity")) b.DesignCapacity = *v;
  if (b.FullChargeCapacity == 0) {
    for (const char* key :
         {"NominalChargeCapacity", "FullChargeCapacity", "MaximumCapacity", "EffectiveCapacity", "AdjustedCapacity"}) {
      if (!Find(gg, key)) continue;
      // The first key present decides: since iOS 12.2 FullChargeCapacity may be a percentage.
      std::int64_t v = IntOrReal(gg, key).value_or(0);
      // A first key holding 900 leaves the capacity at 0 and ends the search even if a later key
      // holds 2900; ApplyDomain may still fill it.
      if (v > 1000) b.FullChargeCapacity = v;
      break;
    }
  }
}

void ApplyDomain(const TypedMap& d, types::BatteryInfo& b) {
  if (auto v = IntOrText(d, "BatteryCurrentCapacity")) b.CurrentCapacity = *v;
  if (b.DesignCapacity == 0) {
    if (auto v = IntOrText(d, "BatteryDesignCapacity")) b.DesignCapacity = *v;
  }
  if (b.FullChargeCapacity == 0) {
    for (const char* key :
         {"BatteryFullChargeCapacity", "FullChargeCapacity", "FullChargeCapacitymAh", "MaximumCapacity"}) {
      // In contrast to ApplyGasGauge, a small or unreadable value does not end the search: 950
      // under one key is skipped and 2950 under a later one is taken.
      std::int64_t v = Find(d, key) ? IntOrText(d, key).value_or(0) : 0;
      if (v > 1000) {
        b.FullChargeCapacity = v;
        break;
      }
    }
  }
  if (b.CycleCount == 0) {
    if (auto v = IntOrText(d, "BatteryCycleCount")) b.CycleCount = *v;
  }
}

std::int64_t Watts(std::int64_t voltage, std::int64_t current) {
  // Widened so absurd device figures cannot overflow.
  __int128 w = static_cast<__int128>(voltage) * current / 1000;
  // The upper limit is enough because GetBatteryInfo passes two positive factors. 5000 and 2000
  // give 10000.
  if (w > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(w);
}

std::string HealthWord(double health) {
  // Tested from the top down, and a bound belongs to the better word: 80 is "良好", 79.9 is "一般".
  if (health >= 90) return "优秀";
  if (health >= 80) return "良好";
  if (health >= 60) return "一般";
  if (health >= 40) return "较差";
  return "需要更换";
}

}  // namespace

std::int64_t ParseInt64String(std::string_view text) {
  return mobiledevice::ReadSignedDigits(mobiledevice::TrimSpace(text));
}

double ParseFloat64String(std::string_view text) { return mobiledevice::ParseFloat64(mobiledevice::TrimSpace(text)); }

double EstimateHealthFromCycles(std::int64_t c) {
  // Past 100 cycles each band is a straight line from its own base: 150 cycles give 95 - 0.05 x 50
  // = 92.5, and 1500 give 70 - 0.02 x 700 = 56. The last line reaches the floor of 50 at 1800
  // cycles.
  if (c <= 100) return 100;
  if (c <= 300) return 95 - 0.05 * static_cast<double>(c - 100);
  if (c <= 500) return 90 - 0.05 * static_cast<double>(c - 300);
  if (c <= 800) return 80 - 0.033 * static_cast<double>(c - 500);
  double h = 70 - 0.02 * static_cast<double>(c - 800);
  return h < 50 ? 50 : h;
}

errors::Result<types::BatteryInfo> Provider::GetBatteryInfo() {
  if (!device_) return errors::New(kNoDevice);
  // The domain is the one required source, so its failure returns before the other queries run.
  errors::Result<TypedMap> domain = device_->GetBatteryInfo();
  if (!domain.ok()) return domain.error();
  const TypedMap& d = domain.value();

  types::BatteryInfo b;
  if (auto io = device_->QueryIORegistry("AppleSmartBattery"); io.ok()) ApplyIORegistry(io.value(), b);
  if (b.CycleCount == 0 || b.DesignCapacity == 0) {
    if (auto gg = device_->GetGasGaugeInfo(); gg.ok()) ApplyGasGauge(gg.value(), b);
  }
  ApplyDomain(d, b);

  // Measured capacities take precedence over the cycle estimate. Capacities of 1751 and 1600 give
  // 91; without a full charge figure, 425 cycles give 90 - 0.05 x 125 = 83.75.
  if (b.DesignCapacity >= 1 && b.FullChargeCapacity >= 1) {
    b.HealthPercentage = types::CalculateHealthPercentage(b.DesignCapacity, b.FullChargeCapacity);
  } else if (b.CycleCount >= 1) {
    b.HealthPercentage = EstimateHealthFromCycles(b.CycleCount);
  } else {
    b.HealthPercentage = b.CurrentCapacity == 100 ? 100 : 0;
  }

  if (auto v = Flag(d, "ExternalConnected")) b.ExternalConnected = *v;
  if (auto v = Flag(d, "BatteryIsCharging")) b.IsCharging = *v;
  // Later rules override earlier ones: FullyCharged gives "Full" even while charging, and a text
  // in BatteryChargingState replaces whatever was derived.
  if (Flag(d, "FullyCharged").value_or(false)) b.ChargingState = "Full";
  if (b.ChargingState.empty()) b.ChargingState = b.IsCharging ? "Charging" : "Not Charging";
  if (const Value* v = Find(d, "BatteryChargingState"); v && std::holds_alternative<std::string>(*v)) {
    b.ChargingState = std::get<std::string>(*v);
  }

  if (auto v = IntOrText(d, "AdapterVoltage")) b.AdapterVoltage = *v;
  if (auto v = IntOrText(d, "AdapterCurrent")) b.AdapterCurrent = *v;
  if (const Value* v = Find(d, "BatteryTemperature")) {
    if (auto r = std::get_if<double>(v)) b.BatteryTemperature = *r;
    if (auto s = std::get_if<std::string>(v)) b.BatteryTemperature = ParseFloat64String(*s);
  }
  if (b.AdapterVoltage > 0 && b.AdapterCurrent > 0) b.Watts = Watts(b.AdapterVoltage, b.AdapterCurrent);
  return b;
}

errors::Result<std::string> Provider::GetBatteryHealth() {
  errors::Result<types::BatteryInfo> b = GetBatteryInfo();
  if (!b.ok()) return b.error();
  return HealthWord(b.value().HealthPercentage);
}

errors::Result<Summary> Provider::FormatBatterySummary() {
  errors::Result<types::BatteryInfo> reading = GetBatteryInfo();
  if (!reading.ok()) return reading.error();
  const types::BatteryInfo& b = reading.value();
  // This second reading may differ from the first, so the word need not match health_percentage.
  // Its failure costs just the word, not the summary.
  errors::Result<std::string> health = GetBatteryHealth();

  Summary s;
  s["current_capacity"] = b.CurrentCapacity;
  s["health_percentage"] = b.HealthPercentage;
  s["health_status"] = health.ok() ? health.value() : std::string("未知");
  s["cycle_count"] = b.CycleCount;
  s["is_charging"] = b.IsCharging;
  s["charging_state"] = b.ChargingState;
  s["external_connected"] = b.ExternalConnected;
  // The adapter, temperature and watts keys are left out unless positive, so a consumer must
  // expect them to be absent.
  if (b.AdapterVoltage > 0) s["adapter_voltage"] = b.AdapterVoltage;
  if (b.AdapterCurrent > 0) s["adapter_current"] = b.AdapterCurrent;
  if (b.BatteryTemperature > 0) s["battery_temperature"] = b.BatteryTemperature;
  if (b.Watts > 0) s["watts"] = b.Watts;
  s["is_healthy"] = b.HealthPercentage >= 80;
  s["is_low_battery"] = b.CurrentCapacity < 20;
  return s;
}

}  // namespace probex::info::battery

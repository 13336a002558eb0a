#pragma once

#include <cstdint>
#include <string>

#include "pkg/json/writer.hpp"

namespace probex::types {

/// One battery reading. The adapter and temperature fields stay 0 when not read.
struct BatteryInfo {
  std::int64_t CurrentCapacity = 0;     // percent
  std::int64_t DesignCapacity = 0;      // mAh
  std::int64_t FullChargeCapacity = 0;  // mAh
  double HealthPercentage = 0;
  std::int64_t CycleCount = 0;
  bool IsCharging = false;
  std::string ChargingState;
  bool ExternalConnected = false;
  std::int64_t AdapterVoltage = 0;  // mV
  std::int64_t AdapterCurrent = 0;  // mA
  double BatteryTemperature = 0;    // degrees Celsius
  std::int64_t BootVoltage = 0;
  std::int64_t InstantAmperage = 0;
  std::int64_t Watts = 0;

  bool IsHealthy() const { return HealthPercentage >= 80; }
  bool IsLowBattery() const { return CurrentCapacity < 20; }
};

json::Value ToJson(const BatteryInfo& b);

/// Full-charge over design capacity in percent, rounded half away from zero, capped at 100;
/// 0 when the design capacity is below 1.
double CalculateHealthPercentage(std::int64_t designCapacity, std::int64_t fullChargeCapacity);

}  // namespace probex::types

/*
 * Turns a battery reading into ordered JSON and, separately, derives a health percentage from two
 * capacities. ToJson writes the stored HealthPercentage and does not compute it.
 */
#include "pkg/types/battery_info.hpp"

#include <cmath>

namespace probex::types {

json::Value ToJson(const BatteryInfo& b) {
  json::Value j = json::Value::object();
  j["currentCapacity"] = b.CurrentCapacity;
  j["designCapacity"] = b.DesignCapacity;
  j["fullChargeCapacity"] = b.FullChargeCapacity;
  j["healthPercentage"] = b.HealthPercentage;
  j["cycleCount"] = b.CycleCount;
  j["isCharging"] = b.IsCharging;
  j["chargingState"] = b.ChargingState;
  j["externalConnected"] = b.ExternalConnected;
  // From here on a 0 drops the key, so a measured 0 reads the same as no reading.
  json::PutOmitEmpty(j, "adapterVoltage", b.AdapterVoltage);
  json::PutOmitEmpty(j, "adapterCurrent", b.AdapterCurrent);
  json::PutOmitEmpty(j, "batteryTemperature", b.BatteryTemperature);
  json::PutOmitEmpty(j, "bootVoltage", b.BootVoltage);
  json::PutOmitEmpty(j, "instantAmperage", b.InstantAmperage);
  json::PutOmitEmpty(j, "watts", b.Watts);
  return j;
}

double CalculateHealthPercentage(std::int64_t designCapacity, std::int64_t fullChargeCapacity) {
  if (designCapacity < 1) return 0;
  double r = static_cast<double>(fullChargeCapacity) / static_cast<double>(designCapacity) * 100;
  double rounded = std::round(r);
  // Only the upper end is capped: 3300 of 3000 gives 100, but -1 of 200 gives -1.
  return rounded > 100 ? 100 : rounded;
}

}  // namespace probex::types

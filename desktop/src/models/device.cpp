/*
 * Ties JSON keys to the members of the device and battery records, one table per record type, so
 * that reading and writing follow the same description. Each Table() builds its table on the first
 * call and returns that same table from then on. The device table is a template, instantiated here
 * for both record names. Entry order matters: it is the order in which keys are written and in
 * which the positional form is read.
 */
#include "models/device.hpp"

#include <cmath>
#include <limits>

namespace korvane::device {
namespace {

using json::F;
using json::Field;

// A text that the probe tool leaves out when empty: absent or null reads as the empty text.
template <class R, std::string R::*M>
Field<R> TextOrEmpty(const char* name) {
  // The last two functions give an absent key and an empty text the same result. The writer puts
  // the key out even when the text is empty, so a record read without imei is written with
  // "imei":"".
  return Field<R>{
      name,
      true,
      [](json::Reader& r, R& rec) {
        // The null is taken before ReadString, so that it clears the member instead of reaching
        // the string reader. A false result passes the reader's failure on to the caller.
        bool isNull = false;
        if (!r.TakeNull(isNull)) return false;
        if (isNull) {
          (rec.*M).clear();
          return true;
        }
        return r.ReadString(rec.*M);
      },
      [](json::Ordered& obj, const char* key, const R& rec, bool) { obj[key] = rec.*M; },
      [](R& rec) { (rec.*M).clear(); },
  };
}

}  // namespace

// The tables are never destroyed: a daemon client's threads read lines until the process ends,
// also while static objects are being destroyed at exit.
template <const char* Name>
const json::RecordTable<BasicDeviceInfo<Name>>& BasicDeviceInfo<Name>::Table() {
  using R = BasicDeviceInfo<Name>;
  // C++ runs this initialization once even when several threads make the first call together. Each
  // instantiation has its own static, so the two record names never share a table. With omitAbsent
  // an optional member without a value loses its key: a null imei2 is not written back.
  static const auto* table = new json::RecordTable<R>{Name,
                                                      {F<&R::udid>("udid"),
                                                       F<&R::deviceName>("deviceName"),
                                                       F<&R::productType>("productType"),
                                                       F<&R::modelName>("modelName"),
                                                       F<&R::serialNumber>("serialNumber"),
                                                       TextOrEmpty<R, &R::imei>("imei"),
                                                       F<&R::imei2>("imei2"),
                                                       F<&R::meid>("meid"),
                                                       TextOrEmpty<R, &R::modelNumber>("modelNumber"),
                                                       TextOrEmpty<R, &R::ecid>("ecid"),
                                                       F<&R::productVersion>("productVersion"),
                                                       F<&R::buildVersion>("buildVersion"),
                                                       F<&R::activationState>("activationState"),
                                                       F<&R::passcodeEnabled>("passcodeEnabled"),
                                                       F<&R::isJailbroken>("isJailbroken"),
                                                       F<&R::colorCn>("colorCn"),
                                                       F<&R::colorEn>("colorEn"),
                                                       F<&R::storage>("storage"),
                                                       F<&R::aNumber>("aNumber"),
                                                       TextOrEmpty<R, &R::idLock>("idLock"),
                                                       TextOrEmpty<R, &R::saleArea>("saleArea"),
                                                       F<&R::skuid>("skuid"),
                                                       F<&R::lastSeen>("lastSeen")},
                                                      /*omitAbsent=*/true};
  return *table;
}

// The header declares both instantiations extern, and Table() is defined only in this source, so
// other sources link to these two. A further record name needs its own line here.
template struct BasicDeviceInfo<kDeviceInfoName>;
template struct BasicDeviceInfo<kDaemonDeviceInfoName>;

std::int32_t RoundHealth(double value) {
  // NaN has to go first: it compares false with both limits below and would reach the cast, which
  // is undefined for it.
  if (std::isnan(value)) return 0;
  double r = std::round(value);  // halves away from zero
  // The limits are tested on the rounded double, before the cast, because converting an
  // out-of-range double to an integer is undefined. 1e12 gives 2147483647 and -1e12 gives the
  // lowest 32-bit value.
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

const json::RecordTable<BatteryInfo>& BatteryInfo::Table() {
  using R = BatteryInfo;
  // healthPercentage has its own entry because its two directions differ: it is read as a full
  // double and written through RoundHealth. 87.5 stays 87.5 in memory but goes out as 88, so
  // reading the output again does not restore the record.
  static const auto* table = new json::RecordTable<R>{
      "BatteryInfo",
      {F<&R::currentCapacity>("currentCapacity"), F<&R::designCapacity>("designCapacity"),
       F<&R::fullChargeCapacity>("fullChargeCapacity"),
       Field<R>{"healthPercentage", false, [](json::Reader& r, R& rec) { return r.ReadF64(rec.healthPercentage); },
                [](json::Ordered& obj, const char* key, const R& rec, bool) {
                  obj[key] = RoundHealth(rec.healthPercentage);
                },
                [](R& rec) { rec.healthPercentage = 0; }},
       F<&R::cycleCount>("cycleCount"), F<&R::isCharging>("isCharging"), F<&R::chargingState>("chargingState"),
       F<&R::externalConnected>("externalConnected")}};
  return *table;
}

// The values follow the member order: five numbers, isCharging, chargingState, externalConnected.
// A member inserted in the middle of the struct shifts them.
BatteryInfo BatteryInfo::Placeholder() { return BatteryInfo{0, 0, 0, 0, 0, false, "Unknown", false}; }

const json::RecordTable<Device>& Device::Table() {
  static const auto* table = new json::RecordTable<Device>{
      "Device", {F<&Device::deviceInfo>("deviceInfo"), F<&Device::batteryInfo>("batteryInfo")}};
  return *table;
}

const json::RecordTable<DetectOutput>& DetectOutput::Table() {
  static const auto* table = new json::RecordTable<DetectOutput>{"DetectOutput",
                                                                 {F<&DetectOutput::devices>("devices")}};
  return *table;
}

const json::RecordTable<DeviceResponse>& DeviceResponse::Table() {
  using R = DeviceResponse;
  // count is read as a value of its own and not compared with the length of devices; a reply with
  // two devices and a count of 3 is accepted.
  static const auto* table = new json::RecordTable<R>{
      "DeviceResponse",
      {F<&R::timestamp>("timestamp"), F<&R::version>("version"), F<&R::devices>("devices"), F<&R::count>("count")}};
  return *table;
}

}  // namespace korvane::device

/*
 * Checks the device and battery records through their JSON form: what is accepted, what is written
 * back and the exact text of reading errors. Entry and kBattery supply the input for most tests,
 * which change one detail at a time. The error texts are compared whole, including line and column
 * where the input was text, so a change of wording or of key order in the tables shows up here.
 */
#include "models/device.hpp"

#include <gtest/gtest.h>

#include "contract_sample.hpp"
#include "json/writer.hpp"

namespace korvane::device {
namespace {

// A device entry as the probe tool writes it, with no SKU keys and the omitted-when-empty keys
// given explicitly where a test wants them.
std::string Entry(
    const std::string& extra = R"("imei":"356","modelNumber":"MN","ecid":"0x1","idLock":"无锁","saleArea":"CH",)") {
  // extra is spliced between two keys, so it has to be empty or end with a comma.
  return R"({"udid":"u1","deviceName":"n","productType":"iPhone9,1","modelName":"iPhone 7","serialNumber":"s",)" +
         extra +
         R"("productVersion":"13.3.1","buildVersion":"17D50","activationState":"Activated","passcodeEnabled":true,)"
         R"("isJailbroken":false,"lastSeen":"2026-01-01T08:00:00+08:00"})";
}

// The values are picked for their effect: 87.5 is a rounding tie, 85 must come back as 85.0, and
// watts is a key the record does not know, which reading has to skip.
constexpr char kBattery[] =
    R"({"currentCapacity":85,"designCapacity":1960,"fullChargeCapacity":1751.5,"healthPercentage":87.5,)"
    R"("cycleCount":512,"isCharging":false,"chargingState":"Not Charging","externalConnected":true,"watts":5})";

TEST(DeviceRecordsTest, ReadsAndWritesADeviceEntry) {
  auto value = json::ParseText(
      Entry(R"("imei":"356","imei2":null,"meid":null,"modelNumber":"MN","ecid":"1","idLock":"无锁","saleArea":"CH",)"));
  ASSERT_TRUE(value.ok());
  auto info = json::FromValue<DeviceInfo>(value.value());
  ASSERT_TRUE(info.ok()) << info.error().Display();
  EXPECT_FALSE(info.value().imei2);
  // The nulls of imei2 and meid and the absent colour, storage and SKU keys all disappear from the
  // output. idLock and saleArea stand before productVersion in the input but after isJailbroken
  // here, because writing follows the table.
  EXPECT_EQ(json::ToText(info.value()),
            R"({"udid":"u1","deviceName":"n","productType":"iPhone9,1","modelName":"iPhone 7","serialNumber":"s",)"
            R"("imei":"356","modelNumber":"MN","ecid":"1","productVersion":"13.3.1","buildVersion":"17D50",)"
            R"("activationState":"Activated","passcodeEnabled":true,"isJailbroken":false,"idLock":"无锁",)"
            R"("saleArea":"CH","lastSeen":"2026-01-01T08:00:00+08:00"})");
}

// The record as the probe tool writes it, the sample its own writer test and the page's test share.
TEST(DeviceRecordsTest, ReadsAndWritesBackTheSharedSample) {
  const std::string sample = testing_support::ContractSample("device_record.json");
  auto info = json::FromText<DeviceInfo>(sample);
  ASSERT_TRUE(info.ok()) << info.error().Display();
  const DeviceInfo& d = info.value();
  // The typographic apostrophe and the angle brackets must arrive as these very characters,
  // however the sample spells them.
  EXPECT_EQ(d.deviceName, "Tom’s <iPhone>");
  EXPECT_EQ(d.imei2, "IMEI2");
  EXPECT_EQ(d.skuid, "9");
  EXPECT_EQ(d.idLock, "关闭");
  EXPECT_TRUE(d.passcodeEnabled);
  EXPECT_EQ(d.lastSeen, "2024-03-05T06:07:08.25Z");
  // Every key is written back with its value (in the desktop's own key order).
  EXPECT_EQ(json::Value(json::ToJson(d)), json::ParseText(sample).value());
}

// The probe tool leaves these five out when empty (a Wi-Fi iPad has no IMEI): they read as empty.
TEST(DeviceRecordsTest, KeysTheProbeToolOmitsWhenEmptyReadAsEmptyText) {
  // The first text lacks all five keys; the second has a null imei and lacks the other four. Both
  // ways have to end in the same empty texts.
  for (const std::string& text : {Entry(""), Entry(R"("imei":null,)")}) {
    auto info = json::FromText<DeviceInfo>(text);
    ASSERT_TRUE(info.ok()) << info.error().Display();
    EXPECT_EQ(info.value().imei, "");
    EXPECT_EQ(info.value().saleArea, "");
    std::string written = json::ToText(info.value());
    // imei and modelNumber are neighbours only because imei2 and meid, which stand between them in
    // the table, have no value and are left out.
    EXPECT_NE(written.find(R"("imei":"","modelNumber":"","ecid":"")"), std::string::npos) << written;
  }
}

TEST(DeviceRecordsTest, ReadingFailuresNameTheFirstFault) {
  // The positional form: 23 values in declaration order, null for absent optional fields.
  json::Value arr23 = json::Value::array();
  // Indexes 13 and 14 are passcodeEnabled and isJailbroken, the two booleans; the other positions
  // accept a text. Index 6 is imei2, which may be null.
  for (int i = 0; i < 23; ++i) arr23.push_back(i == 13 || i == 14 ? json::Value(false) : json::Value("x"));
  arr23[6] = nullptr;
  EXPECT_TRUE(json::FromValue<DeviceInfo>(arr23).ok());
  json::Value arr22 = arr23, arr24 = arr23;
  // Dropping index 22 removes lastSeen, so the list ends one value early; arr24 has one value too
  // many. The two faults give different messages.
  arr22.erase(22);
  arr24.push_back("x");
  // The first two cases lack many keys, yet the error names udid, the first in the table. The
  // second also shows that keys are matched with their case: UDID does not fill udid.
  struct Case {
    json::Value value;
    std::string error;
  } cases[] = {
      {json::Value::parse(R"({"deviceName":"n"})"), "missing field `udid`"},
      {json::Value::parse(R"({"UDID":"u","deviceName":"n"})"), "missing field `udid`"},
      {[] {
         json::Value v = json::Value::parse(Entry());
         v["passcodeEnabled"] = 1;
         return v;
       }(),
       "invalid type: integer `1`, expected a boolean"},
      {nullptr, "invalid type: null, expected struct DeviceInfo"},
      {arr22, "invalid length 22, expected struct DeviceInfo with 23 elements"},
      {arr24, "invalid length 24, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto r = json::FromValue<DeviceInfo>(c.value);
    ASSERT_FALSE(r.ok()) << c.value.dump();
    EXPECT_EQ(r.error().json()->message, c.error) << c.value.dump();
  }
  // The same record under its other name: only the name in the message changes.
  auto daemonEntry = json::FromValue<DaemonDeviceInfo>(json::Value(5));
  EXPECT_EQ(daemonEntry.error().json()->message, "invalid type: integer `5`, expected struct DaemonDeviceInfo");
}

TEST(DeviceRecordsTest, BatteryReadsAnyNumberAndWritesHealthRounded) {
  auto b = json::FromText<BatteryInfo>(kBattery);
  ASSERT_TRUE(b.ok()) << b.error().Display();
  EXPECT_EQ(json::ToText(b.value()),
            R"({"currentCapacity":85.0,"designCapacity":1960.0,"fullChargeCapacity":1751.5,"healthPercentage":88,)"
            R"("cycleCount":512.0,"isCharging":false,"chargingState":"Not Charging","externalConnected":true})");
  // The pairs sit on both sides of a tie (87.5 and 87.49), on a negative tie and beyond both
  // 32-bit limits. The lowest value is written as a subtraction because 2147483648 does not fit an
  // int.
  for (auto [in, out] : std::initializer_list<std::pair<double, int>>{
           {87.5, 88}, {87.49, 87}, {99.5, 100}, {-0.5, -1}, {0, 0}, {1e12, 2147483647}, {-1e12, -2147483647 - 1}}) {
    EXPECT_EQ(RoundHealth(in), out) << in;
  }
  EXPECT_EQ(RoundHealth(std::nan("")), 0);
  auto nullCap = json::FromText<BatteryInfo>(R"({"currentCapacity":null})");
  // Column 23 is the last letter of null: the brace, the quoted key and the colon take 19 columns
  // and the word takes the next four.
  EXPECT_EQ(nullCap.error().json()->Description(), "invalid type: null, expected f64 at line 1 column 23");
}

TEST(DeviceRecordsTest, OneShotOutputReadsWithPositionsInErrors) {
  // Two things here must not stop the reading: the first device carries an unknown summary object,
  // and the count says 3 for a list of two.
  std::string two = R"({"timestamp":"t","version":"v1.2.3","devices":[{"deviceInfo":)" + Entry() +
                    R"(,"batteryInfo":)" + kBattery + R"(,"summary":{"x":1}},{"deviceInfo":)" + Entry() +
                    R"(,"batteryInfo":)" + kBattery + R"(}],"count":3})";
  auto r = json::FromText<DeviceResponse>(two);
  ASSERT_TRUE(r.ok()) << r.error().Display();
  EXPECT_EQ(r.value().devices.size(), 2u);
  EXPECT_EQ(r.value().devices[0].batteryInfo.currentCapacity, 85.0);

  // The columns tell when a fault is noticed. A missing key is known only at the closing brace,
  // column 44 in the first case, while a null list is reported at the end of the null, column 45.
  // Text after a complete value is a fault too.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"timestamp":"t","version":"v","devices":[]})", "missing field `count` at line 1 column 44"},
      {R"({"timestamp":"t","version":"v","devices":null,"count":1})",
       "invalid type: null, expected a sequence at line 1 column 45"},
      {R"({"timestamp":"t","version":"v","devices":[],"count":0}x)", "trailing characters at line 1 column 55"},
      {R"({"timestamp":"t","version":"v","Devices":[],"count":0})", "missing field `devices` at line 1 column 54"},
      {R"({"timestamp":"t","version":"v","devices":[],"count":-1})",
       "invalid value: integer `-1`, expected usize at line 1 column 54"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto bad = json::FromText<DeviceResponse>(c.text);
    ASSERT_FALSE(bad.ok()) << c.text;
    EXPECT_EQ(bad.error().json()->Description(), c.error) << c.text;
  }
}

TEST(DeviceRecordsTest, DetectOutputWritesEmptyListAndDevicesInOrder) {
  EXPECT_EQ(json::ToText(DetectOutput{}), R"({"devices":[]})");
  Device d{json::FromText<DeviceInfo>(Entry()).value(), BatteryInfo::Placeholder()};
  std::string text = json::ToText(DetectOutput{{d}});
  // Only the start and the end are compared, since the device entry between them has its own test.
  // In the placeholder healthPercentage is 0 while the other numbers are 0.0, because RoundHealth
  // yields an integer.
  EXPECT_TRUE(text.starts_with(R"({"devices":[{"deviceInfo":{"udid":"u1",)")) << text;
  EXPECT_TRUE(text.ends_with(R"("batteryInfo":{"currentCapacity":0.0,"designCapacity":0.0,"fullChargeCapacity":0.0,)"
                             R"("healthPercentage":0,"cycleCount":0.0,"isCharging":false,"chargingState":"Unknown",)"
                             R"("externalConnected":false}}]})"))
      << text;
}

}  // namespace
}  // namespace korvane::device

/*
 * Checks the record types' JSON as exact compact text, then the health, size and usage arithmetic
 * through tables and boundary values. Records go through ToJson and then Encode, so these tests
 * also depend on the writer's key order and number forms. The full device record is compared with
 * a shared sample file, which ties its keys and their order to other readers of that file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

#include "contract_sample.hpp"
#include "pkg/types/battery_info.hpp"
#include "pkg/types/device_info.hpp"
#include "pkg/types/size_format.hpp"
#include "pkg/types/storage_info.hpp"

namespace probex::types {
namespace {

std::string Compact(const json::Value& v) {
  std::string out, err;
  EXPECT_TRUE(json::Encode(v, json::Style::Compact, &out, &err)) << err;
  return out;
}

class RecordJsonTest : public ::testing::Test {
 protected:
  // Record times print in local time, so the zone is fixed to UTC to make the expected texts hold
  // on any machine.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
};

// Only UDID and LastSeen are set, so the expected text shows which keys stay when empty, such as
// deviceName, and which vanish, such as imei.
TEST_F(RecordJsonTest, DeviceInfoLeavesOutEmptyOptionalKeys) {
  DeviceInfo d;
  d.UDID = "00008030-001A2B3C4D5E6F70";
  d.LastSeen = std::chrono::system_clock::time_point(std::chrono::seconds(1709618828));
  EXPECT_EQ(
      R"({"udid":"00008030-001A2B3C4D5E6F70","deviceName":"","productType":"","modelName":"","serialNumber":"",)"
      R"("productVersion":"","buildVersion":"","activationState":"","passcodeEnabled":false,"isJailbroken":false,)"
      R"("lastSeen":"2024-03-05T06:07:08Z"})",
      Compact(ToJson(d)));
}

TEST_F(RecordJsonTest, DeviceInfoFullInFieldOrder) {
  // The values are matched to fields by position, so a field added or moved in DeviceInfo shifts
  // those after it, and neighbouring strings would swap without a compile error.
  DeviceInfo d{"u",
               "Tom’s <iPhone>",
               "iPhone12,1",
               "iPhone 11",
               "SN",
               "IMEI1",
               "IMEI2",
               "MEID",
               "MWLT2CH/A",
               "ECID",
               "17.1",
               "21B80",
               "Activated",
               true,
               false,
               "黑色",
               "Black",
               "128GB",
               "A2223",
               "9",
               "关闭",
               "CH/A",
               std::chrono::system_clock::time_point(std::chrono::milliseconds(1709618828250))};
  // The sample the desktop program and the page read too.
  EXPECT_EQ(korvane::testing_support::ContractSample("device_record.json"), Compact(ToJson(d)));
}

TEST_F(RecordJsonTest, BatteryAndStorageOmitZeroExtras) {
  BatteryInfo b;
  b.CurrentCapacity = 80;
  b.HealthPercentage = 93;
  b.ChargingState = "Charging";
  EXPECT_EQ(R"({"currentCapacity":80,"designCapacity":0,"fullChargeCapacity":0,"healthPercentage":93,"cycleCount":0,)"
            R"("isCharging":false,"chargingState":"Charging","externalConnected":false})",
            Compact(ToJson(b)));
  b.AdapterVoltage = 5000;
  b.BatteryTemperature = 30.5;
  b.Watts = 10;
  // The searched text runs up to the closing brace, so it also proves that adapterCurrent,
  // bootVoltage and instantAmperage are absent and that watts comes last.
  EXPECT_NE(std::string::npos,
            Compact(ToJson(b)).find(R"("adapterVoltage":5000,"batteryTemperature":30.5,"watts":10})"));

  // The positions are total, available, system, used and an empty partition list.
  StorageInfo s{1000, 400, 100, 600, {}};
  EXPECT_EQ(R"({"totalCapacity":1000,"availableCapacity":400,"systemCapacity":100,"usedCapacity":600})",
            Compact(ToJson(s)));
  s.DiskUsage.push_back({"data", 10, 5, 4096});
  EXPECT_NE(std::string::npos,
            Compact(ToJson(s)).find(
                R"("diskUsage":[{"partition":"data","totalBlocks":10,"freeBlocks":5,"blockSize":4096}])"));
}

TEST_F(RecordJsonTest, DeviceListAlwaysHasItsThreeKeys) {
  // Count keeps its default 0 and still appears, unlike the omit-when-empty fields.
  DeviceList l;
  l.Timestamp = std::chrono::system_clock::time_point(std::chrono::seconds(0));
  EXPECT_EQ(R"({"timestamp":"1970-01-01T00:00:00Z","devices":[],"count":0})", Compact(ToJson(l)));
}

TEST(HealthPercentageTest, Table) {
  // 3000 of 3227 is 92.97 and rounds to 93. 1 of 200 is exactly 0.5 and rounds away from zero to
  // 1, as -0.5 does to -1. Design capacities of 0 and -5 return 0 before any division.
  struct Case {
    std::int64_t design, full;
    double want;
  } cases[] = {
      {0, 3000, 0}, {-5, 3000, 0}, {3000, 3000, 100}, {3000, 3300, 100}, {3227, 3000, 93},
      {200, 1, 1},  {200, -1, -1}, {1751, 100, 6},    {3000, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, CalculateHealthPercentage(c.design, c.full)) << c.design << "/" << c.full;
  }
}

TEST(SizeFormatTest, Table) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // 999999 is 976.56 KB in base 1024, but in base 1000 it stays in KB and rounds up to "1000.0
  // KB". The largest 64-bit value reaches the last unit, E, in both bases, so the unit index stays
  // inside its table.
  struct Case {
    std::int64_t n;
    const char* binary;
    const char* decimal;
  } cases[] = {
      {0, "0 B", "0 B"},
      {-5, "-5 B", "-5 B"},
      {999, "999 B", "999 B"},
      {1000, "1000 B", "1.0 KB"},
      {1023, "1023 B", "1.0 KB"},
      {1536, "1.5 KB", "1.5 KB"},
      {999999, "976.6 KB", "1000.0 KB"},
      {1048575, "1024.0 KB", "1.0 MB"},
      {256LL << 30, "256.0 GB", "274.9 GB"},
      {kMax, "8.0 EB", "9.2 EB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.binary, FormatBytes(c.n)) << c.n;
    EXPECT_EQ(c.decimal, FormatBytesDecimal(c.n)) << c.n;
  }
}

TEST(StorageInfoTest, UsageAndFormattedCapacities) {
  StorageInfo s{256000000000, 56000000000, 10000000000, 200000000000, {}};
  // 200 / 256 is 0.78125, which a double holds exactly.
  EXPECT_DOUBLE_EQ(78.125, s.GetUsagePercentage());
  // A missing key would make operator[] add an empty text, which the comparisons below would then
  // report.
  auto f = s.FormatCapacity();
  EXPECT_EQ("256.0 GB", f["total"]);
  EXPECT_EQ("56.0 GB", f["available"]);
  EXPECT_EQ("10.0 GB", f["system"]);
  EXPECT_EQ("200.0 GB", f["used"]);
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(0, (StorageInfo{0, 0, 0, 500, {}}).GetUsagePercentage());

  BatteryInfo b;
  // Both values sit on their limits: 80 still counts as healthy, and 20 is not yet low while 19
  // is.
  b.HealthPercentage = 80;
  b.CurrentCapacity = 20;
  EXPECT_TRUE(b.IsHealthy());
  EXPECT_FALSE(b.IsLowBattery());
  b.CurrentCapacity = 19;
  EXPECT_TRUE(b.IsLowBattery());
}

}  // namespace
}  // namespace probex::types

/*
 * Checks how a battery reading is merged from its sources, first on a stub with chosen replies and
 * then on simulated phones behind RealManager. StubDevice hands out fixed maps or failures and
 * counts the queries, so the tests can check both the figures and which sources were asked. The
 * tables compare whole readings as JSON text. The later fixture also looks at the log of command
 * lines run against the simulated phones, which ties a reading to its exact queries and their
 * order.
 */
#include "internal/info/battery/provider.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "fake_devices.hpp"
#include "internal/mobiledevice/real_manager.hpp"
#include "internal/mobiledevice/simple_manager.hpp"
#include "pkg/errors/phone_error.hpp"

namespace probex::info::battery {
namespace {

using mobiledevice::TypedMap;
using types::BatteryInfo;

std::string Json(const BatteryInfo& b) {
  std::string out, err;
  json::Encode(types::ToJson(b), json::Style::Compact, &out, &err);
  return out;
}

/// A device whose three battery sources are given; none means the query fails.
class StubDevice : public mobiledevice::SimpleDevice {
 public:
  // An empty map and none differ: the first is a successful reply without keys, the second a
  // failed query.
  StubDevice(TypedMap domain, std::optional<TypedMap> io, std::optional<TypedMap> gg)
      : SimpleDevice("stub"), domain_(std::move(domain)), io_(std::move(io)), gg_(std::move(gg)) {}

  errors::Result<TypedMap> GetBatteryInfo() override {
    // The count goes up before the comparison, so failed calls are counted too; domainOkCalls 0
    // fails the first call and 1 fails the second.
    if (++domainCalls > domainOkCalls)
      return errors::ErrorPtr(errors::NewPhoneError(errors::ErrorTypeCommand, "获取电池信息失败"));
    return domain_;
  }
  errors::Result<mobiledevice::DiagnosticQueryResult> QueryIORegistry(const std::string& entry) override {
    ++ioCalls;
    // Checked inside the stub, so any test that reaches this query also verifies the entry name
    // the provider asks for.
    EXPECT_EQ("AppleSmartBattery", entry);
    return io_ ? errors::Result<TypedMap>(*io_) : errors::Result<TypedMap>(errors::New("exit status 1"));
  }
  errors::Result<TypedMap> GetGasGaugeInfo() override {
    ++ggCalls;
    return gg_ ? errors::Result<TypedMap>(*gg_) : errors::Result<TypedMap>(errors::New("exit status 1"));
  }

  // High enough that the domain does not fail unless a test lowers it.
  int domainOkCalls = 1000;
  int domainCalls = 0, ioCalls = 0, ggCalls = 0;

 private:
  TypedMap domain_;
  std::optional<TypedMap> io_, gg_;
};

using I = std::int64_t;
using S = std::string;

// Each case gives the domain, IORegistry and GasGauge replies, then the expected reading. Fields
// left out of want keep their defaults and so assert that nothing was filled in. In the second
// case 2790.9 is cut to 2790, and 2790 / 3100 gives 90 %; further down, 2950 / 3000 = 98.3 % is
// expected as 98.
TEST(BatteryReadingTest, SourcesAndRules) {
  struct Case {
    const char* name;
    TypedMap domain;
    std::optional<TypedMap> io, gg;
    BatteryInfo want;
    // Either 0 or 1: the GasGauge is left out when the IORegistry gave both the cycle count and
    // the design capacity.
    int ggCalls;
  } cases[] = {
      {"IORegistry has everything: no GasGauge",
       {},
       TypedMap{{"CycleCount", I{150}}, {"DesignCapacity", I{3000}}, {"NominalChargeCapacity", I{2700}}},
       TypedMap{},
       {.DesignCapacity = 3000,
        .FullChargeCapacity = 2700,
        .HealthPercentage = 90,
        .CycleCount = 150,
        .ChargingState = "Not Charging"},
       0},
      {"GasGauge design replaces the IORegistry's",
       {},
       TypedMap{{"DesignCapacity", I{3000}}, {"FullChargeCapacity", 2790.9}},
       TypedMap{{"DesignCapacity", I{3100}}, {"CycleCount", 12.7}},
       {.DesignCapacity = 3100,
        .FullChargeCapacity = 2790,
        .HealthPercentage = 90,
        .CycleCount = 12,
        .ChargingState = "Not Charging"},
       1},
      {"MaxCapacity 100 is a percentage",
       {},
       TypedMap{{"MaxCapacity", I{100}}},
       std::nullopt,
       {.ChargingState = "Not Charging"},
       1},
      {"MaxCapacity 101",
       {},
       TypedMap{{"MaxCapacity", I{101}}},
       std::nullopt,
       {.FullChargeCapacity = 101, .ChargingState = "Not Charging"},
       1},
      {"MaxCapacity real above 100",
       {},
       TypedMap{{"MaxCapacity", 100.5}},
       std::nullopt,
       {.FullChargeCapacity = 100, .ChargingState = "Not Charging"},
       1},
      {"first GasGauge key decides; the domain supplies the capacity",
       {{"MaximumCapacity", S("2950")}, {"BatteryDesignCapacity", S("3000")}},
       std::nullopt,
       TypedMap{{"NominalChargeCapacity", I{900}}, {"FullChargeCapacity", I{2900}}},
       {.DesignCapacity = 3000, .FullChargeCapacity = 2950, .HealthPercentage = 98, .ChargingState = "Not Charging"},
       1},
      {"small domain capacities are passed over",
       {{"FullChargeCapacity", S("950")}, {"MaximumCapacity", S("2950")}},
       std::nullopt,
       std::nullopt,
       {.FullChargeCapacity = 2950, .ChargingState = "Not Charging"},
       1},
      {"300 cycles",
       {{"BatteryCycleCount", I{300}}},
       std::nullopt,
       std::nullopt,
       {.HealthPercentage = 85, .CycleCount = 300, .ChargingState = "Not Charging"},
       1},
      {"301 cycles",
       {{"BatteryCycleCount", S("301")}},
       std::nullopt,
       std::nullopt,
       {.HealthPercentage = 89.95, .CycleCount = 301, .ChargingState = "Not Charging"},
       1},
      {"2000 cycles",
       {{"BatteryCycleCount", I{2000}}},
       std::nullopt,
       std::nullopt,
       {.HealthPercentage = 50, .CycleCount = 2000, .ChargingState = "Not Charging"},
       1},
      {"full charge without figures",
       {{"BatteryCurrentCapacity", I{100}}},
       std::nullopt,
       std::nullopt,
       {.CurrentCapacity = 100, .HealthPercentage = 100, .ChargingState = "Not Charging"},
       1},
      {"99 percent without figures",
       {{"BatteryCurrentCapacity", S("99")}},
       std::nullopt,
       std::nullopt,
       {.CurrentCapacity = 99, .ChargingState = "Not Charging"},
       1},
      {"fully charged while charging",
       {{"FullyCharged", true}, {"BatteryIsCharging", true}},
       std::nullopt,
       std::nullopt,
       {.IsCharging = true, .ChargingState = "Full"},
       1},
      {"the device's own state wins",
       {{"FullyCharged", S("TRUE")}, {"BatteryChargingState", S("Discharging")}},
       std::nullopt,
       std::nullopt,
       {.ChargingState = "Discharging"},
       1},
      {"power flags as texts",
       {{"ExternalConnected", S("TRUE")}, {"BatteryIsCharging", S(" true")}},
       std::nullopt,
       std::nullopt,
       {.ChargingState = "Not Charging", .ExternalConnected = true},
       1},
      {"adapter and temperature",
       {{"AdapterVoltage", I{5000}}, {"AdapterCurrent", S("2000")}, {"BatteryTemperature", 32.1}},
       std::nullopt,
       std::nullopt,
       {.ChargingState = "Not Charging",
        .AdapterVoltage = 5000,
        .AdapterCurrent = 2000,
        .BatteryTemperature = 32.1,
        .Watts = 10000},
       1},
      {"no voltage, no watts",
       {{"AdapterCurrent", I{2000}}, {"BatteryTemperature", S(" 25.5 ")}},
       std::nullopt,
       std::nullopt,
       {.ChargingState = "Not Charging", .AdapterCurrent = 2000, .BatteryTemperature = 25.5},
       1},
  };
  for (const auto& c : cases) {
    auto device = std::make_shared<StubDevice>(c.domain, c.io, c.gg);
    auto got = Provider(device).GetBatteryInfo();
    ASSERT_TRUE(got.ok()) << c.name;
    EXPECT_EQ(Json(c.want), Json(got.value())) << c.name;
    EXPECT_EQ(c.ggCalls, device->ggCalls) << c.name;
    // The IORegistry is asked once in every case, even where its query fails.
    EXPECT_EQ(1, device->ioCalls) << c.name;
  }
}

TEST(BatteryReadingTest, FailuresAndWords) {
  EXPECT_EQ("device not connected: nil device reference", Provider(nullptr).GetBatteryInfo().error()->Text());

  auto failing = std::make_shared<StubDevice>(TypedMap{}, TypedMap{}, TypedMap{});
  // With 0 allowed calls the first domain read already fails, and the provider must hand that
  // error on to its caller.
  failing->domainOkCalls = 0;
  EXPECT_EQ("获取电池信息失败 (code: 0, type: 3)", Provider(failing).GetBatteryInfo().error()->Text());
  EXPECT_EQ(0, failing->ioCalls);  // nothing else is read

  struct Word {
    TypedMap domain;
    const char* word;
  } words[] = {
      {{{"BatteryCycleCount", I{150}}}, "优秀"},                                                   // 92.5
      {{{"BatteryCycleCount", I{500}}}, "良好"},                                                   // 80
      {{{"BatteryCycleCount", I{800}}}, "一般"},                                                   // 70.1
      {{{"BatteryCycleCount", I{1500}}}, "较差"},                                                  // 56
      {{{"BatteryDesignCapacity", I{3000}}, {"BatteryFullChargeCapacity", I{1001}}}, "需要更换"},  // 33
  };
  // The words are reached through the whole path from reading to percentage. 500 cycles give
  // exactly 80 and so the better word, and 800 give 80 - 0.033 x 300 = 70.1. In the last row 1001
  // is the smallest whole capacity the domain search accepts, and 1001 / 3000 gives 33.
  for (const auto& w : words) {
    EXPECT_EQ(w.word,
              Provider(std::make_shared<StubDevice>(w.domain, std::nullopt, std::nullopt)).GetBatteryHealth().value());
  }

  // The health word comes from a second reading; when only that one fails the word is unknown.
  auto second = std::make_shared<StubDevice>(TypedMap{{"BatteryCycleCount", I{150}}}, std::nullopt, std::nullopt);
  // Call 1 supplies the figures; call 2 raises domainCalls to 2, which exceeds 1, and fails.
  second->domainOkCalls = 1;
  Summary s = Provider(second).FormatBatterySummary().value();
  EXPECT_EQ(mobiledevice::Value(S("未知")), s["health_status"]);
  // Values compare by kind as well as content, so the percentage must be stored as a real.
  EXPECT_EQ(mobiledevice::Value(92.5), s["health_percentage"]);
  // The failed read is counted too, which proves that the word had a reading of its own.
  EXPECT_EQ(2, second->domainCalls);
}

// The rows sit on both sides of each band edge, such as 100 and 101 or 800 and 801, so moving an
// edge by one cycle breaks a row. 1800 is where the last line meets the floor: 70 - 0.02 x 1000 =
// 50.
TEST(BatteryReadingTest, CycleEstimate) {
  struct Case {
    I cycles;
    double health;
  } cases[] = {{1, 100},      {100, 100},  {101, 94.95}, {150, 92.5},  {300, 85},  {301, 89.95}, {500, 80},
               {501, 79.967}, {600, 76.7}, {800, 70.1},  {801, 69.98}, {1000, 66}, {1800, 50},   {5000, 50}};
  // EXPECT_EQ on doubles is exact, so merely rearranging the formula can fail a row through
  // rounding. The cycle count is printed to identify the row.
  for (const auto& c : cases) EXPECT_EQ(c.health, EstimateHealthFromCycles(c.cycles)) << c.cycles;
}

// Pins the lenient reading: what follows the number is dropped, and a text with no usable digits
// gives 0 rather than an error. A leading plus ends the number before it starts, so "+5" is 0, and
// "1e3" stops at the e and gives 1.
TEST(BatteryReadingTest, LenientNumbers) {
  EXPECT_EQ(12, ParseInt64String("12abc"));
  EXPECT_EQ(0, ParseInt64String("-"));
  EXPECT_EQ(-42, ParseInt64String(" -42\r\n"));
  EXPECT_EQ(0, ParseInt64String("+5"));
  EXPECT_EQ(25.5, ParseFloat64String("25.5"));
  EXPECT_EQ(-0.5, ParseFloat64String(" -.5 "));
  EXPECT_EQ(12.5, ParseFloat64String("12.5.3"));
  EXPECT_EQ(1, ParseFloat64String("1e3"));
}

/// Readings of simulated phones that print the published outputs of real ones.
class BatteryOfRealOutputsTest : public ::testing::Test {
 protected:
  // Runs after both members are built and before the test body, so the simulated phones are active
  // before the manager connects to one.
  void SetUp() override { world_.Activate(); }
  fake_idevice::FakeDevices world_;
  mobiledevice::RealManager manager_;
};

TEST_F(BatteryOfRealOutputsTest, Table) {
  const std::string udid = "511f55043eacc2cf34a47a4ba258fdba8083fdf2";
  const std::string domainRun = "ideviceinfo -u " + udid + " -q com.apple.mobile.battery";
  const std::string ioRun = "idevicediagnostics -u " + udid + " ioregentry AppleSmartBattery";
  const std::string ggRun = "idevicediagnostics -u " + udid + " diagnostics GasGauge";
  // An AppleSmartBattery entry that has every figure (key names as the published reference).
  const std::string fullIORegistry =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>IORegistry</key>\n\t<dict>\n"
      "\t\t<key>CycleCount</key>\n\t\t<integer>312</integer>\n"
      "\t\t<key>DesignCapacity</key>\n\t\t<integer>1960</integer>\n"
      "\t\t<key>NominalChargeCapacity</key>\n\t\t<integer>1725</integer>\n"
      "\t</dict>\n</dict>\n</plist>\n";
  struct Case {
    const char* templateName;
    std::string ioregentry;  // replaces the template's IORegistry reply when not empty
    BatteryInfo want;
    // Command lines in the expected order; a list without the GasGauge run shows that it was not
    // queried.
    std::vector<std::string> runs;
  } cases[] = {
      // Domain 70 %, charging on external power; empty IORegistry reply; GasGauge 275 cycles,
      // design 1751 mAh, full charge 1600 mAh: 1600 / 1751 = 91.38 % -> 91.
      {"iphone7",
       "",
       {.CurrentCapacity = 70,
        .DesignCapacity = 1751,
        .FullChargeCapacity = 1600,
        .HealthPercentage = 91,
        .CycleCount = 275,
        .IsCharging = true,
        .ChargingState = "Charging",
        .ExternalConnected = true},
       {domainRun, ioRun, ggRun}},
      // GasGauge since iOS 12.2: full charge 100 (a percentage) is not a capacity, so the health
      // comes from 425 cycles: 90 - 0.05 x 125 = 83.75.
      {"iphone-a12",
       "",
       {.CurrentCapacity = 70,
        .DesignCapacity = 1751,
        .HealthPercentage = 83.75,
        .CycleCount = 425,
        .IsCharging = true,
        .ChargingState = "Charging",
        .ExternalConnected = true},
       {domainRun, ioRun, ggRun}},
      // The IORegistry gives cycles and design capacity, so GasGauge is not asked:
      // 1725 / 1960 = 88.01 % -> 88.
      {"iphone7",
       fullIORegistry,
       {.CurrentCapacity = 70,
        .DesignCapacity = 1960,
        .FullChargeCapacity = 1725,
        .HealthPercentage = 88,
        .CycleCount = 312,
        .IsCharging = true,
        .ChargingState = "Charging",
        .ExternalConnected = true},
       {domainRun, ioRun}},
      // No battery domain lines and no diagnostics replies.
      {"iphone7plus-locked", "", {.ChargingState = "Not Charging"}, {domainRun, ioRun, ggRun}},
  };
  for (const auto& c : cases) {
    // The cases share one udid, so the phone of the case before has to go before the next template
    // is attached.
    world_.Detach(udid);
    world_.Attach(udid, c.templateName);
    if (!c.ioregentry.empty()) world_.Write(udid, "ioregentry-AppleSmartBattery.plist", c.ioregentry);
    // The log of runs grows across cases, and its length here marks where this case begins. It is
    // taken before Connect, so a command logged by Connect would also show up in the comparison.
    size_t before = world_.Runs().size();
    auto got = Provider(manager_.Connect(udid).value()).GetBatteryInfo();
    ASSERT_TRUE(got.ok()) << c.templateName;
    EXPECT_EQ(Json(c.want), Json(got.value())) << c.templateName;
    std::vector<std::string> runs = world_.Runs();
    runs.erase(runs.begin(), runs.begin() + static_cast<long>(before));
    EXPECT_EQ(c.runs, runs) << c.templateName;
  }
}

TEST_F(BatteryOfRealOutputsTest, UntrustedPhoneAndSummary) {
  world_.Attach("u1");
  world_.Write("u1", "untrusted");
  EXPECT_EQ("获取电池信息失败 (code: 0, type: 3)",
            Provider(manager_.Connect("u1").value()).GetBatteryInfo().error()->Text());
  // The failed domain query ends the reading, so no diagnostics command follows it.
  EXPECT_EQ(1u, world_.Runs().size());

  world_.Attach("p1");
  Summary s = Provider(manager_.Connect("p1").value()).FormatBatterySummary().value();
  // Comparing the whole map also proves that the adapter, temperature and watts keys are absent
  // when they have no positive value. 91 is at least 80, so is_healthy is true, and 70 is not
  // below 20, so is_low_battery is false.
  EXPECT_EQ((Summary{{"charging_state", S("Charging")},
                     {"current_capacity", I{70}},
                     {"cycle_count", I{275}},
                     {"external_connected", true},
                     {"health_percentage", 91.0},
                     {"health_status", S("优秀")},
                     {"is_charging", true},
                     {"is_healthy", true},
                     {"is_low_battery", false}}),
            s);
  // The total includes the single run of the first phone: 1 + 2 x 3 = 7.
  EXPECT_EQ(7u, world_.Runs().size());  // two readings of three queries each
}

}  // namespace
}  // namespace probex::info::battery

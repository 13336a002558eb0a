/*
 * Checks how Provider turns a device's disk-usage map into capacities and a printable summary. The
 * first test feeds hand-made maps through a stub device, so that key choices and fallbacks show up
 * one at a time, then covers an empty map, a failing device and a null one. The second follows a
 * reading from a fake device tool through RealManager to encoded JSON and counts the tool runs.
 */
#include "internal/info/storage/provider.hpp"

#include <gtest/gtest.h>

#include "fake_devices.hpp"
#include "internal/mobiledevice/real_manager.hpp"
#include "internal/mobiledevice/simple_manager.hpp"

namespace probex::info::storage {
namespace {

using mobiledevice::TypedMap;
using I = std::int64_t;
using S = std::string;

// Answers a disk-usage request with a copy of the map it was built with; the rest of its behaviour
// is SimpleDevice's.
class StubDevice : public mobiledevice::SimpleDevice {
 public:
  explicit StubDevice(TypedMap usage) : SimpleDevice("stub"), usage_(std::move(usage)) {}
  errors::Result<TypedMap> GetDiskUsageInfo() override { return usage_; }

 private:
  TypedMap usage_;
};

TEST(StorageReadingTest, KeyChoices) {
  // A zero or a value that is not a size passes the choice on: TotalDataAvailable "0" gives way to
  // AvailableDiskCapacity 5000, and a TotalDiskCapacity of true to the text " 12 GB ", read as 12.
  // Used is total minus available, 1000 - 400 = 600, and stays 0 when either of them is 0.
  struct Case {
    TypedMap usage;
    I total, available, system, used;
  } cases[] = {
      {{{"TotalDiskCapacity", I{128'000'000'000}}, {"TotalDataAvailable", S("64000000000")}},
       128'000'000'000,
       64'000'000'000,
       0,
       64'000'000'000},
      {{{"TotalDataCapacity", I{1000}}, {"AvailableDiskCapacity", I{400}}, {"TotalSystemCapacity", I{7}}},
       1000,
       400,
       7,
       600},
      {{{"TotalDataAvailable", S("0")}, {"AvailableDiskCapacity", I{5000}}}, 0, 5000, 0, 0},
      {{{"TotalDiskCapacity", I{1000}}}, 1000, 0, 0, 0},
      {{{"TotalDiskCapacity", true}, {"TotalDataCapacity", S(" 12 GB ")}}, 12, 0, 0, 0},
  };
  for (const auto& c : cases) {
    types::StorageInfo s = Provider(std::make_shared<StubDevice>(c.usage)).GetStorageInfo().value();
    EXPECT_EQ(c.total, s.TotalCapacity);
    EXPECT_EQ(c.available, s.AvailableCapacity);
    EXPECT_EQ(c.system, s.SystemCapacity);
    EXPECT_EQ(c.used, s.UsedCapacity);
  }
  // An empty map gives a total of 0, which cannot be divided by; the summary then reports 0
  // percent used and 100 percent free.
  Summary empty = Provider(std::make_shared<StubDevice>(TypedMap{})).FormatStorageSummary().value();
  EXPECT_EQ(0.0, empty["usage_percentage"].get<double>());
  EXPECT_EQ(100.0, empty["free_percentage"].get<double>());

  // The simulated device has no disk usage: its error comes back unchanged.
  auto sim = std::make_shared<mobiledevice::SimpleDevice>("sim");
  EXPECT_EQ("模拟设备不支持磁盘使用信息 (code: 0, type: 5)", Provider(sim).GetStorageInfo().error()->Text());
  EXPECT_EQ("device not connected: nil device reference", Provider(nullptr).FormatStorageSummary().error()->Text());
}

TEST(StorageReadingTest, PublishedDiskUsageOutput) {
  fake_idevice::FakeDevices world;
  world.Activate();
  world.Attach("p1");
  mobiledevice::RealManager manager;
  Provider provider(manager.Connect("p1").value());

  // TotalDiskCapacity 31698497536; TotalDataAvailable (a text) 20478181376.
  types::StorageInfo s = provider.GetStorageInfo().value();
  EXPECT_EQ(31698497536, s.TotalCapacity);
  EXPECT_EQ(20478181376, s.AvailableCapacity);
  EXPECT_EQ(3319042048, s.SystemCapacity);
  // 31698497536 - 20478181376; the system capacity is not taken off.
  EXPECT_EQ(11220316160, s.UsedCapacity);

  Summary summary = provider.FormatStorageSummary().value();
  std::string out, err;
  json::Value doc(summary);
  ASSERT_TRUE(json::Encode(doc, json::Style::Compact, &out, &err));
  // The human sizes count in 1024s: 31698497536 / 1073741824 is about 29.52, printed as 29.5 GB.
  EXPECT_EQ(R"({"available":{"bytes":20478181376,"human":"19.1 GB"},"free_percentage":64.60300319516065,)"
            R"("total":{"bytes":31698497536,"human":"29.5 GB"},"usage_percentage":35.39699680483935,)"
            R"("used":{"bytes":11220316160,"human":"10.4 GB"}})",
            out);
  // One run for GetStorageInfo and one for FormatStorageSummary: neither reuses the other's
  // reading.
  EXPECT_EQ(2, world.CountRuns("ideviceinfo -u p1 -q com.apple.disk_usage"));
}

}  // namespace
}  // namespace probex::info::storage

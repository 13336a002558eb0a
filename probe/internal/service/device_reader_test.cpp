/*
 * Runs ReadDeviceInfo on fake phones reached through a RealManager, with a lookup that notes each
 * call it gets. The tests compare the two option sets: they agree on a readable phone and differ
 * on one that has gone.
 */
#include "internal/service/device_reader.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_devices.hpp"
#include "internal/mobiledevice/real_manager.hpp"

namespace probex::service {
namespace {

using namespace std::chrono_literals;

class DeviceReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { world_.Activate(); }

  // Reads `udid` as the scanner and the daemon's connections do: one reading scope around it.
  errors::Result<types::DeviceInfo> Read(const std::string& udid, ReadOptions options) {
    auto connected = manager_.Connect(udid);
    if (!connected.ok()) return connected.error();
    // Declared after `connected`, so the scope ends before the device pointer is released.
    mobiledevice::ReadingScope scope = connected.value()->BeginReading();
    return ReadDeviceInfo(*connected.value(), udid, lookup_, "tok", options);
  }

  fake_idevice::FakeDevices world_;
  // The tools' default limits: only a guard against a hang, which a loaded machine never reaches.
  mobiledevice::RealManager manager_{mobiledevice::Settings{}};
  // One "code|token" string per lookup, in call order, such as "MNH12|tok".
  std::vector<std::string> lookups_;
  SKULookup lookup_ = [this](const std::string& code, const std::string& token) {
    lookups_.push_back(code + "|" + token);
    // MNH12 is the one known code; another gets an empty answer, which counts as not found.
    if (code != "MNH12") return sku::Lookup{};
    return sku::Lookup{
        std::make_shared<const sku::SKUEntry>(sku::SKUEntry{
            .SKUID = "sku-7", .ColorEN = "Black", .ColorCN = "黑色", .Storage = "128GB", .ANumber = "A1660"}),
        true};
  };
};

TEST_F(DeviceReaderTest, BothReadingsGiveTheSameRecordOfAReadablePhone) {
  world_.Attach("p1");
  for (ReadOptions options : {ReadOptions{}, ReadOptions{.failWhenUnreadable = false, .logFailures = false}}) {
    errors::Result<types::DeviceInfo> info = Read("p1", options);
    ASSERT_TRUE(info.ok()) << info.error()->Text();
    EXPECT_EQ("p1", info.value().UDID);
    EXPECT_EQ("iPhone7_1331", info.value().DeviceName);
    EXPECT_EQ("iPhone9,1", info.value().ModelName);
    EXPECT_EQ("MNH12", info.value().ModelNumber);
    EXPECT_EQ("黑色", info.value().ColorCN);
    EXPECT_EQ("sku-7", info.value().SKUID);
  }
  // Two readings make two lookups: the first answer is not reused for the second.
  EXPECT_EQ((std::vector<std::string>{"MNH12|tok", "MNH12|tok"}), lookups_);
}

TEST_F(DeviceReaderTest, AnUnreadablePhoneFailsAScanButAConnectionKeepsWhatItHas) {
  world_.Attach("gone");
  world_.Detach("gone");
  errors::Result<types::DeviceInfo> scanned = Read("gone", {});
  // Read also returns an error when Connect fails, but the second reading below succeeds, so
  // Connect works on a detached phone and it is the unreadable name that fails this one.
  EXPECT_FALSE(scanned.ok());
  errors::Result<types::DeviceInfo> kept = Read("gone", {.failWhenUnreadable = false, .logFailures = false});
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ("gone", kept.value().UDID);
  EXPECT_EQ("", kept.value().DeviceName);
  EXPECT_TRUE(lookups_.empty());  // no model number, no lookup
}

}  // namespace
}  // namespace probex::service

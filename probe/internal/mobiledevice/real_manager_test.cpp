/*
 * Drives the manager and device classes against a fake set of phones and tools, then checks the
 * values returned and the command lines the tools logged. A test attaches phones to world_, writes
 * small control files that make a tool fail, hang or answer slowly, and calls the real code. Run
 * counts are the main evidence for caching and retrying, since a returned value alone does not
 * show how often a tool was started. Retry sleeps are recorded in sleeps_ instead of being waited
 * for. The last test covers SimpleManager, which needs no fake tools.
 */
#include "internal/mobiledevice/real_manager.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "fake_devices.hpp"
#include "internal/mobiledevice/default_manager.hpp"
#include "internal/mobiledevice/real_device.hpp"
#include "internal/mobiledevice/simple_manager.hpp"

namespace probex::mobiledevice {
namespace {

using namespace std::chrono_literals;

constexpr char kPhone[] = "511f55043eacc2cf34a47a4ba258fdba8083fdf2";
constexpr char kPhone2[] = "00008020-001A62B9C4E0402E";

/// No child of this process is left unreaped.
bool NoChildLeft() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// GoogleTest builds a new fixture for each test, so phones, logged runs and recorded sleeps do not
// carry over from one test to the next.
class RealManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { world_.Activate(); }

  /// A manager whose retry sleeps are only recorded.
  RealManager Manager(Settings settings = {}) {
    // The lambda captures the fixture, so a manager made here must not outlive the test. It
    // records the delay in milliseconds and returns at once.
    return RealManager(settings, [this](std::chrono::milliseconds d) {
      std::lock_guard lock(mu_);
      sleeps_.push_back(d.count());
    });
  }
  std::shared_ptr<MobileDevice> Connect(RealManager& m, const std::string& udid) {
    auto device = m.Connect(udid);
    EXPECT_TRUE(device.ok());
    return device.value();
  }

  fake_idevice::FakeDevices world_;
  std::mutex mu_;
  std::vector<long> sleeps_;
};

TEST_F(RealManagerTest, ListsAttachedPhonesInPrintedOrder) {
  RealManager m = Manager();
  auto none = m.GetDeviceList();
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().empty());
  // One run shows that an empty list was not taken for a failure and retried.
  EXPECT_EQ(1, world_.CountRuns("idevice_id -l"));  // an empty list is a success

  world_.Attach(kPhone);
  world_.Attach(kPhone2, "iphone-a12");
  ::setenv("FAKE_IDEVICE_CRLF", "1", 1);
  // With the variable set, the lines end in CRLF. The comparison below fails if a carriage return
  // stays attached to a UDID.
  auto two = m.GetDeviceList();
  ::unsetenv("FAKE_IDEVICE_CRLF");
  ASSERT_TRUE(two.ok());
  // The order differs from the order of attaching: the manager must pass on what the tool prints
  // without sorting it by time.
  EXPECT_EQ((std::vector<std::string>{kPhone2, kPhone}), two.value());

  world_.Detach(kPhone2);
  EXPECT_EQ(std::vector<std::string>{kPhone}, m.GetDeviceList().value());
  // Three successful listings, so the retry path was not entered.
  EXPECT_TRUE(sleeps_.empty());
}

TEST_F(RealManagerTest, RetriesAfterDoublingSleeps) {
  world_.Attach(kPhone);
  // The "2" makes the first two runs fail, so the third attempt is the one that succeeds.
  world_.Write("", "idevice_id.fail", "2");
  RealManager m = Manager();
  auto list = m.GetDeviceList();
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(std::vector<std::string>{kPhone}, list.value());
  // One sleep before each repeat: 100 ms, then double that. The third attempt succeeds, so the 400
  // ms sleep is not reached.
  EXPECT_EQ((std::vector<long>{100, 200}), sleeps_);
  EXPECT_EQ(3, world_.CountRuns("idevice_id -l"));
}

TEST_F(RealManagerTest, GivesUpAfterFourAttempts) {
  world_.Attach(kPhone);
  // Output printed but a non-zero status: the output must not be used.
  world_.Write("", "idevice_id.exit_code", "3");
  RealManager m = Manager();
  auto list = m.GetDeviceList();
  ASSERT_FALSE(list.ok());
  EXPECT_EQ("操作在 3 次重试后仍然失败", list.error()->Text());
  // The default of 3 retries gives four attempts with three sleeps between them. A fourth entry
  // would mean the loop sleeps after its last attempt.
  EXPECT_EQ((std::vector<long>{100, 200, 400}), sleeps_);
  EXPECT_EQ(4, world_.CountRuns("idevice_id -l"));
}

TEST_F(RealManagerTest, HangingListIsCutAtEachDeadline) {
  world_.Write("", "idevice_id.hang");
  // One retry means two attempts, which keeps the test short: each has to run into its 150 ms
  // deadline.
  RealManager m = Manager({.deviceListRetries = 1});
  // Nothing here is timed, so any machine's speed passes: returning at all shows both attempts
  // were cut (the tool never answers, so a missed deadline hangs the test until ctest's timeout
  // fails it). The attempts are counted by the recorded retry sleep between them, not by the
  // tool's log: a loaded machine may cut a run before the tool got to log itself.
  auto list = m.GetDeviceListWithTimeout(150ms);
  EXPECT_FALSE(list.ok());
  EXPECT_EQ("操作在 1 次重试后仍然失败", list.error()->Text());
  EXPECT_EQ(std::vector<long>{100}, sleeps_);
  EXPECT_LE(world_.CountRuns("idevice_id -l"), 2);
  // Cutting a tool is not enough, it must also be reaped. A zombie would make waitpid return its
  // pid, and a child still running would make it return 0, instead of failing with ECHILD.
  EXPECT_TRUE(NoChildLeft());
}

TEST_F(RealManagerTest, OneIdeviceinfoRunServesConcurrentGetters) {
  world_.Attach(kPhone);
  // The delay keeps the first load running long enough for the other threads to arrive and wait
  // for it. With an instant answer they could find the map already filled, and the waiting path
  // would go untested.
  world_.Write(kPhone, "ideviceinfo.delay_ms", "200");
  RealManager m = Manager();
  auto device = Connect(m, kPhone);
  EXPECT_EQ(0, world_.CountRuns("ideviceinfo"));  // connecting runs nothing

  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop changes it while threads start. Odd threads
    // ask for the product type and even ones for the serial number, so different getters must
    // share the run.
    threads.emplace_back([&, i] {
      auto v = i % 2 ? device->GetProductType() : device->GetSerialNumber();
      if (v.ok() && v.value() == (i % 2 ? "iPhone9,1" : "F71ZQ2X4HG74")) ++right;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(8, right.load());
  // Compares the whole log, so a second run or a run of some other tool fails the test too.
  EXPECT_EQ(std::vector<std::string>{std::string("ideviceinfo -u ") + kPhone}, world_.Runs());

  EXPECT_EQ("CH/A", device->GetSaleArea());
  EXPECT_EQ(1, world_.CountRuns("ideviceinfo"));
  // Disconnect empties the cache but leaves the handle usable: the next getter loads again and the
  // count goes from 1 to 2.
  ASSERT_EQ(nullptr, device->Disconnect());
  EXPECT_EQ("13.3.1", device->GetProductVersion().value());
  EXPECT_EQ(2, world_.CountRuns("ideviceinfo"));
}

TEST_F(RealManagerTest, IdentityOfARealPhone) {
  world_.Attach(kPhone);
  RealManager m = Manager();
  auto device = Connect(m, kPhone);
  // The load succeeded and just the key is absent, so the error names the key. A failed tool run
  // gives the tool's own error instead.
  EXPECT_EQ("key not found: InternationalMobileEquipmentIdentity2", device->GetIMEI2().error()->Text());
  EXPECT_EQ("355341086420188", device->GetIMEI().value());
  EXPECT_EQ("1483920573816204", device->GetECID().value());
  EXPECT_FALSE(device->IsPasscodeEnabled().ok());  // this phone prints no PasscodeEnabled
  EXPECT_EQ("Activated", device->GetIDLock());

  auto info = device->GetDeviceInfo().value();
  EXPECT_EQ(kPhone, info.UDID);
  EXPECT_EQ("iPhone7_1331", info.DeviceName);
  EXPECT_EQ("iPhone9,1", info.ProductType);
  EXPECT_EQ("iPhone9,1", info.ModelName);  // not in the table
  EXPECT_EQ("17D50", info.BuildVersion);
  EXPECT_EQ("Activated", info.ActivationState);
  EXPECT_EQ("Activated", info.IDLock);
  EXPECT_EQ("CH/A", info.SaleArea);
  // GetDeviceInfo does not read the IMEI, although GetIMEI returned one above.
  EXPECT_EQ("", info.IMEI);
  // Still one run after the missing keys: an absent key does not cause a reload.
  EXPECT_EQ(1, world_.CountRuns("ideviceinfo"));

  // A phone that says so has a passcode and an activation lock.
  world_.Write(kPhone, "ideviceinfo.txt",
               "PasscodeEnabled: TRUE\r\nfm-activation-locked: WUVT\r\nProductType: iPhone13,2\r\n");
  // Needed for the new text to be seen, as the cached map would go on answering with the old
  // values.
  device->Disconnect();
  EXPECT_TRUE(device->IsPasscodeEnabled().value());
  // The lock state comes from the fm-activation-locked line, and this reply has no ActivationState
  // to fall back on.
  EXPECT_EQ("有锁", device->GetIDLock());
  EXPECT_EQ("iPhone 12", device->GetDeviceInfo().value().ModelName);
  world_.Write(kPhone, "ideviceinfo.txt", "PasscodeEnabled: 1\n");
  device->Disconnect();
  // Only the word true counts, in upper or lower case. "1" is present and readable, so the result
  // is a plain false and not an error.
  EXPECT_FALSE(device->IsPasscodeEnabled().value());
}

TEST_F(RealManagerTest, FailedLoadIsNotRemembered) {
  world_.Attach(kPhone);
  world_.Write(kPhone, "ideviceinfo.fail", "2");
  RealManager m = Manager();
  auto device = Connect(m, kPhone);
  // No reading is open, so each getter here tries for itself: this is failing run 1, GetIDLock is
  // failing run 2 and turns it into an empty string, and the next GetDeviceName is run 3, which
  // succeeds.
  EXPECT_EQ("exit status 1", device->GetDeviceName().error()->Text());
  EXPECT_EQ("", device->GetIDLock());
  EXPECT_EQ("iPhone7_1331", device->GetDeviceName().value());
  EXPECT_EQ(3, world_.CountRuns("ideviceinfo"));

  // A phone that is gone: every getter fails, the record stays almost empty.
  auto gone = Connect(m, "0000000000000000000000000000000000000000");
  // The result is ok even though nothing could be loaded, so callers must look at the fields to
  // notice a phone that is gone.
  auto info = gone->GetDeviceInfo().value();
  EXPECT_EQ("0000000000000000000000000000000000000000", info.UDID);
  EXPECT_EQ("", info.DeviceName);
  EXPECT_EQ("", info.ModelName);
}

TEST_F(RealManagerTest, OneReadingSharesOneFailedLoad) {
  world_.Attach(kPhone);
  world_.Write(kPhone, "untrusted");
  RealManager m = Manager();
  auto device = Connect(m, kPhone);
  {
    // Keeps the first failure for the getters below. They still report it each in their own way:
    // an error, or an empty string from GetIDLock and GetSaleArea.
    ReadingScope reading = device->BeginReading();
    EXPECT_FALSE(device->GetDeviceName().ok());
    EXPECT_FALSE(device->GetSerialNumber().ok());
    EXPECT_FALSE(device->IsPasscodeEnabled().ok());
    EXPECT_EQ("", device->GetIDLock());
    EXPECT_EQ("", device->GetSaleArea());
    {
      ReadingScope nested = device->BeginReading();  // a second reader at the same time
      EXPECT_FALSE(device->GetIMEI().ok());
    }
    // The nested scope has ended and the count went from 2 to 1, not to 0, so the failure is still
    // remembered and this getter starts no run.
    EXPECT_FALSE(device->GetECID().ok());
    EXPECT_EQ(1, world_.CountRuns("ideviceinfo -u"));
  }
  // A reading of its own, also one run however many fields it reads.
  EXPECT_EQ("", device->GetDeviceInfo().value().DeviceName);
  // The outer reading dropped the failure when it closed, so GetDeviceInfo had to run the tool
  // once more: 1 becomes 2.
  EXPECT_EQ(2, world_.CountRuns("ideviceinfo -u"));

  // The next reading tries again and sees the phone once it is trusted.
  std::filesystem::remove(world_.DevicesDir() + "/" + kPhone + "/untrusted");
  {
    ReadingScope reading = device->BeginReading();
    EXPECT_EQ("iPhone7_1331", device->GetDeviceName().value());
  }
  // A third run, this time successful. Had the failure outlived its reading, the count would have
  // stayed at 2.
  EXPECT_EQ(3, world_.CountRuns("ideviceinfo -u"));
}

TEST_F(RealManagerTest, HangingToolIsCutAtTheUpperBound) {
  world_.Attach(kPhone);
  world_.Write(kPhone, "ideviceinfo.hang");
  world_.Write(kPhone, "idevicediagnostics.hang");
  // Sets the limit for a single tool run; without it the hanging fakes would hold the test for as
  // long as the default allows.
  RealManager m = Manager({.toolRunLimit = 200ms});
  auto device = Connect(m, kPhone);
  EXPECT_FALSE(device->GetDeviceName().ok());
  // The text shows the reader's own message, not the reason for the cut, which stays in the
  // wrapped error.
  EXPECT_EQ("获取 GasGauge 诊断信息失败 (code: 0, type: 3)", device->GetGasGaugeInfo().error()->Text());
  EXPECT_TRUE(NoChildLeft());
}

TEST_F(RealManagerTest, ReadersRunTheirCommandLines) {
  world_.Attach(kPhone);
  RealManager m = Manager();
  auto device = Connect(m, kPhone);

  TypedMap battery = device->GetBatteryInfo().value();
  EXPECT_EQ(Value(std::int64_t{70}), battery["BatteryCurrentCapacity"]);
  EXPECT_EQ(Value(true), battery["BatteryIsCharging"]);
  EXPECT_EQ(Value(false), battery["FullyCharged"]);
  EXPECT_EQ(Value(true), battery["ExternalChargeCapable"]);

  TypedMap disk = device->GetDiskUsageInfo().value();
  EXPECT_EQ(Value(std::int64_t{31698497536}), disk["TotalDiskCapacity"]);
  EXPECT_EQ(Value(std::int64_t{3319042048}), disk["TotalSystemCapacity"]);
  // Digits alone do not make a number: this key is not among the converted sizes, so it stays
  // text.
  EXPECT_EQ(Value(std::string("20478181376")), disk["TotalDataAvailable"]);
  EXPECT_EQ(Value(std::string("OkilyDokily")), disk["CalculateDiskUsage"]);
  // The phone does not print this key, and the reader must leave it out rather than add a zero.
  EXPECT_EQ(0u, disk.count("AvailableDiskCapacity"));

  // A reply with no usable values is a success with an empty map, not an error.
  EXPECT_TRUE(device->QueryIORegistry("AppleSmartBattery").value().empty());
  EXPECT_EQ(Value(std::int64_t{1600}), device->GetGasGaugeInfo().value()["FullChargeCapacity"]);
  EXPECT_EQ("20268466176", device->GetValueFromDomain("com.apple.disk_usage", "AmountDataAvailable").value());
  EXPECT_EQ("iPhone9,1", device->GetValueFromDomain("", "ProductType").value());
  // The empty domain is still handed to the tool, which is why the last expected line below ends
  // in "-q" and a space.
  EXPECT_EQ("CH/A", device->GetDomainInfo("").value().at("RegionInfo"));

  std::string u = std::string(" -u ") + kPhone;
  // Seven calls and seven lines in the same order: these readers start a tool each time and share
  // nothing with the identity cache. The exact text also pins the order of the arguments.
  EXPECT_EQ((std::vector<std::string>{
                "ideviceinfo" + u + " -q com.apple.mobile.battery",
                "ideviceinfo" + u + " -q com.apple.disk_usage",
                "idevicediagnostics" + u + " ioregentry AppleSmartBattery",
                "idevicediagnostics" + u + " diagnostics GasGauge",
                "ideviceinfo" + u + " -q com.apple.disk_usage -k AmountDataAvailable",
                "ideviceinfo" + u + " -k ProductType",
                "ideviceinfo" + u + " -q ",
            }),
            world_.Runs());
}

TEST_F(RealManagerTest, ReaderFailures) {
  world_.Attach(kPhone);
  world_.Write(kPhone, "untrusted");
  RealManager m = Manager();
  auto device = Connect(m, kPhone);
  // These two readers pass the tool's error on unchanged, while the next three wrap it in a
  // message of their own with type 3.
  EXPECT_EQ("exit status 1", device->GetDomainInfo("com.apple.mobile.battery").error()->Text());
  EXPECT_EQ("exit status 1", device->GetValueFromDomain("", "DeviceName").error()->Text());
  EXPECT_EQ("获取电池信息失败 (code: 0, type: 3)", device->GetBatteryInfo().error()->Text());
  EXPECT_EQ("获取磁盘使用信息失败 (code: 0, type: 3)", device->GetDiskUsageInfo().error()->Text());
  EXPECT_EQ("执行 IORegistry 查询失败 (code: 0, type: 3)",
            device->QueryIORegistry("AppleSmartBattery").error()->Text());
  // The wrapped error must keep the original one, as its own text no longer says what the tool
  // reported.
  EXPECT_NE(nullptr, device->GetBatteryInfo().error()->Cause());

  // An empty UDID runs nothing.
  auto blank = Connect(m, "");
  // The failing calls above have logged runs already, so the count is compared with this one and
  // not with zero.
  int before = static_cast<int>(world_.Runs().size());
  for (const auto& err :
       {blank->GetBatteryInfo().error(), blank->GetDiskUsageInfo().error(), blank->GetGasGaugeInfo().error(),
        blank->QueryIORegistry("AppleSmartBattery").error(), blank->GetDomainInfo("com.apple.disk_usage").error(),
        blank->GetValueFromDomain("", "DeviceName").error()}) {
    ASSERT_NE(nullptr, err);
    // Type 9, not 3: the check comes before any wrapping, so all six readers give the same error.
    EXPECT_EQ("设备 UDID 为空 (code: 0, type: 9)", err->Text());
  }
  EXPECT_EQ(before, static_cast<int>(world_.Runs().size()));
}

TEST_F(RealManagerTest, StartUpChoice) {
  world_.Attach(kPhone);
  auto real = NewDefaultManager();
  EXPECT_NE(nullptr, dynamic_cast<RealManager*>(real.get()));
  EXPECT_EQ(std::vector<std::string>{kPhone}, real->GetDeviceList().value());

  std::filesystem::create_directories(world_.Root() + "/empty-bin");
  // Activated again with a directory that holds no tools, so the default falls back to
  // SimpleManager.
  world_.Activate(std::vector<std::string>{world_.Root() + "/empty-bin"});
  auto simple = NewDefaultManager();
  ASSERT_NE(nullptr, dynamic_cast<SimpleManager*>(simple.get()));
  EXPECT_TRUE(simple->GetDeviceList().value().empty());
}

TEST(SimpleManagerTest, FixedSamplesAndNoReaders) {
  SimpleManager m;
  EXPECT_EQ(nullptr, m.Init());
  EXPECT_TRUE(m.GetDeviceList().value().empty());
  auto device = m.Connect("sim-1").value();
  auto info = device->GetDeviceInfo().value();
  EXPECT_EQ("sim-1", info.UDID);
  EXPECT_EQ("Mock Device", info.DeviceName);
  EXPECT_EQ("iPhone 12", info.ModelName);
  EXPECT_EQ("MOCK123456", info.SerialNumber);
  EXPECT_EQ("490154203237519", device->GetIMEI2().value());
  EXPECT_EQ(12345, device->StartService("x").value());
  EXPECT_NE(std::string::npos, device->ExportDeviceInfoAsJSON().value().find("\n  \"deviceName\": \"Mock Device\","));
  // Readers the sample device does not support answer with a type 5 error, so a caller can tell
  // them from an empty result.
  EXPECT_EQ("模拟设备不支持域查询 (code: 0, type: 5)", device->GetDomainInfo("x").error()->Text());
  EXPECT_EQ("模拟设备不支持域查询 (code: 0, type: 5)", device->GetValueFromDomain("x", "y").error()->Text());
  EXPECT_EQ("模拟设备不支持磁盘使用信息 (code: 0, type: 5)", device->GetDiskUsageInfo().error()->Text());
  EXPECT_EQ("模拟设备不支持电池信息 (code: 0, type: 5)", device->GetBatteryInfo().error()->Text());
  EXPECT_EQ("模拟设备不支持 GasGauge 诊断 (code: 0, type: 5)", device->GetGasGaugeInfo().error()->Text());
  EXPECT_EQ("模拟设备不支持 IORegistry 查询 (code: 0, type: 5)", device->QueryIORegistry("x").error()->Text());
}

}  // namespace
}  // namespace probex::mobiledevice

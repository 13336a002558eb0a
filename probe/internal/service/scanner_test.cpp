#include "internal/service/scanner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "fake_devices.hpp"
#include "internal/mobiledevice/real_device.hpp"
#include "internal/mobiledevice/real_manager.hpp"
#include "pkg/errors/phone_error.hpp"

namespace probex::service {

/// Lets the tests watch the scanner's lock.
struct ScannerTestAccess {
  static const concurrency::WriterPreferringMutex& Lock(const Scanner& s) { return s.mu_; }
  /// Callers waiting for the reading of `udid` under way (0 when none is).
  static std::size_t Waiting(const Scanner& s, const std::string& udid, const std::string& token = "") {
    std::lock_guard lock(s.flights_->mu);
    auto it = s.flights_->flights.find({udid, token});
    return it == s.flights_->flights.end() ? 0 : it->second.waiting.size();
  }
};

namespace {

using namespace std::chrono_literals;
using types::DeviceInfo;

/// The device tools' manager with a gate in front of each Connect (closed for the UDIDs the test
/// holds) and a count of open handles and running listings, so a test can hold readings where
/// it wants them and wait for late ones to end before its phones go away.
class TrackingManager : public mobiledevice::Manager {
 public:
  explicit TrackingManager(mobiledevice::Settings settings) : settings_(settings), real_(settings) {}

  void Cleanup() override { ++cleanups; }
  errors::ErrorPtr Init() override {
    ++inits;
    return initError;
  }
  errors::ErrorPtr SubscribeEvents(mobiledevice::DeviceEventCallback) override { return nullptr; }
  errors::ErrorPtr UnsubscribeEvents() override { return nullptr; }

  errors::Result<std::vector<std::string>> GetDeviceList() override {
    Change([&] { ++listing_; });
    auto list = real_.GetDeviceList();
    Change([&] { --listing_; });
    return list;
  }

  errors::Result<std::shared_ptr<mobiledevice::MobileDevice>> Connect(const std::string& udid) override {
    std::unique_lock lock(mu_);
    ++open_;
    ++arrived_[udid];
    cv_.notify_all();
    cv_.wait(lock, [&] { return !held_.count(udid) && !holdAll_; });
    return std::shared_ptr<mobiledevice::MobileDevice>(std::make_shared<Device>(udid, settings_, this));
  }

  void Hold(const std::string& udid) {
    Change([&] { held_.insert(udid); });
  }
  void HoldAll() {
    Change([&] { holdAll_ = true; });
  }
  void Release(const std::string& udid) {
    Change([&] { held_.erase(udid); });
  }
  void ReleaseAll() {
    Change([&] { held_.clear(), holdAll_ = false; });
  }
  bool WaitArrived(const std::string& udid, int n = 1) {
    return WaitFor([&] { return arrived_[udid] >= n; });
  }
  /// Connects made so far, over every phone.
  int Arrivals() {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& [udid, count] : arrived_) n += count;
    return n;
  }
  bool WaitClosed(const std::string& udid) {
    return WaitFor([&] { return closed_.count(udid) > 0; });
  }
  /// Every handle released and every listing over (late work included).
  bool WaitIdle() {
    return WaitFor([&] { return open_ == 0 && listing_ == 0; });
  }

  std::atomic<int> inits{0}, cleanups{0};
  errors::ErrorPtr initError;

 private:
  class Device : public mobiledevice::RealDevice {
   public:
    Device(std::string udid, mobiledevice::Settings s, TrackingManager* m) : RealDevice(udid, s), udid_(udid), m_(m) {}
    errors::ErrorPtr Disconnect() override {
      auto err = RealDevice::Disconnect();
      m_->Change([&] { --m_->open_, m_->closed_.insert(udid_); });
      return err;
    }

   private:
    std::string udid_;
    TrackingManager* m_;
  };

  template <class F>
  void Change(F f) {
    std::lock_guard lock(mu_);
    f();
    cv_.notify_all();
  }
  template <class F>
  bool WaitFor(F ready) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 30s, ready);
  }

  mobiledevice::Settings settings_;
  mobiledevice::RealManager real_;
  std::mutex mu_;
  std::condition_variable cv_;
  int open_ = 0, listing_ = 0;
  bool holdAll_ = false;
  std::set<std::string> held_, closed_;
  std::map<std::string, int> arrived_;
};

/// A SKU lookup that knows one model number and records every call.
class StubLookup {
 public:
  SKULookup Fn() {
    return [this](const std::string& code, const std::string& token) {
      std::lock_guard lock(mu_);
      calls_.push_back(code + "|" + token);
      if (code != "MNH12" || token.empty()) return sku::Lookup{};
      auto entry = std::make_shared<const sku::SKUEntry>(sku::SKUEntry{.SKUID = "sku-7",
                                                                       .SKU = "MNH12",
                                                                       .Product = "iPhone 7",
                                                                       .ColorEN = "Black",
                                                                       .ColorCN = "黑色",
                                                                       .Storage = "128GB",
                                                                       .ANumber = "A1660",
                                                                       .Sources = {"API"}});
      return sku::Lookup{entry, true};
    };
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> calls_;
};

std::string Json(const DeviceInfo& d) {
  std::string out, err;
  json::Encode(types::ToJson(d), json::Style::Compact, &out, &err);
  return out;
}

std::vector<std::string> Udids(const std::vector<DeviceInfo>& records) {
  std::vector<std::string> udids;
  for (const auto& r : records) udids.push_back(r.UDID);
  return udids;
}

std::string ErrorText(const errors::ErrorPtr& err) { return err ? err->Text() : "<none>"; }

/// Waits (at most 30 s) until `ready()` holds, for states no event announces.
template <class Ready>
bool WaitUntil(Ready ready) {
  for (auto until = std::chrono::steady_clock::now() + 30s; !ready();) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override { world_.Activate(); }
  void TearDown() override { EXPECT_TRUE(manager_->WaitIdle()) << "late work still running"; }

  // The scans' deadline only guards against a hang where a test does not set its own.
  Scanner Make(std::chrono::milliseconds scanTimeout = 60s) {
    return Scanner({.manager = manager_, .skuLookup = lookup_.Fn(), .scanTimeout = scanTimeout});
  }

  /// Ends a hung tool of `udid` (the devices folder when empty): it then answers as usual.
  void EndHang(const std::string& udid, const std::string& tool) {
    std::filesystem::remove(world_.DevicesDir() + (udid.empty() ? "" : "/" + udid) + "/" + tool + ".hang");
  }

  fake_idevice::FakeDevices world_;
  // The tools' limits only guard against a hang: a checked fake tool on a loaded machine may take
  // seconds, and a test ends the hangs it makes itself (EndHang).
  std::shared_ptr<TrackingManager> manager_ = std::make_shared<TrackingManager>(
      mobiledevice::Settings{.deviceListTimeout = 60s, .deviceListRetries = 0, .toolRunLimit = 60s});
  StubLookup lookup_;
};

TEST_F(ScannerTest, ReadsEveryPhoneAndCopiesFoundSkuFields) {
  world_.Attach("p1");                       // MNH12: known to the lookup
  world_.Attach("p2", "iphonexs-dualimei");  // no model number: no lookup
  world_.Attach("p3");
  world_.Write("p3", "ideviceinfo.txt", "DeviceName: Other\nModelNumber: MZZZ9\n");  // unknown to the lookup
  Scanner scanner = Make();
  scanner.SetAPIToken("tok");
  auto scan = scanner.ScanDevices(Context::Background());
  ASSERT_TRUE(scan.ok()) << ErrorText(scan.error());
  std::map<std::string, DeviceInfo> byUdid;
  for (const auto& r : scan.value()) byUdid[r.UDID] = r;
  ASSERT_EQ(3u, byUdid.size());

  const DeviceInfo& p1 = byUdid["p1"];
  EXPECT_EQ("iPhone7_1331", p1.DeviceName);
  EXPECT_EQ("iPhone9,1", p1.ProductType);
  EXPECT_EQ("iPhone9,1", p1.ModelName);
  EXPECT_EQ("13.3.1", p1.ProductVersion);
  EXPECT_EQ("F71ZQ2X4HG74", p1.SerialNumber);
  EXPECT_EQ("17D50", p1.BuildVersion);
  EXPECT_EQ("Activated", p1.ActivationState);
  EXPECT_EQ("355341086420188", p1.IMEI);
  EXPECT_EQ("", p1.IMEI2);
  EXPECT_EQ("35534108642018", p1.MEID);
  EXPECT_EQ("MNH12", p1.ModelNumber);
  EXPECT_EQ("1483920573816204", p1.ECID);
  EXPECT_EQ("黑色", p1.ColorCN);
  EXPECT_EQ("Black", p1.ColorEN);
  EXPECT_EQ("128GB", p1.Storage);
  EXPECT_EQ("A1660", p1.ANumber);
  EXPECT_EQ("sku-7", p1.SKUID);
  EXPECT_EQ("Activated", p1.IDLock);
  EXPECT_EQ("CH/A", p1.SaleArea);

  EXPECT_EQ("35XXXXXXXXXXXXXXXX", byUdid["p2"].IMEI2);
  // Not found: the five fields stay empty and out of the JSON.
  std::string p3 = Json(byUdid["p3"]);
  EXPECT_EQ("MZZZ9", byUdid["p3"].ModelNumber);
  for (const char* key : {"colorCn", "colorEn", "\"storage\"", "aNumber", "skuid"}) {
    EXPECT_EQ(std::string::npos, p3.find(key)) << key;
  }
  std::vector<std::string> calls = lookup_.Calls();
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ((std::vector<std::string>{"MNH12|tok", "MZZZ9|tok"}), calls);
  // One identity run per phone, however many fields it gives.
  EXPECT_EQ(3, world_.CountRuns("ideviceinfo -u"));
}

// The test ends the deadline itself (the caller's, which bounds the scan's) once the healthy
// phones' readings have reached the scan, so no machine is too slow for it.
TEST_F(ScannerTest, HangingPhoneIsLeftOutAtTheDeadline) {
  world_.Attach("a");
  world_.Attach("b");
  world_.Attach("c");
  world_.Write("b", "ideviceinfo.hang");
  for (const char* udid : {"a", "b", "c"}) manager_->Hold(udid);
  Scanner scanner = Make(60s);
  ContextPtr deadline = Context::WithCancel(Context::Background());
  std::optional<errors::Result<std::vector<DeviceInfo>>> scan;
  std::thread scanning([&] { scan = scanner.ScanDevices(deadline); });
  // A reading answers its callers in the order they came: once the test's own caller, which
  // joined the scan's reading, is answered, the scan has its outcome too.
  std::vector<std::future<errors::Result<DeviceInfo>>> joined;
  for (const char* udid : {"a", "c"}) {
    if (!manager_->WaitArrived(udid)) break;
    joined.push_back(std::async(std::launch::async,
                                [&scanner, udid] { return scanner.GetDeviceByUDID(Context::Background(), udid); }));
    EXPECT_TRUE(WaitUntil([&] { return ScannerTestAccess::Waiting(scanner, udid) == 2; })) << udid;
    manager_->Release(udid);
  }
  for (auto& j : joined) EXPECT_TRUE(j.get().ok());
  deadline->Cancel();  // b is still being read
  scanning.join();
  ASSERT_EQ(2u, joined.size()) << "the scan did not read both healthy phones";
  ASSERT_TRUE(scan->ok()) << ErrorText(scan->error());
  std::vector<std::string> udids = Udids(scan->value());
  std::sort(udids.begin(), udids.end());
  EXPECT_EQ((std::vector<std::string>{"a", "c"}), udids);
  // The late reading still releases its handle once its tool ends.
  EndHang("b", "ideviceinfo");
  manager_->Release("b");
  EXPECT_TRUE(manager_->WaitClosed("b"));
}

// A caller that stopped waiting for "b" leaves its reading running. Later scans neither start a
// second one (as a one-second poller would, every time) nor wait for it: they leave "b" out at
// once. The scans' deadline only guards against a hang.
TEST_F(ScannerTest, HangingPhoneHasOneReadingAtATime) {
  world_.Attach("a");
  world_.Attach("b");
  world_.Write("b", "ideviceinfo.hang");
  manager_->Hold("b");  // b's reading stays under way, however long the scans take
  Scanner scanner = Make(60s);
  auto gaveUp = Context::WithCancel(Context::Background());
  gaveUp->Cancel();
  EXPECT_EQ("获取设备 b 信息超时 (code: 0, type: 2)", ErrorText(scanner.GetDeviceByUDID(gaveUp, "b").error()));
  ASSERT_TRUE(manager_->WaitArrived("b"));
  for (int i = 0; i < 3; ++i) {
    auto scan = scanner.ScanDevices(Context::Background());
    ASSERT_TRUE(scan.ok()) << ErrorText(scan.error());
    EXPECT_EQ((std::vector<std::string>{"a"}), Udids(scan.value()));
  }
  EXPECT_EQ(3, world_.CountRuns("ideviceinfo -u a"));
  EXPECT_EQ(4, manager_->Arrivals()) << "b was connected more than once";
  // Once its tool answers the reading ends, and the next scan reads the phone anew.
  EndHang("b", "ideviceinfo");
  manager_->Release("b");
  ASSERT_TRUE(manager_->WaitClosed("b"));
  auto scan = scanner.ScanDevices(Context::Background());
  ASSERT_TRUE(scan.ok()) << ErrorText(scan.error());
  EXPECT_EQ(2u, scan.value().size());
  EXPECT_EQ(2, world_.CountRuns("ideviceinfo -u b"));
}

// Seventeen phones whose readings hang never hold back the reading of an eighteenth: readings are
// not capped below the phones attached.
TEST_F(ScannerTest, HangingPhonesNeverHoldBackAHealthyOne) {
  Scanner scanner = Make(60s);
  auto gaveUp = Context::WithCancel(Context::Background());
  gaveUp->Cancel();
  std::vector<std::string> hung;
  for (int i = 0; i < 17; ++i) {
    hung.push_back("h" + std::to_string(i));
    world_.Attach(hung.back());
    manager_->Hold(hung.back());
    EXPECT_FALSE(scanner.GetDeviceByUDID(gaveUp, hung.back()).ok());
  }
  for (const auto& h : hung) ASSERT_TRUE(manager_->WaitArrived(h)) << h;
  world_.Attach("ok");
  auto scan = scanner.ScanDevices(Context::Background());
  ASSERT_TRUE(scan.ok()) << ErrorText(scan.error());
  EXPECT_EQ((std::vector<std::string>{"ok"}), Udids(scan.value()));
  manager_->ReleaseAll();
}

TEST_F(ScannerTest, RecordsComeInCompletionOrder) {
  world_.Attach("a");
  world_.Attach("b");
  world_.Write("a", "ideviceinfo.delay_ms", "100");
  manager_->Hold("a");
  manager_->Hold("b");
  Scanner scanner = Make();
  std::optional<errors::Result<std::vector<DeviceInfo>>> records;
  std::thread scan([&] { records = scanner.ScanDevices(Context::Background()); });
  if (!manager_->WaitArrived("a")) {
    scan.join();  // the scan ended without reading "a"
    FAIL() << (records->ok() ? std::string("a scan without a") : ErrorText(records->error()));
  }
  manager_->Release("b");
  ASSERT_TRUE(manager_->WaitClosed("b"));
  manager_->Release("a");
  scan.join();
  ASSERT_TRUE(records->ok()) << ErrorText(records->error());
  EXPECT_EQ((std::vector<std::string>{"b", "a"}), Udids(records->value()));
}

TEST_F(ScannerTest, TimeoutsAndListingFailures) {
  // The listing hangs (until the test ends it) past the scan's deadline.
  world_.Write("", "idevice_id.hang");
  Scanner scanner = Make(100ms);
  auto late = scanner.ScanDevices(Context::Background());
  ASSERT_FALSE(late.ok());
  EXPECT_EQ("扫描设备超时 (code: 0, type: 2)", late.error()->Text());

  // A caller's earlier deadline counts too.
  scanner.SetScanTimeout(60s);
  late = scanner.ScanDevices(Context::WithTimeout(Context::Background(), 100ms));
  EXPECT_EQ("扫描设备超时 (code: 0, type: 2)", ErrorText(late.error()));
  EndHang("", "idevice_id");
  ASSERT_TRUE(manager_->WaitIdle());

  // The listing fails.
  world_.Write("", "idevice_id.fail");
  auto failed = scanner.ScanDevices(Context::Background());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ("扫描设备失败 (code: 0, type: 4)", failed.error()->Text());
  ASSERT_NE(nullptr, failed.error()->Cause());
  EXPECT_EQ("操作在 0 次重试后仍然失败", failed.error()->Cause()->Text());

  // No phone at all: an empty list.
  std::filesystem::remove(world_.DevicesDir() + "/idevice_id.fail");
  auto none = Make().ScanDevices(nullptr);
  ASSERT_TRUE(none.ok()) << ErrorText(none.error());
  EXPECT_TRUE(none.value().empty());
}

TEST_F(ScannerTest, GetDeviceByUDID) {
  world_.Attach("p1");
  Scanner scanner = Make(1ms);  // the scan time-out does not apply here
  auto one = scanner.GetDeviceByUDID(Context::Background(), "p1");
  ASSERT_TRUE(one.ok());
  EXPECT_EQ("iPhone7_1331", one.value().DeviceName);

  // Not attached: the tool says so, and the lookup fails with the type-4 error.
  auto gone = scanner.GetDeviceByUDID(nullptr, "gone");
  ASSERT_FALSE(gone.ok());
  auto phone = std::dynamic_pointer_cast<errors::PhoneError>(gone.error());
  ASSERT_TRUE(phone);
  EXPECT_EQ(errors::ErrorTypeScan, phone->Type());
  EXPECT_EQ(1, world_.CountRuns("ideviceinfo -u gone"));

  // The caller gives up (cancels) while the reading is held: a time-out, at once.
  manager_->Hold("p1");
  ContextPtr ctx = Context::WithCancel(Context::Background());
  std::thread cancel([&] {
    manager_->WaitArrived("p1", 2);
    ctx->Cancel();
  });
  auto cancelled = scanner.GetDeviceByUDID(ctx, "p1");
  cancel.join();
  EXPECT_EQ("获取设备 p1 信息超时 (code: 0, type: 2)", ErrorText(cancelled.error()));
  manager_->ReleaseAll();
}

TEST_F(ScannerTest, UntrustedPhoneCostsOneRunPerReading) {
  world_.Attach("u1");
  world_.Write("u1", "untrusted");
  Scanner scanner = Make();
  scanner.SetAPIToken("tok");
  for (int reading = 1; reading <= 2; ++reading) {
    auto scan = scanner.ScanDevices(Context::Background());
    ASSERT_TRUE(scan.ok());
    ASSERT_EQ(1u, scan.value().size());
    const DeviceInfo& d = scan.value()[0];
    EXPECT_EQ("u1", d.UDID);
    EXPECT_EQ("", d.DeviceName);
    EXPECT_EQ("", d.ModelNumber);
    EXPECT_EQ(reading, world_.CountRuns("ideviceinfo -u u1")) << "reading " << reading;
  }
  EXPECT_TRUE(lookup_.Calls().empty());
}

TEST_F(ScannerTest, TokenChangeWaitsForRunningScanAndHoldsBackLaterOnes) {
  world_.Attach("p1");
  Scanner scanner = Make();
  scanner.SetAPIToken("old");
  manager_->HoldAll();
  std::atomic<int> order{0};

  std::thread first([&] { EXPECT_TRUE(scanner.ScanDevices(Context::Background()).ok()); });
  ASSERT_TRUE(manager_->WaitArrived("p1"));  // the first scan holds its read lock
  std::thread setter([&] {
    scanner.SetAPIToken("new");
    ++order;
  });
  const concurrency::WriterPreferringMutex& lock = ScannerTestAccess::Lock(scanner);
  ASSERT_TRUE(lock.AwaitWaiting(1, 0, 10s));
  std::thread second([&] { EXPECT_TRUE(scanner.ScanDevices(Context::Background()).ok()); });
  // The later scan queues behind the waiting token change instead of joining the running scan.
  ASSERT_TRUE(lock.AwaitWaiting(1, 1, 10s));
  EXPECT_EQ(0, order.load());

  manager_->ReleaseAll();
  first.join();
  setter.join();
  second.join();
  // The running scan kept the old token; the one held back took the new one.
  EXPECT_EQ((std::vector<std::string>{"MNH12|old", "MNH12|new"}), lookup_.Calls());
}

TEST_F(ScannerTest, NewTokenDoesNotJoinALateReadingOfTheOldOne) {
  world_.Attach("p1");
  Scanner scanner = Make();
  scanner.SetAPIToken("old");
  manager_->Hold("p1");
  // The scan's caller gives up once p1's reading has started; the reading runs on.
  ContextPtr gaveUp = Context::WithCancel(Context::Background());
  std::thread giveUp([&] {
    manager_->WaitArrived("p1");
    gaveUp->Cancel();
  });
  auto late = scanner.ScanDevices(gaveUp);
  giveUp.join();
  ASSERT_TRUE(late.ok()) << ErrorText(late.error());
  EXPECT_TRUE(late.value().empty());

  scanner.SetAPIToken("new");
  std::thread release([&] {
    manager_->WaitArrived("p1", 2);  // the new token's own reading
    manager_->Release("p1");
  });
  auto scan = scanner.ScanDevices(Context::Background());
  release.join();
  ASSERT_TRUE(scan.ok()) << ErrorText(scan.error());
  ASSERT_EQ(1u, scan.value().size());
  EXPECT_EQ("sku-7", scan.value()[0].SKUID);
  ASSERT_TRUE(manager_->WaitIdle());
  std::vector<std::string> calls = lookup_.Calls();
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ((std::vector<std::string>{"MNH12|new", "MNH12|old"}), calls);
}

TEST_F(ScannerTest, Lifecycle) {
  Scanner scanner = Make();
  EXPECT_EQ(nullptr, scanner.Close());
  EXPECT_EQ(0, manager_->cleanups.load());  // never initialised: nothing to clean up

  ASSERT_TRUE(scanner.ScanDevices(nullptr).ok());
  ASSERT_TRUE(scanner.ScanDevices(nullptr).ok());
  EXPECT_EQ(1, manager_->inits.load());
  EXPECT_EQ(nullptr, scanner.Close());
  EXPECT_EQ(1, manager_->cleanups.load());
  ASSERT_TRUE(scanner.ScanDevices(nullptr).ok());
  EXPECT_EQ(2, manager_->inits.load());

  scanner.Close();
  manager_->initError = errors::New("no usbmuxd");
  auto failed = scanner.ScanDevices(nullptr);
  EXPECT_EQ("初始化设备扫描器失败 (code: 0, type: 1)", ErrorText(failed.error()));
  EXPECT_EQ("初始化设备扫描器失败 (code: 0, type: 1)", ErrorText(scanner.GetDeviceByUDID(nullptr, "x").error()));
}

}  // namespace
}  // namespace probex::service

/*
 * Tests the connection pool over simulated phones: a real device manager runs the fake device
 * tools, while the clock and the SKU lookup are stubs. Time moves only when a test advances the
 * clock, so idle expiry is checked to the second without sleeping. Each test shows that a
 * connection was reused or read again by counting the tool runs the fake devices logged. The stubs
 * hand out closures that point back into the fixture, so a pool must not outlive it.
 */
#include "internal/daemon/connection_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "fake_devices.hpp"
#include "internal/mobiledevice/real_manager.hpp"

namespace probex::daemon {
namespace {

using namespace std::chrono_literals;

/// A monotonic clock the test moves by hand.
struct PoolClock {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(1000h);
  SteadyClock Fn() {
    // Reads the field at call time through the captured pointer, so a pool built earlier sees
    // every later change to now.
    return [this] { return now; };
  }
};

/// Knows the iPhone 7's model number; records the token of every call.
class StubLookup {
 public:
  service::SKULookup Fn() {
    return [this](const std::string& code, const std::string& token) {
      // Get runs on several threads at once in one of the tests, and each warm-up may call the
      // lookup.
      std::lock_guard lock(mu_);
      tokens_.push_back(token);
      // The token is recorded even when nothing is found, so Tokens() counts lookups, not hits.
      if (code != "MNH12" || token.empty()) return sku::Lookup{};
      // The token becomes part of the SKUID, which lets a test tell which token a stored record
      // was read with.
      auto entry = std::make_shared<const sku::SKUEntry>(sku::SKUEntry{.SKUID = "sku-" + token, .ColorCN = "黑色"});
      return sku::Lookup{entry, true};
    };
  }
  std::vector<std::string> Tokens() {
    std::lock_guard lock(mu_);
    return tokens_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> tokens_;
};

/// Connect always fails, or hands out no device.
class BrokenManager : public mobiledevice::Manager {
 public:
  explicit BrokenManager(bool nil) : nil_(nil) {}
  void Cleanup() override {}
  errors::Result<std::shared_ptr<mobiledevice::MobileDevice>> Connect(const std::string&) override {
    // A successful result holding a null pointer, a separate case from the error below.
    if (nil_) return std::shared_ptr<mobiledevice::MobileDevice>();
    return errors::New("no usbmuxd");
  }
  errors::Result<std::vector<std::string>> GetDeviceList() override { return std::vector<std::string>{}; }
  errors::ErrorPtr Init() override { return nullptr; }
  errors::ErrorPtr SubscribeEvents(mobiledevice::DeviceEventCallback) override { return nullptr; }
  errors::ErrorPtr UnsubscribeEvents() override { return nullptr; }

 private:
  bool nil_;
};

class ConnectionPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { world_.Activate(); }

  ConnectionPool::Settings Settings() {
    // Each call makes a new manager, but the clock and lookup are the fixture's, so pools built in
    // one test share them.
    return {.manager = std::make_shared<mobiledevice::RealManager>(mobiledevice::Settings{}),
            .skuLookup = lookup_.Fn(),
            .ttl = 30s,
            .sweepEvery = 0s,
            .clock = clock_.Fn()};
  }
  int Runs(const std::string& line) {
    int n = 0;
    // Compares whole command lines: the battery query, which continues with -q, does not count as
    // a run of "ideviceinfo -u u1".
    for (const auto& run : world_.Runs()) n += run == line ? 1 : 0;
    return n;
  }

  fake_idevice::FakeDevices world_;
  PoolClock clock_;
  StubLookup lookup_;
};

TEST_F(ConnectionPoolTest, WarmUpRecordsServeWhileUsedWithinTheIdleLimit) {
  world_.Attach("u1");
  ConnectionPool pool(Settings());
  auto first = pool.Get("u1", "T1");
  ASSERT_TRUE(first.ok()) << first.error()->Text();
  // Keeping this copy holds the old connection alive after the pool replaces it, so the later
  // inequality check cannot be fooled by a reused address.
  const ConnectionPtr conn = first.value();
  ASSERT_TRUE(conn->DeviceInfo && conn->BatteryInfo);
  EXPECT_EQ("sku-T1", conn->DeviceInfo->SKUID);
  EXPECT_EQ(91, conn->BatteryInfo->HealthPercentage);
  EXPECT_EQ(1, Runs("ideviceinfo -u u1"));
  EXPECT_EQ(1, Runs("ideviceinfo -u u1 -q com.apple.mobile.battery"));

  // Every 10 s, for a minute: the same connection, a later token does not reach it.
  for (int i = 0; i < 6; ++i) {
    // The sixth use comes at 60 s, twice the 30 s limit, so each use must restart the idle time.
    clock_.now += 10s;
    auto again = pool.Get("u1", "T2");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(conn, again.value());
    EXPECT_EQ("sku-T1", again.value()->DeviceInfo->SKUID);
  }
  EXPECT_EQ(1, Runs("ideviceinfo -u u1"));
  EXPECT_EQ((std::vector<std::string>{"T1"}), lookup_.Tokens());

  // Idle for exactly the limit: expired, replaced and read again with the token given now.
  clock_.now += 30s;
  auto fresh = pool.Get("u1", "T2");
  ASSERT_TRUE(fresh.ok());
  EXPECT_NE(conn, fresh.value());
  EXPECT_EQ("sku-T2", fresh.value()->DeviceInfo->SKUID);
  EXPECT_EQ(2, Runs("ideviceinfo -u u1"));
  EXPECT_EQ(1u, pool.Size());
}

TEST_F(ConnectionPoolTest, SweepRemovesConnectionsIdleForTheLimit) {
  world_.Attach("u1");
  world_.Attach("u2");
  ConnectionPool pool(Settings());
  ASSERT_TRUE(pool.Get("u1", "").ok());
  clock_.now += 20s;
  ASSERT_TRUE(pool.Get("u2", "").ok());
  clock_.now += 10s;  // u1 idle for exactly 30 s, u2 for 10 s
  pool.Sweep();
  EXPECT_EQ(1u, pool.Size());
  // Now at 50 s; u2 was last used at 20 s, so it has reached 30 s too.
  clock_.now += 20s;
  pool.Sweep();
  EXPECT_EQ(0u, pool.Size());
}

TEST_F(ConnectionPoolTest, SimultaneousRequestsForANewDeviceMakeOneConnection) {
  world_.Attach("slow");
  world_.Attach("other");
  world_.Write("slow", "ideviceinfo.hang");  // until the test ends it
  ConnectionPool pool(Settings());
  // Sized up front so that each thread writes only its own element; the vector needs no lock and
  // is read after the joins.
  std::vector<ConnectionPtr> got(4);
  std::atomic<int> done{0};
  std::vector<std::thread> requests;
  for (int i = 0; i < 4; ++i) {
    requests.emplace_back([&, i] {
      got[i] = pool.Get("slow", "").value();
      ++done;
    });
  }
  // Another device's connection does not wait for the slow warm-up.
  EXPECT_TRUE(pool.Get("other", "").ok());
  // No request can finish while the hang file exists, whether its thread is already inside Get or
  // has yet to start.
  EXPECT_EQ(0, done.load());
  std::filesystem::remove(world_.DevicesDir() + "/slow/ideviceinfo.hang");
  for (auto& r : requests) r.join();
  for (const auto& c : got) EXPECT_EQ(got[0], c);
  // A thread that calls Get late finds the stored connection, so the count is one in any thread
  // order.
  EXPECT_EQ(1, Runs("ideviceinfo -u slow"));
}

TEST_F(ConnectionPoolTest, FailedWarmUpReadsAreLeftOutOnceEach) {
  world_.Attach("untrusted");
  world_.Write("untrusted", "untrusted");
  ConnectionPool pool(Settings());
  auto conn = pool.Get("untrusted", "");
  ASSERT_TRUE(conn.ok());  // stored all the same
  EXPECT_FALSE(conn.value()->BatteryInfo);
  ASSERT_TRUE(conn.value()->DeviceInfo);
  // A failed identity read still yields a record, with the name empty, whereas a failed battery
  // read leaves its record unset.
  EXPECT_EQ("", conn.value()->DeviceInfo->DeviceName);
  // One reading of the device: the identity load ran once for all its fields.
  EXPECT_EQ(1, Runs("ideviceinfo -u untrusted"));
}

TEST_F(ConnectionPoolTest, ConnectFailuresStoreNothing) {
  for (bool nil : {false, true}) {
    auto settings = Settings();
    settings.manager = std::make_shared<BrokenManager>(nil);
    ConnectionPool pool(settings);
    auto conn = pool.Get("x1", "");
    ASSERT_FALSE(conn.ok());
    // Both failures carry the same prefix; only the null device's text names the UDID.
    EXPECT_EQ(nil ? "连接设备失败: device is nil for UDID x1" : "连接设备失败: no usbmuxd", conn.error()->Text());
    EXPECT_EQ(0u, pool.Size());
  }
}

}  // namespace
}  // namespace probex::daemon

#include "internal/daemon/device_watcher.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace probex::daemon {
namespace {

using namespace std::chrono_literals;
using types::DeviceInfo;
using json = nlohmann::json;

/// What the next polls see: a list of devices, or a failed scan.
class StubScan {
 public:
  DeviceWatcher::ScanFn Fn() {
    return [this](const service::ContextPtr&) -> errors::Result<std::vector<DeviceInfo>> {
      std::lock_guard lock(mu_);
      if (fail_) return errors::New("扫描设备超时");
      return devices_;
    };
  }
  void Attached(std::vector<std::string> udids) {
    std::lock_guard lock(mu_);
    fail_ = false;
    devices_.clear();
    for (auto& u : udids) {
      DeviceInfo d;
      d.UDID = u;
      d.DeviceName = u == "nameless" ? "" : "Phone " + u;
      d.LastSeen = std::chrono::system_clock::now();
      devices_.push_back(d);
    }
  }
  void Fail() {
    std::lock_guard lock(mu_);
    fail_ = true;
  }

 private:
  std::mutex mu_;
  std::vector<DeviceInfo> devices_;
  bool fail_ = false;
};

/// The read end of the wire, collected on a thread.
class Wire {
 public:
  Wire() {
    if (::pipe(fds_) != 0) throw std::runtime_error("pipe");
    reader_ = std::thread([this] {
      char buf[4096];
      for (ssize_t n; (n = ::read(fds_[0], buf, sizeof buf)) > 0;) {
        std::lock_guard lock(mu_);
        got_.append(buf, static_cast<size_t>(n));
        arrived_.notify_all();
      }
      std::lock_guard lock(mu_);
      ended_ = true;
      arrived_.notify_all();
    });
  }
  ~Wire() {
    Close();
    if (reader_.joinable()) reader_.join();
    ::close(fds_[0]);
  }
  int Fd() const { return fds_[1]; }
  void Close() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  /// Closes the write end and returns every line written.
  std::vector<json> All() {
    Close();
    reader_.join();
    return Lines(0);
  }
  /// Waits until `n` lines arrived or the wire ended (at most 10 s, a guard against a hang) and
  /// returns them parsed.
  std::vector<json> Lines(size_t n) {
    std::unique_lock lock(mu_);
    arrived_.wait_for(lock, 10s,
                      [&] { return ended_ || static_cast<size_t>(std::count(got_.begin(), got_.end(), '\n')) >= n; });
    std::vector<json> lines;
    size_t at = 0;
    for (size_t nl; (nl = got_.find('\n', at)) != std::string::npos; at = nl + 1) {
      lines.push_back(json::parse(got_.substr(at, nl - at)));
    }
    return lines;
  }

 private:
  int fds_[2];
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable arrived_;
  std::string got_;
  bool ended_ = false;
};

/// Counts calls across threads, so a test can wait for the n-th.
class Calls {
 public:
  /// Counts one; the count before it.
  int Add() {
    std::lock_guard lock(mu_);
    cv_.notify_all();
    return n_++;
  }
  /// Waits until `n` calls were counted (at most 10 s, a guard against a hang).
  void WaitFor(int n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 10s, [&] { return n_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int n_ = 0;
};

/// Blocks until the context ends, as a scan does at its deadline.
void WaitUntilDone(const service::ContextPtr& ctx) {
  auto waiter = std::make_shared<service::Waiter>();
  std::unique_lock lock(waiter->mu);
  ctx->WaitFor(waiter, lock, [] { return false; });
}

TEST(DeviceWatcherTest, PollsReportChangesAndRefillTheCache) {
  StubScan scan;
  Wire wire;
  LineWriter out(wire.Fd());
  DeviceCache cache({.sweepEvery = 0s});
  {
    DeviceWatcher watcher({.interval = 1h}, scan.Fn(), cache, out);
    watcher.Start();  // the poller's first tick is an hour away: the test polls by hand
    scan.Attached({"a", "nameless"});
    watcher.CheckDevices();
    scan.Fail();
    watcher.CheckDevices();  // nothing changes, nothing is written
    scan.Attached({"nameless"});
    watcher.CheckDevices();
    scan.Attached({"nameless"});
    watcher.CheckDevices();
    EXPECT_EQ(2u, cache.Size());
    auto lines = wire.Lines(3);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("device_attached", lines[0]["event"]);
    EXPECT_EQ(json({{"udid", "a"}, {"deviceName", "Phone a"}}), lines[0]["data"]);
    EXPECT_EQ(json({{"udid", "nameless"}}), lines[1]["data"]);
    EXPECT_EQ("device_detached", lines[2]["event"]);
    EXPECT_EQ(json({{"udid", "a"}}), lines[2]["data"]);
  }
}

TEST(DeviceWatcherTest, FullQueueDropsEventsButTheDevicesCountAsReported) {
  StubScan scan;
  Wire wire;
  LineWriter out(wire.Fd());
  DeviceCache cache({.sweepEvery = 0s});
  // Not started: nothing takes events from the queue, as with a blocked output.
  DeviceWatcher watcher({.interval = 1h, .queueCapacity = 10, .offerTimeout = 20ms}, scan.Fn(), cache, out);
  std::vector<std::string> udids;
  for (int i = 0; i < 12; ++i) udids.push_back("p" + std::to_string(10 + i));
  scan.Attached(udids);
  auto started = std::chrono::steady_clock::now();
  watcher.CheckDevices();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 40ms) << "each dropped event waits its time";
  watcher.CheckDevices();  // no event repeats
  watcher.Start();
  auto lines = wire.Lines(10);
  watcher.Stop();
  wire.Close();
  EXPECT_EQ(10u, wire.Lines(10).size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(udids[i], lines[i]["data"]["udid"]);
}

TEST(DeviceWatcherTest, StopEndsAPollThatWaitsForItsScan) {
  DeviceCache cache({.sweepEvery = 0s});
  Wire wire;
  LineWriter out(wire.Fd());
  Calls scans;
  auto scan = [&](const service::ContextPtr& ctx) -> errors::Result<std::vector<DeviceInfo>> {
    scans.Add();
    WaitUntilDone(ctx);
    return errors::New("扫描设备超时");
  };
  DeviceWatcher watcher({.interval = 1ms}, scan, cache, out);
  watcher.Start();
  scans.WaitFor(1);
  watcher.Stop();
  EXPECT_EQ(0u, cache.Size());
}

TEST(DeviceWatcherTest, PollCutShortByTheStopReportsNothing) {
  DeviceCache cache({.sweepEvery = 0s});
  Wire wire;
  LineWriter out(wire.Fd());
  Calls polls;
  // The first poll finds two phones; the next one is still reading "b" when watching stops and,
  // as the scanner does at its deadline, answers with the phones it finished.
  auto scan = [&](const service::ContextPtr& ctx) -> errors::Result<std::vector<DeviceInfo>> {
    std::vector<DeviceInfo> found(1);
    found[0].UDID = "a";
    found[0].LastSeen = std::chrono::system_clock::now();
    if (polls.Add() == 0) {
      found.push_back(found[0]);
      found[1].UDID = "b";
      return found;
    }
    WaitUntilDone(ctx);
    return found;
  };
  DeviceWatcher watcher({.interval = 1ms}, scan, cache, out);
  watcher.Start();
  ASSERT_EQ(2u, wire.Lines(2).size());
  polls.WaitFor(2);
  watcher.Stop();
  std::vector<json> lines = wire.All();
  ASSERT_EQ(2u, lines.size()) << lines.back().dump();
  EXPECT_EQ("device_attached", lines[1]["event"]);
}

}  // namespace
}  // namespace probex::daemon

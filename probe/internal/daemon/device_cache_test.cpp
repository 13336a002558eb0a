#include "internal/daemon/device_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace probex::daemon {
namespace {

using namespace std::chrono_literals;
using types::DeviceInfo;

/// A steady clock the test moves by hand.
struct ManualClock {
  SteadyTime now = SteadyTime(1000h);
  SteadyClockFn Fn() {
    return [this] { return now; };
  }
};

/// Its wall time says nothing of its age: a wall clock set back an hour kept phones long gone.
DeviceInfo Record(const std::string& udid) {
  DeviceInfo d;
  d.UDID = udid;
  d.LastSeen = std::chrono::system_clock::now() + 1h;
  return d;
}

std::vector<std::string> Udids(std::vector<DeviceInfo> records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.UDID);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DeviceCacheTest, FreshnessIsTheAgeOfTheReadingAndSetKeepsOthers) {
  ManualClock clock;
  DeviceCache cache({.ttl = 10s, .sweepEvery = 0s, .clock = clock.Fn()});
  EXPECT_TRUE(cache.Get().empty());
  const auto t0 = clock.now;
  cache.Set({Record("A"), Record("B")}, t0);
  clock.now = t0 + 4s + 500ms;
  cache.Set({Record("A")}, t0 + 4s);  // B is not in this scan, and stays
  clock.now = t0 + 10s - 1ms;
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), Udids(cache.Get()));
  clock.now = t0 + 10s;  // B exactly 10 s old: no longer returned, not yet swept
  EXPECT_EQ((std::vector<std::string>{"A"}), Udids(cache.Get()));
  cache.Sweep();
  EXPECT_EQ(2u, cache.Size());
  clock.now = t0 + 10s + 1ms;
  cache.Sweep();
  EXPECT_EQ(1u, cache.Size());
  clock.now = t0 + 14s;
  EXPECT_TRUE(cache.Get().empty());
}

TEST(DeviceCacheTest, SweepTaskRuns) {
  ManualClock clock;
  // Each sweep reads the clock first; the test waits on those reads instead of the time.
  std::mutex mu;
  std::condition_variable cv;
  int reads = 0;
  SteadyClockFn counted = [&] {
    std::lock_guard lock(mu);
    ++reads;
    cv.notify_all();
    return clock.now;
  };
  DeviceCache cache({.ttl = 10s, .sweepEvery = 5ms, .clock = counted});
  cache.Set({Record("old")}, clock.now - 11s);
  {
    // Runs never overlap: a second read after the Set means a whole sweep ran after it. The
    // bound only guards against a hang.
    std::unique_lock lock(mu);
    const int before = reads;
    cv.wait_for(lock, 10s, [&] { return reads >= before + 2; });
  }
  EXPECT_EQ(0u, cache.Size());
}

}  // namespace
}  // namespace probex::daemon

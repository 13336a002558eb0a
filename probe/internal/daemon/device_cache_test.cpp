#include "internal/daemon/device_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace probex::daemon {
namespace {

using namespace std::chrono_literals;
using types::DeviceInfo;

/// A wall clock the test moves by hand.
struct ManualClock {
  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(1'800'000'000s);
  WallClock Fn() {
    return [this] { return now; };
  }
};

DeviceInfo Record(const std::string& udid, std::chrono::system_clock::time_point seen) {
  DeviceInfo d;
  d.UDID = udid;
  d.LastSeen = seen;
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
  cache.Set({Record("A", t0), Record("B", t0)});
  clock.now = t0 + 4s;
  cache.Set({Record("A", t0 + 4s)});  // B is not in this scan, and stays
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
  DeviceCache cache({.ttl = 10s, .sweepEvery = 5ms, .clock = clock.Fn()});
  cache.Set({Record("old", clock.now - 11s)});
  for (int i = 0; i < 2000 && cache.Size() > 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(0u, cache.Size());
}

}  // namespace
}  // namespace probex::daemon

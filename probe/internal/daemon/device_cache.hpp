#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "internal/daemon/periodic_task.hpp"
#include "pkg/types/device_info.hpp"

namespace probex::daemon {

/// The wall clock, written into records and replies; tests pass their own.
using WallClock = std::function<std::chrono::system_clock::time_point()>;
/// The clock of ages and deadlines, which a wall clock set back or forth does not move.
using SteadyTime = std::chrono::steady_clock::time_point;
using SteadyClockFn = std::function<SteadyTime()>;

/// The device records of the latest scans, one per UDID, answering `list` without a scan while
/// a record is fresh. A record's age is the time since its scan began on the steady clock, not
/// since it was stored, and never its wall time (`LastSeen`). Safe to use from many threads.
class DeviceCache {
 public:
  struct Settings {
    /// A record is fresh while its age is under this.
    std::chrono::milliseconds ttl{10'000};
    /// Period of the sweep that removes stale records; zero runs no sweep task.
    std::chrono::milliseconds sweepEvery{30'000};
    SteadyClockFn clock = std::chrono::steady_clock::now;
  };

  explicit DeviceCache(Settings settings);
  DeviceCache(const DeviceCache&) = delete;
  DeviceCache& operator=(const DeviceCache&) = delete;

  /// Copies of the fresh records, in no fixed order; empty when none is fresh.
  std::vector<types::DeviceInfo> Get() const;
  /// Stores a copy of each record, read by a scan that began at `began`, under its UDID;
  /// records of other UDIDs stay.
  void Set(const std::vector<types::DeviceInfo>& records, SteadyTime began);
  /// The cache's clock, for the start of a scan.
  SteadyTime Now() const { return settings_.clock(); }
  /// Removes every record older than the freshness limit.
  void Sweep();
  /// Records held, fresh or not.
  std::size_t Size() const;

 private:
  const Settings settings_;
  mutable std::shared_mutex mu_;
  struct Entry {
    types::DeviceInfo record;
    SteadyTime began;
  };
  std::map<std::string, Entry> devices_;   // guarded by mu_
  std::unique_ptr<PeriodicTask> sweeper_;  // last: stopped before the rest goes
};

}  // namespace probex::daemon

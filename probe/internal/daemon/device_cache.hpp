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

/// The wall clock; tests pass their own.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

/// The device records of the latest scans, one per UDID, answering `list` without a scan while
/// a record is fresh. A record's age is the time since its reading began (`LastSeen`), not since
/// it was stored. Safe to use from many threads.
class DeviceCache {
 public:
  struct Settings {
    /// A record is fresh while its age is under this.
    std::chrono::milliseconds ttl{10'000};
    /// Period of the sweep that removes stale records; zero runs no sweep task.
    std::chrono::milliseconds sweepEvery{30'000};
    WallClock clock = std::chrono::system_clock::now;
  };

  explicit DeviceCache(Settings settings);
  DeviceCache(const DeviceCache&) = delete;
  DeviceCache& operator=(const DeviceCache&) = delete;

  /// Copies of the fresh records, in no fixed order; empty when none is fresh.
  std::vector<types::DeviceInfo> Get() const;
  /// Stores a copy of each record under its UDID; records of other UDIDs stay.
  void Set(const std::vector<types::DeviceInfo>& records);
  /// Removes every record older than the freshness limit.
  void Sweep();
  /// Records held, fresh or not.
  std::size_t Size() const;

 private:
  const Settings settings_;
  mutable std::shared_mutex mu_;
  std::map<std::string, types::DeviceInfo> devices_;  // guarded by mu_
  std::unique_ptr<PeriodicTask> sweeper_;             // last: stopped before the rest goes
};

}  // namespace probex::daemon

#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "concurrency/blocking_queue.hpp"
#include "internal/daemon/device_cache.hpp"
#include "internal/daemon/line_io.hpp"
#include "internal/daemon/periodic_task.hpp"
#include "internal/daemon/protocol.hpp"
#include "internal/service/context.hpp"
#include "pkg/errors/error.hpp"
#include "pkg/types/device_info.hpp"

namespace probex::daemon {

/// Watch mode: polls the attached devices and writes "device_attached" for every UDID not yet
/// reported and "device_detached" for every reported UDID no longer found. Every successful poll
/// refills the device cache. Events wait in a small queue; one that finds no room in time is
/// dropped (its device still counts as reported).
class DeviceWatcher {
 public:
  struct Settings {
    std::chrono::milliseconds interval{1'000};
    std::size_t queueCapacity = 10;
    /// How long an event may wait for room in the queue before it is dropped.
    std::chrono::milliseconds offerTimeout{100};
    WallClock clock = std::chrono::system_clock::now;
  };
  /// One scan of all attached devices; the context ends when watching stops.
  using ScanFn = std::function<errors::Result<std::vector<types::DeviceInfo>>(const service::ContextPtr&)>;

  /// Told the UDID of each device reported gone, after its event is offered.
  using DetachedFn = std::function<void(const std::string& udid)>;

  /// `cache` and `out` must outlive the watcher.
  DeviceWatcher(Settings settings, ScanFn scan, DeviceCache& cache, LineWriter& out, DetachedFn detached = nullptr);
  ~DeviceWatcher();
  DeviceWatcher(const DeviceWatcher&) = delete;
  DeviceWatcher& operator=(const DeviceWatcher&) = delete;

  /// Starts the poller (first poll one interval from now) and the event writer.
  void Start();
  /// Ends a poll in progress, stops polling, writes the events still queued and stops the writer.
  void Stop();
  /// One poll.
  void CheckDevices();

 private:
  void Offer(DeviceEvent event);
  void PushEvents();

  const Settings settings_;
  const ScanFn scan_;
  const DetachedFn detached_;
  DeviceCache& cache_;
  LineWriter& out_;
  const service::ContextPtr stop_;
  korvane::concurrency::BlockingQueue<DeviceEvent> events_;
  std::mutex mu_;                       // held for a whole poll
  std::set<std::string> knownDevices_;  // guarded by mu_
  std::unique_ptr<PeriodicTask> poller_;
  std::thread pusher_;
};

}  // namespace probex::daemon

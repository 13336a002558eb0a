#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "internal/daemon/periodic_task.hpp"
#include "internal/mobiledevice/manager.hpp"
#include "internal/service/scanner.hpp"
#include "pkg/errors/error.hpp"
#include "pkg/types/battery_info.hpp"
#include "pkg/types/device_info.hpp"

namespace probex::daemon {

/// The monotonic clock; tests pass their own.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

/// One open device of the pool with the records its warm-up read. The records never change once
/// the connection is handed out; the pool owns the connection, requests only use it.
class DeviceConnection {
 public:
  DeviceConnection(std::string udid, std::shared_ptr<mobiledevice::MobileDevice> device, std::string apiToken,
                   service::SKULookup skuLookup);

  const std::string UDID;
  const std::shared_ptr<mobiledevice::MobileDevice> Device;
  /// Absent when the warm-up read failed.
  std::optional<types::DeviceInfo> DeviceInfo;
  std::optional<types::BatteryInfo> BatteryInfo;
  /// Why the warm-up could not read the battery record.
  errors::ErrorPtr BatteryError;

  /// Reads both records in parallel, within one reading of the device, and keeps those that
  /// could be read.
  void Warmup();
  /// A new device record through this connection's device, with the SKU fields looked up with
  /// the token the connection was made with. Fields that cannot be read stay empty; never fails.
  types::DeviceInfo FetchDeviceInfo() const;
  /// A new battery record through this connection's device.
  errors::Result<types::BatteryInfo> FetchBatteryInfo() const;

 private:
  const std::string apiToken_;
  const service::SKULookup skuLookup_;
};

using ConnectionPtr = std::shared_ptr<DeviceConnection>;

/// One warmed-up connection per UDID, reused while each use comes within the idle limit of the
/// previous one. A connection is made and warmed up once however many requests ask for it at
/// the same time; warm-ups of different devices do not wait for each other.
class ConnectionPool {
 public:
  struct Settings {
    /// Null means the process-wide device manager.
    std::shared_ptr<mobiledevice::Manager> manager;
    /// Null means the platform's lookup.
    service::SKULookup skuLookup;
    /// Idle limit of a connection.
    std::chrono::milliseconds ttl{30'000};
    /// Period of the sweep that disconnects idle connections; zero runs no sweep task.
    std::chrono::milliseconds sweepEvery{60'000};
    SteadyClock clock = std::chrono::steady_clock::now;
  };

  explicit ConnectionPool(Settings settings);
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  /// The live connection for `udid`, or a new one made with `token` and warmed up. The UDID is
  /// not checked against the attached devices. Fails with "连接设备失败: ..." when the device
  /// manager cannot connect; nothing is stored then. `warmedNow`, when given, tells whether this
  /// call made the connection (so its warm-up read the device just now).
  errors::Result<ConnectionPtr> Get(const std::string& udid, const std::string& token, bool* warmedNow = nullptr);
  /// Disconnects and removes every connection idle for the limit or longer.
  void Sweep();
  /// Connections held, live or not, warming up included.
  std::size_t Size() const;

 private:
  struct Entry {
    ConnectionPtr conn;  // null while warming up
    std::chrono::steady_clock::time_point lastUsed;
  };

  std::shared_ptr<mobiledevice::Manager> manager_;
  service::SKULookup skuLookup_;
  const Settings settings_;
  mutable std::mutex mu_;
  std::condition_variable warmed_;                         // an entry finished warming up (or failed)
  std::map<std::string, std::shared_ptr<Entry>> entries_;  // guarded by mu_
  std::unique_ptr<PeriodicTask> sweeper_;                  // last: stopped before the rest goes
};

}  // namespace probex::daemon

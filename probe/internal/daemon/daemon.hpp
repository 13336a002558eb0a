#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "internal/daemon/connection_pool.hpp"
#include "internal/daemon/device_cache.hpp"
#include "internal/daemon/device_watcher.hpp"
#include "internal/mobiledevice/manager.hpp"
#include "internal/service/scanner.hpp"
#include "pkg/errors/error.hpp"

namespace probex::daemon {

/// Daemon mode: requests as JSON lines on the input, one reply line per request on the output in
/// the order the requests finish, and with watch mode the device events on the same output.
/// Lines never interleave. `ping`, `quit` and answers from the device cache are given by the
/// reader at once. Device work runs in one lane per device (one job of a device at a time), so a
/// phone whose tool hangs holds up only its own requests; listing has a lane of its own and
/// never waits behind device work. A request that asks what one already queued or running asks
/// (the same answer: command, device, refresh and token) joins it without a job of its own.
class Daemon {
 public:
  struct Settings {
    int inputFd = 0;
    /// The wire: nothing but protocol lines is written to it.
    int outputFd = 1;
    /// Null means the process-wide device manager.
    std::shared_ptr<mobiledevice::Manager> manager;
    /// Null means the platform's lookup.
    service::SKULookup skuLookup;
    /// The token taken at Start when none was set; null means --token's fallbacks
    /// (PROBEX_TOKEN, then the configuration's default token).
    std::function<std::string()> defaultToken;
    std::chrono::milliseconds scanTimeout{10'000};
    std::size_t responseCapacity = 100;
    /// Devices whose requests run at once; the lanes of further devices wait their turn. With the
    /// scanner's one reading per attached phone this bounds the daemon's threads and tool
    /// processes.
    std::size_t deviceLanes = 16;
    DeviceCache::Settings cache;
    ConnectionPool::Settings pool;  // its manager and lookup are the daemon's
    DeviceWatcher::Settings watch;
    WallClock clock = std::chrono::system_clock::now;
  };

  /// The cache's and the pool's sweepers start here.
  explicit Daemon(Settings settings);
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  /// The SKU lookup token for later scans and connections made later.
  void SetAPIToken(const std::string& token);
  /// Watch mode; call before Start.
  void EnableWatchMode();
  /// Serves until the input ends or a `quit` was answered; then answers the requests still
  /// queued behind running ones with a failure at once, waits for the running requests, writes
  /// every queued reply, stops watch mode and returns success. Returns "初始化守护进程失败: ..."
  /// when the device manager cannot be initialised, and "读取输入失败: ..." at once (without
  /// waiting for running requests) when reading fails or a line is too long.
  errors::ErrorPtr Start();

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

std::unique_ptr<Daemon> NewDaemon(Daemon::Settings settings = {});

/// The command-line entry: a daemon on standard input and output with the given token (empty:
/// the fallbacks) and watch mode. Returns the exit status; diagnostics go to standard error.
int Run(const std::string& token, bool watch);

}  // namespace probex::daemon

#pragma once

// The program's one way to the probe tool's devices: the current daemon client (started, pinged,
// restarted once, or given up for a one-shot run), battery readings and watch events.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "error/app_error.hpp"
#include "models/device.hpp"
#include "services/daemon_client.hpp"

namespace korvane::services {

/// The service's settings; the defaults are the product's, tests shorten the times.
struct DeviceServiceSettings {
  /// The probe tool's path (the locator's by default).
  std::function<std::string()> probexPath;
  DaemonTimings daemon;
  /// Time limit of a one-shot battery run (a scan of every device included).
  std::chrono::milliseconds batteryRunTimeout{60000};
  /// A watch daemon that ended (or failed to start) is replaced at once this many times in a
  /// row; after that each replacement waits a pause that doubles from restartPause up to
  /// restartPauseMax. The watch never gives up. A daemon that has run restartPause without
  /// ending ends the row (and, after a pause, watching counts as back).
  int restartLimit = 3;
  std::chrono::milliseconds restartPause{2000};
  std::chrono::milliseconds restartPauseMax{30000};
  /// The clock of the restart pauses; tests step their own.
  std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
};

/// The program makes one and shares it with the device commands, whose threads hold it as long
/// as they run. Every method is safe from any thread.
class DeviceService {
 public:
  explicit DeviceService(DeviceServiceSettings settings = {});
  DeviceService(const DeviceService&) = delete;
  DeviceService& operator=(const DeviceService&) = delete;

  /// Lists the devices through the daemon (cache allowed), falling back to a one-shot run.
  Result<std::vector<device::Device>> DetectDevices();
  /// The same with a fresh scan.
  Result<std::vector<device::Device>> DetectDevicesWithRefresh();
  /// A one-shot `probex battery --json` run.
  Result<std::vector<device::Device>> DetectDevicesNormal();
  /// One device with its battery: through the current daemon client, else a one-shot run.
  Result<device::Device> GetDeviceBattery(const std::string& udid);
  /// Drops the current daemon client (its daemon ends) and marks no daemon initialised.
  void ResetDaemonClient();
  /// Starts a new watch daemon (no ping) and makes it the current client.
  Status StartDaemonWatch();
  /// The oldest queued event of the current client; none without one.
  Result<std::optional<DeviceEvent>> GetDeviceEvent();
  /// For the event watch, once a watch daemon was started: when the current daemon has ended
  /// (killed, crashed, out of memory, a refused line) and its events are all taken, or there is
  /// none (a reset, a detection that could not start one), starts a new watch daemon in its
  /// place, whose first poll reports every attached phone again. Paced: see restartLimit. True
  /// when a new daemon was made current.
  bool ReplaceEndedDaemon();
  /// Whether phones can be watched, when that changed since the last call: false once a
  /// replacement has to wait out a pause, true once a daemon runs again after that.
  std::optional<bool> TakeWatchChange();
  /// The program is ending: drops the current client (its daemon ends) and starts no daemon any
  /// more, so threads still running touch nothing the exit tears down.
  void Close();

 private:
  Result<std::vector<device::Device>> Detect(bool refresh);
  Result<std::vector<device::Device>> DetectAttempt(bool refresh, DaemonFailure* failure);
  /// False, with `client` dropped, once the service is closed.
  bool StoreClient(std::unique_ptr<DaemonClient> client);
  bool Closed();

  const DeviceServiceSettings settings_;
  // clientMu_ is held for a whole list request. A battery request only takes the client out
  // under it: readings of phones plugged in together run side by side (the client matches
  // replies by id), and the event watch does not wait behind them.
  std::mutex clientMu_;
  std::shared_ptr<DaemonClient> client_;                 // guarded by clientMu_
  std::chrono::steady_clock::time_point startedAt_{};    // of client_; guarded by clientMu_
  int restartStreak_ = 0;                                // replacements in a row; guarded by clientMu_
  std::chrono::steady_clock::time_point nextRestart_{};  // guarded by clientMu_
  bool watchLost_ = false;                               // guarded by clientMu_
  std::optional<bool> watchChange_;                      // not yet taken; guarded by clientMu_
  int starting_ = 0;                                     // detections starting a daemon; guarded by clientMu_
  bool watchWanted_ = false;                             // a watch daemon was started; guarded by clientMu_
  bool closed_ = false;                                  // guarded by clientMu_
};

/// Whether a detection retries after resetting the client, for a failure of its daemon road.
bool IsRetryable(DaemonFailure failure);

}  // namespace korvane::services

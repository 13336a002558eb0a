#pragma once

// The client of one probe tool running as a daemon child: requests written as JSON lines to its
// standard input, replies matched to their requests by id, watch events queued for the taking.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "error/app_error.hpp"
#include "models/device.hpp"
#include "services/daemon_records.hpp"

namespace korvane::services {

/// How long a client waits; the defaults are the product's, tests shorten them.
struct DaemonTimings {
  std::chrono::milliseconds startPause{1000};  ///< lets the child come up before the first request
  std::chrono::milliseconds ping{3000};
  std::chrono::milliseconds list{15000};
  std::chrono::milliseconds battery{30000};
  /// Longest output line taken from the daemon, line feed included; a longer one is dropped.
  std::size_t maxLine = 16 << 20;
};

/// What went wrong on the way to the daemon, for deciding whether a fresh client may help.
enum class DaemonFailure {
  TimedOut,       ///< no reply in time
  ChannelClosed,  ///< the daemon or the client's threads ended: the request never went out or no reply can come
  Unusable,       ///< the daemon answered no ping
  BadJson,        ///< the reply could not be read
  Other,          ///< anything a fresh client would meet again (an error reply, a daemon that cannot start)
};

/// One daemon child and its two threads: a reader of the child's output and a dispatcher that
/// writes requests and routes every output line (in arrival order) as soon as it comes. Dropping
/// the client closes the child's standard input, upon which the daemon ends by itself; the child
/// is never killed and nothing waits for it.
class DaemonClient {
 public:
  /// Starts `probex --daemon [--watch]` (no token on its command line) and pauses startPause.
  static Result<std::unique_ptr<DaemonClient>> New(DaemonConfig config, DaemonTimings timings = {});

  ~DaemonClient();
  DaemonClient(const DaemonClient&) = delete;
  DaemonClient& operator=(const DaemonClient&) = delete;

  /// True when any reply came in time; false (with a line) on a time-out, an error reply or a
  /// dead daemon; a failure only when the request could not be handed over.
  Result<bool> Ping();
  /// The daemon's device list, each device with the placeholder battery. On a failure its kind
  /// goes to `failure` when given.
  Result<DaemonDeviceList> ListDevices(bool forceRefresh, DaemonFailure* failure = nullptr);
  /// One device with its battery reading.
  Result<device::Device> GetBattery(std::optional<std::string> udid);
  /// The oldest queued watch event, never waiting; none when the queue is empty.
  Result<std::optional<DeviceEvent>> TryRecvEvent();

  /// True once the daemon is gone (its output ended, it exited, or the client ended) and every
  /// event it sent has been taken: nothing more can come from this client.
  bool Ended() const;

  /// The child's process id (for diagnostics and tests).
  int pid() const;

  struct Shared;

 private:
  DaemonClient(DaemonConfig config, DaemonTimings timings, std::shared_ptr<Shared> shared)
      : config_(std::move(config)), timings_(timings), shared_(std::move(shared)) {}

  DaemonConfig config_;
  DaemonTimings timings_;
  std::shared_ptr<Shared> shared_;
};

/// A fresh random version 4 UUID, hyphenated, lower case.
std::string NewRequestId();

}  // namespace korvane::services

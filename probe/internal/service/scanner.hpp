#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "internal/concurrency/writer_preferring_mutex.hpp"
#include "internal/mobiledevice/manager.hpp"
#include "internal/service/context.hpp"
#include "internal/service/device_reader.hpp"
#include "internal/sku/sku.hpp"
#include "pkg/errors/error.hpp"
#include "pkg/types/device_info.hpp"

namespace probex::service {

/// The SKU lookup of one reading: (SKU code, token) -> entry when found.

/// Which devices are attached and what they are. Reads every device in its own task under one
/// deadline per scan and enriches each record from the SKU lookup. Not copied; safe to use from
/// many threads at once.
class Scanner {
 public:
  struct Settings {
    /// The device manager; null means the process-wide one.
    std::shared_ptr<mobiledevice::Manager> manager;
    /// Null means the platform's lookup (GetSKUInfoWithToken over the process-wide cache).
    SKULookup skuLookup;
    /// The deadline of one ScanDevices run.
    std::chrono::milliseconds scanTimeout{10'000};
  };

  Scanner();
  explicit Scanner(Settings settings);
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  /// Init of the device manager, once until Close.
  errors::ErrorPtr Initialize();
  /// The attached devices, in the order their readings finished. One deadline (the scan
  /// time-out, or the caller's earlier one) covers the listing and every reading; devices that
  /// fail or are late are left out and never fail the scan. A device whose reading outlived an
  /// earlier caller's wait is left out at once while that reading runs. Null `ctx` means no
  /// caller deadline.
  errors::Result<std::vector<types::DeviceInfo>> ScanDevices(const ContextPtr& ctx);
  /// One device by its UDID, bounded only by the caller's context. The UDID is not checked
  /// against the attached devices.
  errors::Result<types::DeviceInfo> GetDeviceByUDID(const ContextPtr& ctx, const std::string& udid);

  /// Both apply to scans that start afterwards; they wait for running scans, and scans that
  /// start while they wait wait for them.
  void SetScanTimeout(std::chrono::milliseconds timeout);
  void SetAPIToken(const std::string& token);
  /// Cleanup of the device manager when initialised; the next scan initialises again. Never fails.
  errors::ErrorPtr Close();

 private:
  friend struct ScannerTestAccess;

  /// What one device reading needs, copied at the start of its call: a reading that outlives
  /// the call (late) owns it and never touches the scanner.
  struct Reading {
    std::shared_ptr<mobiledevice::Manager> manager;
    SKULookup skuLookup;
    std::string token;
  };

  /// Where a reading's outcome goes.
  using Deliver = std::function<void(const errors::Result<types::DeviceInfo>&)>;
  /// Readings in progress by UDID with everyone waiting for each; shared with the readings,
  /// which may outlive the scanner.
  struct Flights {
    /// A reading serves only callers with the same token: its SKU fields depend on it.
    using Key = std::pair<std::string, std::string>;  // UDID, token
    struct Flight {
      /// Answered in this order.
      std::vector<Deliver> waiting;
      /// A caller stopped waiting for it: the phone hangs, later scans leave it out at once.
      bool late = false;
    };
    std::mutex mu;
    std::map<Key, Flight> flights;  // guarded by mu
  };

  Reading NewReading() const;
  enum class Start { Started, Joined, Late };
  /// Starts a reading of `udid` on a thread of its own, or joins the one of that device with the
  /// same token still in progress, so a device has one reading at a time however often it is
  /// scanned, and a new token is never served an old token's record. A reading that some caller
  /// gave up on is joined only with `joinLate`; else nothing is started (Late). `deliver` gets
  /// the outcome, possibly after the caller stopped waiting.
  Start StartReading(const Reading& reading, const std::string& udid, bool joinLate, Deliver deliver);
  /// Marks the reading of `udid` under `token`, if it still runs, as one a caller gave up on.
  void GaveUpOn(const std::string& udid, const std::string& token);
  errors::Result<std::vector<std::string>> GetDeviceList(const ContextPtr& ctx);
  errors::Result<types::DeviceInfo> GetDeviceInfo(const ContextPtr& ctx, const Reading& reading,
                                                  const std::string& udid);
  static errors::Result<types::DeviceInfo> FetchDeviceInfo(const Reading& reading, const std::string& udid);

  const std::shared_ptr<mobiledevice::Manager> manager_;
  const SKULookup skuLookup_;
  const std::shared_ptr<Flights> flights_;
  mutable concurrency::WriterPreferringMutex mu_;
  bool initialized_ = false;               // guarded by mu_
  std::chrono::milliseconds scanTimeout_;  // guarded by mu_
  std::string apiToken_;                   // guarded by mu_
};

/// A scanner with the default settings: 10 s scans, no token, the process-wide manager.
std::unique_ptr<Scanner> NewScanner(Scanner::Settings settings = {});

}  // namespace probex::service

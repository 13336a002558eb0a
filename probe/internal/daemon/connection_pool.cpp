/*
 * Keeps one warmed-up device connection per UDID and hands it to requests until it has been idle
 * for the limit. Get() puts an empty entry in the map, then connects and reads the device without
 * holding mu_, so other devices are not held up; requests for the same UDID sleep on warmed_ until
 * the entry is filled or removed. A periodic sweep takes idle connections out of the map and
 * disconnects them.
 */
#include "internal/daemon/connection_pool.hpp"

#include <exception>
#include <thread>
#include <vector>

#include "internal/info/battery/provider.hpp"
#include "internal/logger/logger.hpp"
#include "internal/mobiledevice/default_manager.hpp"
#include "internal/service/device_reader.hpp"
#include "internal/sku/sku.hpp"

namespace probex::daemon {
namespace {

std::string Text(const errors::ErrorPtr& err) { return err ? err->Text() : "<nil>"; }

}  // namespace

DeviceConnection::DeviceConnection(std::string udid, std::shared_ptr<mobiledevice::MobileDevice> device,
                                   std::string apiToken, service::SKULookup skuLookup)
    : UDID(std::move(udid)),
      Device(std::move(device)),
      apiToken_(std::move(apiToken)),
      skuLookup_(std::move(skuLookup)) {}

void DeviceConnection::Warmup() {
  // One identity load serves both reads, a failed one too.
  mobiledevice::ReadingScope scope = Device->BeginReading();
  // Exceptions become error results here because one that escaped a thread's function would
  // terminate the process.
  auto readBattery = [this]() -> errors::Result<types::BatteryInfo> {
    try {
      return FetchBatteryInfo();
    } catch (const std::exception& e) {
      return errors::New(e.what());
    }
  };
  errors::Result<types::BatteryInfo> battery = errors::New("not read");
  std::thread batteryTask;
  try {
    // The thread writes battery, so nothing may read it before the join below.
    batteryTask = std::thread([&] { battery = readBattery(); });
  } catch (const std::exception&) {
    battery = readBattery();  // no thread to spare: one after the other
  }
  std::optional<types::DeviceInfo> info;
  // Caught here so that the join is still reached: destroying a joinable std::thread terminates
  // the process.
  try {
    info = FetchDeviceInfo();
  } catch (const std::exception& e) {
    logger::Debug("预热设备信息失败: {}", e.what());
  }
  if (batteryTask.joinable()) batteryTask.join();
  DeviceInfo = std::move(info);
  if (battery.ok()) {
    BatteryInfo = std::move(battery).value();
  } else {
    logger::Debug("预热电池信息失败: {}", Text(battery.error()));
    BatteryError = battery.error();
  }
}

types::DeviceInfo DeviceConnection::FetchDeviceInfo() const {
  // A connection answers with what it could read, quietly: it never fails here.
  return service::ReadDeviceInfo(*Device, UDID, skuLookup_, apiToken_,
                                 {.failWhenUnreadable = false, .logFailures = false})
      .value();
}

errors::Result<types::BatteryInfo> DeviceConnection::FetchBatteryInfo() const {
  return info::battery::Provider(Device).GetBatteryInfo();
}

// manager_ and skuLookup_ are declared before settings_, so they copy from the argument before it
// is moved from. The sweep task starts in the body, when the members Sweep() uses are ready.
ConnectionPool::ConnectionPool(Settings settings)
    : manager_(settings.manager ? settings.manager : mobiledevice::SharedManager()),
      skuLookup_(settings.skuLookup
                     ? settings.skuLookup
                     : [](const std::string& code,
                          const std::string& token) { return sku::Provider().GetSKUInfoWithToken(code, token); }),
      settings_(std::move(settings)) {
  if (settings_.sweepEvery.count() > 0) {
    sweeper_ = std::make_unique<PeriodicTask>(settings_.sweepEvery, [this] { Sweep(); });
  }
}

errors::Result<ConnectionPtr> ConnectionPool::Get(const std::string& udid, const std::string& token, bool* warmedNow) {
  if (warmedNow) *warmedNow = false;
  std::shared_ptr<Entry> entry;
  {
    std::unique_lock lock(mu_);
    for (;;) {
      auto it = entries_.find(udid);
      if (it == entries_.end()) break;
      Entry& found = *it->second;
      if (!found.conn) {
        // Another request is making this connection: wait for its warm-up, then look again.
        warmed_.wait(lock);
        // mu_ was released during the wait, so the iterator may be stale. If the other attempt
        // failed, its entry is gone and this request makes the connection itself.
        continue;
      }
      const auto now = settings_.clock();
      // Strictly less, matching the >= in Sweep(): with a limit of 30000 ms, 29999 ms idle is
      // reused and 30000 ms is replaced.
      if (now - found.lastUsed < settings_.ttl) {
        found.lastUsed = now;
        return found.conn;
      }
      break;  // expired: replaced below, without a disconnect
    }
    // Stored under the same lock as the lookup, so no second request can find the slot vacant and
    // connect too.
    entry = std::make_shared<Entry>();
    entries_[udid] = entry;
  }

  // Every failure return below has to call this; otherwise the empty entry would stay and requests
  // for this UDID would wait for ever.
  auto forget = [&] {
    std::lock_guard lock(mu_);
    if (auto it = entries_.find(udid); it != entries_.end() && it->second == entry) entries_.erase(it);
    warmed_.notify_all();
  };
  errors::Result<std::shared_ptr<mobiledevice::MobileDevice>> connected = errors::New("not connected");
  try {
    connected = manager_->Connect(udid);
  } catch (const std::exception& e) {
    connected = errors::New(e.what());
  }
  if (!connected.ok()) {
    forget();
    return errors::Wrapf("连接设备失败: ", connected.error());
  }
  if (!connected.value()) {
    forget();
    return errors::New("连接设备失败: device is nil for UDID " + udid);
  }
  auto conn = std::make_shared<DeviceConnection>(udid, connected.value(), token, skuLookup_);
  // Runs before the connection is stored in the entry, so no other request sees its records while
  // they are being filled in.
  conn->Warmup();
  if (warmedNow) *warmedNow = true;

  std::lock_guard lock(mu_);
  entry->conn = conn;
  // Idle time counts from the end of the warm-up, so a slow one does not use up the limit.
  entry->lastUsed = settings_.clock();
  warmed_.notify_all();
  return conn;
}

void ConnectionPool::Sweep() {
  // Holds a reference to each connection after its map entry is erased, so it is still alive for
  // the disconnect.
  std::vector<ConnectionPtr> idle;
  {
    const auto now = settings_.clock();
    std::lock_guard lock(mu_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      const Entry& e = *it->second;
      // Entries without a connection are still warming up and must stay, since requests may be
      // waiting on them.
      if (e.conn && now - e.lastUsed >= settings_.ttl) {
        idle.push_back(e.conn);
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Outside the lock: a disconnect waits for a device read in progress.
  for (const auto& conn : idle) conn->Device->Disconnect();
}

std::size_t ConnectionPool::Size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace probex::daemon

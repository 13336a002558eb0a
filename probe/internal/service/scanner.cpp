/*
 * Reads the attached phones in parallel on detached tasks, whose callers may stop waiting while
 * the tasks run on. A scan lists the phones, starts or joins one reading for each, and gathers
 * outcomes in an inbox until its deadline. The flights table lets callers with the same phone and
 * token share a reading. One that outlived a caller's wait is marked late: scans then skip it,
 * while a request for that single phone still joins it. Scans and requests hold mu_ shared as they
 * work, so the setters and Close wait for them.
 */
#include "internal/service/scanner.hpp"

#include <exception>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <utility>

#include "concurrency/workers.hpp"
#include "internal/logger/logger.hpp"
#include "internal/mobiledevice/default_manager.hpp"
#include "internal/mobiledevice/tool_runner.hpp"
#include "internal/service/device_reader.hpp"
#include "pkg/errors/phone_error.hpp"

namespace probex::service {
namespace {

using korvane::concurrency::StartDetached;  // a task the caller may stop waiting for
using types::DeviceInfo;

SKULookup PlatformLookup() {
  // The provider is asked for at each lookup, not once when the function is made.
  return [](const std::string& skuCode, const std::string& token) {
    return sku::Provider().GetSKUInfoWithToken(skuCode, token);
  };
}

/// An error's text, "<nil>" for none (a getter that answered an empty value).
std::string ErrorText(const errors::ErrorPtr& err) { return err ? err->Text() : "<nil>"; }

errors::ErrorPtr LateError(const std::string& udid) {
  return errors::NewPhoneError(errors::ErrorTypeTimeout, fmt::format("获取设备 {} 信息超时", udid));
}

/// `f()`, with an escaping exception turned into an error: a task must always deliver.
template <class F>
auto Guarded(F&& f) -> decltype(f()) {
  // An exception escaping here would skip the finish step of a reading, leaving its flight in the
  // table and its callers waiting.
  try {
    return f();
  } catch (const std::exception& e) {
    return errors::New(std::string("内部错误: ") + e.what());
  }
}

}  // namespace

Scanner::Scanner() : Scanner(Settings{}) {}

// A manager or lookup left empty falls back to the shared default. The flights are shared-owned
// because a detached reading may finish after the scanner is gone.
Scanner::Scanner(Settings settings)
    : manager_(settings.manager ? std::move(settings.manager) : mobiledevice::SharedManager()),
      skuLookup_(settings.skuLookup ? std::move(settings.skuLookup) : PlatformLookup()),
      flights_(std::make_shared<Flights>()),
      scanTimeout_(settings.scanTimeout) {}

std::unique_ptr<Scanner> NewScanner(Scanner::Settings settings) {
  return std::make_unique<Scanner>(std::move(settings));
}

errors::ErrorPtr Scanner::Initialize() {
  {
    // Scans running at the same time must not queue behind each other's start.
    std::shared_lock lock(mu_);
    if (initialized_) return nullptr;
  }
  std::unique_lock lock(mu_);
  // Checked again, since another caller may have initialised between the two locks. A failed Init
  // leaves the flag false, so the next call tries again.
  if (initialized_) return nullptr;
  logger::Debug("初始化设备扫描器");
  if (errors::ErrorPtr err = manager_->Init()) {
    return errors::NewPhoneError(errors::ErrorTypeConnection, "初始化设备扫描器失败", err);
  }
  initialized_ = true;
  logger::Debug("设备扫描器初始化成功");
  return nullptr;
}

// Gathers what a reading needs, so its task does not go back to the scanner. Callers hold mu_,
// which guards the token.
Scanner::Reading Scanner::NewReading() const { return Reading{manager_, skuLookup_, apiToken_}; }

// Unless Late is returned, `deliver` gets the outcome once, normally on the reading's own thread.
// When that thread cannot be started, it is called on this one before the function returns.
Scanner::Start Scanner::StartReading(const Reading& reading, const std::string& udid, bool joinLate, Deliver deliver) {
  // The token is part of the key because the SKU lookup uses it, so callers with different tokens
  // get separate readings.
  Flights::Key key{udid, reading.token};
  {
    std::lock_guard lock(flights_->mu);
    auto [it, first] = flights_->flights.try_emplace(key);
    if (!first && it->second.late && !joinLate) return Start::Late;
    // Added under the same lock as the search: finish takes the list and erases the flight in one
    // step, so no caller can join a list that was already served.
    it->second.waiting.push_back(std::move(deliver));
    if (!first) return Start::Joined;  // the device's reading in progress serves this caller too
  }
  // Runs once per flight and is the only place that erases one, so the find succeeds. The
  // deliveries come after the lock is released, so they cannot hold up other flights.
  auto finish = [flights = flights_, key](const errors::Result<DeviceInfo>& outcome) {
    std::vector<Deliver> waiting;
    {
      std::lock_guard lock(flights->mu);
      auto it = flights->flights.find(key);
      waiting = std::move(it->second.waiting);
      flights->flights.erase(it);
    }
    for (const Deliver& d : waiting) d(outcome);
  };
  // A thread of its own: a reading per phone at most, so phones whose tools hang never hold
  // back the readings of the others.
  if (!StartDetached([reading, udid, finish] { finish(Guarded([&] { return FetchDeviceInfo(reading, udid); })); })) {
    // Sent through finish as well, so callers that joined meanwhile get the error and the key is
    // free for a new attempt.
    finish(errors::ErrorPtr(errors::NewPhoneError(errors::ErrorTypeConnection, fmt::format("连接设备 {} 失败", udid),
                                                  errors::New("无法启动读取任务"))));
  }
  return Start::Started;
}

void Scanner::GaveUpOn(const std::string& udid, const std::string& token) {
  std::lock_guard lock(flights_->mu);
  // A reading that ended in the meantime has no flight left to mark. The mark goes away with the
  // flight, so the phone's next reading starts afresh.
  if (auto it = flights_->flights.find({udid, token}); it != flights_->flights.end()) it->second.late = true;
}

errors::Result<std::vector<DeviceInfo>> Scanner::ScanDevices(const ContextPtr& ctx) {
  // Must come before the shared lock, since Initialize may take the same mutex exclusively and
  // would then block on its own caller.
  if (errors::ErrorPtr err = Initialize()) return err;
  std::shared_lock lock(mu_);
  logger::Debug("开始扫描设备");
  // One deadline covers both listing and reading: with a 10 s limit, a listing of 4 s leaves 6 s
  // for the phones. An earlier deadline of the caller still wins.
  ContextPtr scan = Context::WithTimeout(ctx ? ctx : Context::Background(), scanTimeout_);

  errors::Result<std::vector<std::string>> listed = GetDeviceList(scan);
  if (!listed.ok()) {
    scan->Cancel();
    return listed.error();
  }
  const std::vector<std::string>& udids = listed.value();
  logger::Debug("找到 {} 个设备", udids.size());

  using Outcome = std::pair<std::string, errors::Result<DeviceInfo>>;
  auto inbox = std::make_shared<Inbox<Outcome>>();
  const Reading reading = NewReading();
  std::vector<std::string> awaited;
  for (const std::string& udid : udids) {
    // Does not join a late reading, so a phone that hangs costs one scan its full timeout, not
    // each scan after it.
    Start start = StartReading(reading, udid, false, [inbox, udid](const errors::Result<DeviceInfo>& outcome) {
      inbox->queue.Send({udid, outcome});
    });
    if (start == Start::Late) {
      // Its reading has outlived an earlier caller's wait: still being read, left out at once.
      logger::Debug("获取设备 {} 信息失败: {}", udid, ErrorText(LateError(udid)));
      continue;
    }
    awaited.push_back(udid);
  }

  std::vector<Outcome> outcomes;
  // Each awaited entry delivers once, so the counts match when all are in; an empty receive means
  // the time ran out first.
  while (outcomes.size() < awaited.size()) {
    std::optional<Outcome> outcome = scan->Receive(inbox);
    if (!outcome) break;
    outcomes.push_back(std::move(*outcome));
  }
  inbox->queue.Close();  // later outcomes are dropped
  scan->Cancel();

  // Filled in the order the readings finish, not the order of the listing.
  std::vector<DeviceInfo> records;
  // A multiset, because a phone listed twice is awaited twice: outcomes a, a for awaited a, a, b
  // leave just b as late, where a plain set would report the second a too.
  std::multiset<std::string> finished;
  for (auto& [udid, result] : outcomes) {
    finished.insert(udid);
    if (result.ok()) {
      records.push_back(std::move(result).value());
    } else {
      logger::Debug("获取设备 {} 信息失败: {}", udid, ErrorText(result.error()));
    }
  }
  for (const std::string& udid : awaited) {
    if (auto it = finished.find(udid); it != finished.end()) {
      finished.erase(it);
      continue;
    }
    // Still being read at the deadline: it finishes unseen, and later scans do not wait for it.
    GaveUpOn(udid, reading.token);
    logger::Debug("获取设备 {} 信息失败: {}", udid, ErrorText(LateError(udid)));
  }
  logger::Debug("成功获取 {} 个设备的信息", records.size());
  return records;
}

errors::Result<DeviceInfo> Scanner::GetDeviceByUDID(const ContextPtr& ctx, const std::string& udid) {
  if (errors::ErrorPtr err = Initialize()) return err;
  std::shared_lock lock(mu_);
  logger::Debug("获取设备 {} 的信息", udid);
  // scanTimeout_ plays no part here: only `ctx` ends the wait, so a null one waits until the
  // reading is over.
  return GetDeviceInfo(ctx ? ctx : Context::Background(), NewReading(), udid);
}

errors::Result<std::vector<std::string>> Scanner::GetDeviceList(const ContextPtr& ctx) {
  using Listing = errors::Result<std::vector<std::string>>;
  auto inbox = std::make_shared<Inbox<Listing>>();
  std::shared_ptr<mobiledevice::Manager> manager = manager_;
  // The task owns the inbox and the manager, so a listing that hangs can outlast this call and the
  // scanner.
  if (!StartDetached([inbox, manager] { inbox->queue.Send(Guarded([&] { return manager->GetDeviceList(); })); })) {
    return errors::ErrorPtr(
        errors::NewPhoneError(errors::ErrorTypeScan, "扫描设备失败", errors::New("无法启动列举任务")));
  }
  std::optional<Listing> received = ctx->Receive(inbox);
  inbox->queue.Close();
  if (!received) return errors::ErrorPtr(errors::NewPhoneError(errors::ErrorTypeTimeout, "扫描设备超时"));
  Listing listing = std::move(*received);
  if (!listing.ok())
    return errors::ErrorPtr(errors::NewPhoneError(errors::ErrorTypeScan, "扫描设备失败", listing.error()));
  return listing;
}

errors::Result<DeviceInfo> Scanner::GetDeviceInfo(const ContextPtr& ctx, const Reading& reading,
                                                  const std::string& udid) {
  using Outcome = errors::Result<DeviceInfo>;
  auto inbox = std::make_shared<Inbox<Outcome>>();
  // Joins even a late reading, so Start::Late cannot come back and the result needs no check.
  StartReading(reading, udid, true, [inbox](const Outcome& outcome) { inbox->queue.Send(outcome); });
  std::optional<Outcome> outcome = ctx->Receive(inbox);
  inbox->queue.Close();
  if (!outcome) {
    // Marks the reading so that scans skip it while it is still running.
    GaveUpOn(udid, reading.token);
    return LateError(udid);
  }
  return std::move(*outcome);
}

errors::Result<DeviceInfo> Scanner::FetchDeviceInfo(const Reading& reading, const std::string& udid) {
  errors::Result<std::shared_ptr<mobiledevice::MobileDevice>> connected = reading.manager->Connect(udid);
  if (!connected.ok()) {
    return errors::ErrorPtr(
        errors::NewPhoneError(errors::ErrorTypeConnection, fmt::format("连接设备 {} 失败", udid), connected.error()));
  }
  std::shared_ptr<mobiledevice::MobileDevice> device = connected.value();
  if (!device) {
    return errors::ErrorPtr(
        errors::NewPhoneError(errors::ErrorTypeConnection, fmt::format("连接设备 {} 失败: device is nil", udid)));
  }
  // Disconnects on every way out from here, an exception included.
  struct Release {
    std::shared_ptr<mobiledevice::MobileDevice> device;
    ~Release() { device->Disconnect(); }
  } release{device};
  // One identity load serves the whole reading, a failed one too (ended before the release).
  mobiledevice::ReadingScope scope = device->BeginReading();

  // The default options apply: an unreadable name fails the reading, and failed fields are logged.
  return ReadDeviceInfo(*device, udid, reading.skuLookup, reading.token);
}

void Scanner::SetScanTimeout(std::chrono::milliseconds timeout) {
  // Waits for running scans to end; the new limit holds from the next one.
  std::unique_lock lock(mu_);
  scanTimeout_ = timeout;
}

void Scanner::SetAPIToken(const std::string& token) {
  std::unique_lock lock(mu_);
  apiToken_ = token;
}

errors::ErrorPtr Scanner::Close() {
  // Waits for calls in progress, but not for readings they gave up on. Clearing the flag lets a
  // later call initialise again.
  std::unique_lock lock(mu_);
  if (initialized_) {
    logger::Debug("关闭设备扫描器");
    manager_->Cleanup();
    initialized_ = false;
  }
  return nullptr;
}

}  // namespace probex::service

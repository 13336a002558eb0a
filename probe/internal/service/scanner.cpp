#include "internal/service/scanner.hpp"

#include <exception>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "internal/logger/logger.hpp"
#include "internal/mobiledevice/default_manager.hpp"
#include "internal/mobiledevice/tool_runner.hpp"
#include "internal/service/device_reader.hpp"
#include "pkg/errors/phone_error.hpp"

namespace probex::service {
namespace {

using types::DeviceInfo;

SKULookup PlatformLookup() {
  return [](const std::string& skuCode, const std::string& token) {
    return sku::Provider().GetSKUInfoWithToken(skuCode, token);
  };
}

/// An error's text, "<nil>" for none (a getter that answered an empty value).
std::string Text(const errors::ErrorPtr& err) { return err ? err->Text() : "<nil>"; }

/// Runs `work` on a detached thread: the caller may stop waiting for it. False when no thread
/// could be started.
bool StartTask(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

/// `f()`, with an escaping exception turned into an error: a task must always deliver.
template <class F>
auto Guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    return errors::New(std::string("内部错误: ") + e.what());
  }
}

/// Where a call's tasks deliver their results, in the order they finish. Once the call stops
/// waiting it closes the inbox and later results are dropped; the tasks own it with the call.
template <class T>
struct Inbox : Waiter {
  std::vector<T> items;  // guarded by mu
  bool closed = false;   // guarded by mu

  void Put(T item) {
    std::lock_guard lock(mu);
    if (closed) return;
    items.push_back(std::move(item));
    cv.notify_all();
  }
};

}  // namespace

struct Scanner::Flights {
  /// A reading serves only callers with the same token: its SKU fields depend on it.
  using Key = std::pair<std::string, std::string>;  // UDID, token
  std::mutex mu;
  std::map<Key, std::vector<Deliver>> waiting;  // guarded by mu
};

Scanner::Scanner() : Scanner(Settings{}) {}

Scanner::Scanner(Settings settings)
    : manager_(settings.manager ? std::move(settings.manager) : mobiledevice::SharedManager()),
      skuLookup_(settings.skuLookup ? std::move(settings.skuLookup) : PlatformLookup()),
      flights_(std::make_shared<Flights>()),
      readers_(settings.readers),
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
  if (initialized_) return nullptr;
  logger::Debug("初始化设备扫描器");
  if (errors::ErrorPtr err = manager_->Init()) {
    return errors::NewPhoneError(errors::ErrorTypeConnection, "初始化设备扫描器失败", err);
  }
  initialized_ = true;
  logger::Debug("设备扫描器初始化成功");
  return nullptr;
}

Scanner::Reading Scanner::NewReading() const { return Reading{manager_, skuLookup_, apiToken_}; }

void Scanner::StartReading(const Reading& reading, const std::string& udid, Deliver deliver) {
  Flights::Key key{udid, reading.token};
  {
    std::lock_guard lock(flights_->mu);
    auto [it, first] = flights_->waiting.try_emplace(key);
    it->second.push_back(std::move(deliver));
    if (!first) return;  // the device's reading in progress serves this caller too
  }
  auto finish = [flights = flights_, key](const errors::Result<DeviceInfo>& outcome) {
    std::vector<Deliver> waiting;
    {
      std::lock_guard lock(flights->mu);
      auto it = flights->waiting.find(key);
      waiting = std::move(it->second);
      flights->waiting.erase(it);
    }
    for (const Deliver& d : waiting) d(outcome);
  };
  readers_.Post([reading, udid, finish] { finish(Guarded([&] { return FetchDeviceInfo(reading, udid); })); });
}

errors::Result<std::vector<DeviceInfo>> Scanner::ScanDevices(const ContextPtr& ctx) {
  if (errors::ErrorPtr err = Initialize()) return err;
  std::shared_lock lock(mu_);
  logger::Debug("开始扫描设备");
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
  for (const std::string& udid : udids) {
    StartReading(reading, udid, [inbox, udid](const errors::Result<DeviceInfo>& outcome) {
      inbox->Put({udid, outcome});
    });
  }

  std::vector<Outcome> outcomes;
  {
    std::unique_lock wait(inbox->mu);
    scan->WaitFor(inbox, wait, [&] { return inbox->items.size() >= udids.size(); });
    inbox->closed = true;
    outcomes = std::move(inbox->items);
  }
  scan->Cancel();

  std::vector<DeviceInfo> records;
  std::multiset<std::string> finished;
  for (auto& [udid, result] : outcomes) {
    finished.insert(udid);
    if (result.ok()) {
      records.push_back(std::move(result).value());
    } else {
      logger::Debug("获取设备 {} 信息失败: {}", udid, Text(result.error()));
    }
  }
  for (const std::string& udid : udids) {
    if (auto it = finished.find(udid); it != finished.end()) {
      finished.erase(it);
      continue;
    }
    // Still being read at the deadline: it finishes unseen.
    auto late = errors::NewPhoneError(errors::ErrorTypeTimeout, fmt::format("获取设备 {} 信息超时", udid));
    logger::Debug("获取设备 {} 信息失败: {}", udid, late->Text());
  }
  logger::Debug("成功获取 {} 个设备的信息", records.size());
  return records;
}

errors::Result<DeviceInfo> Scanner::GetDeviceByUDID(const ContextPtr& ctx, const std::string& udid) {
  if (errors::ErrorPtr err = Initialize()) return err;
  std::shared_lock lock(mu_);
  logger::Debug("获取设备 {} 的信息", udid);
  return GetDeviceInfo(ctx ? ctx : Context::Background(), NewReading(), udid);
}

errors::Result<std::vector<std::string>> Scanner::GetDeviceList(const ContextPtr& ctx) {
  using Listing = errors::Result<std::vector<std::string>>;
  auto inbox = std::make_shared<Inbox<Listing>>();
  std::shared_ptr<mobiledevice::Manager> manager = manager_;
  if (!StartTask([inbox, manager] { inbox->Put(Guarded([&] { return manager->GetDeviceList(); })); })) {
    return errors::ErrorPtr(
        errors::NewPhoneError(errors::ErrorTypeScan, "扫描设备失败", errors::New("无法启动列举任务")));
  }
  std::unique_lock wait(inbox->mu);
  if (!ctx->WaitFor(inbox, wait, [&] { return !inbox->items.empty(); })) {
    inbox->closed = true;
    return errors::ErrorPtr(errors::NewPhoneError(errors::ErrorTypeTimeout, "扫描设备超时"));
  }
  Listing listing = std::move(inbox->items.front());
  if (!listing.ok())
    return errors::ErrorPtr(errors::NewPhoneError(errors::ErrorTypeScan, "扫描设备失败", listing.error()));
  return listing;
}

errors::Result<DeviceInfo> Scanner::GetDeviceInfo(const ContextPtr& ctx, const Reading& reading,
                                                  const std::string& udid) {
  using Outcome = errors::Result<DeviceInfo>;
  auto inbox = std::make_shared<Inbox<Outcome>>();
  StartReading(reading, udid, [inbox](const Outcome& outcome) { inbox->Put(outcome); });
  std::unique_lock wait(inbox->mu);
  if (!ctx->WaitFor(inbox, wait, [&] { return !inbox->items.empty(); })) {
    inbox->closed = true;
    return errors::ErrorPtr(errors::NewPhoneError(errors::ErrorTypeTimeout, fmt::format("获取设备 {} 信息超时", udid)));
  }
  return std::move(inbox->items.front());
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
  struct Release {
    std::shared_ptr<mobiledevice::MobileDevice> device;
    ~Release() { device->Disconnect(); }
  } release{device};
  // One identity load serves the whole reading, a failed one too (ended before the release).
  mobiledevice::ReadingScope scope = device->BeginReading();

  return ReadDeviceInfo(*device, udid, reading.skuLookup, reading.token);
}

void Scanner::SetScanTimeout(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  scanTimeout_ = timeout;
}

void Scanner::SetAPIToken(const std::string& token) {
  std::unique_lock lock(mu_);
  apiToken_ = token;
}

errors::ErrorPtr Scanner::Close() {
  std::unique_lock lock(mu_);
  if (initialized_) {
    logger::Debug("关闭设备扫描器");
    manager_->Cleanup();
    initialized_ = false;
  }
  return nullptr;
}

}  // namespace probex::service

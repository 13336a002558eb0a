#include "services/device_service.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

#include "json/reader.hpp"
#include "services/diagnostics.hpp"
#include "services/probex_locator.hpp"
#include "services/probex_run.hpp"
#include "services/storage.hpp"
#include "util/utf8.hpp"

namespace korvane::services {
namespace {

using Clock = std::chrono::steady_clock;
using device::Device;

constexpr char kClosed[] = "程序正在退出";

std::string Elapsed(Clock::time_point since) { return FormatElapsed(Clock::now() - since); }

// The saved login's token; none when there is no valid login (an expired one is deleted).
std::optional<std::string> TokenOfCall() {
  Result<api::VerifyData> auth = storage::LoadAuth();
  if (!auth) return std::nullopt;
  return auth.value().token;
}

// The trimmed standard output of a battery run, when it holds a JSON document.
std::optional<std::string> JsonOutput(const os::Result& run) {
  std::string out(util::TrimUnicodeSpace(util::Utf8Lossy(run.out)));
  if (out.empty() || out == "未找到连接的设备" || out[0] != '{') return std::nullopt;
  return out;
}

// The pause before the replacement after the `streak`-th one in a row: none up to the limit,
// then doubling from restartPause up to restartPauseMax.
Clock::duration PauseAfter(int streak, const DeviceServiceSettings& s) {
  if (streak < s.restartLimit) return Clock::duration::zero();
  Clock::duration pause = s.restartPause;
  for (int i = s.restartLimit; i < streak && pause < s.restartPauseMax; ++i) pause *= 2;
  return std::min<Clock::duration>(pause, s.restartPauseMax);
}

DeviceServiceSettings WithDefaults(DeviceServiceSettings settings) {
  if (!settings.probexPath) settings.probexPath = GetProbexPath;
  if (!settings.clock) settings.clock = Clock::now;
  return settings;
}

}  // namespace

DeviceService::DeviceService(DeviceServiceSettings settings) : settings_(WithDefaults(std::move(settings))) {}

bool DeviceService::StoreClient(std::unique_ptr<DaemonClient> client) {
  std::shared_ptr<DaemonClient> old;
  std::lock_guard lock(clientMu_);
  if (closed_) return false;  // `client` goes, and its daemon with it
  old = std::exchange(client_, std::move(client));
  old.reset();  // dropping never waits for the daemon
  startedAt_ = settings_.clock();
  return true;
}

// One try on the daemon road; on a failure its kind goes to `failure`.
Result<std::vector<Device>> DeviceService::DetectAttempt(bool refresh, DaemonFailure* failure) {
  *failure = DaemonFailure::Other;
  const auto start = Clock::now();
  const std::string path = settings_.probexPath();
  Diag(std::string(refresh ? "🚀 [性能] 守护进程检测开始（强制刷新），probex 路径获取耗时: "
                           : "🚀 [性能] 守护进程检测开始，probex 路径获取耗时: ") +
       Elapsed(start));
  bool available;
  {
    std::lock_guard lock(clientMu_);
    if (closed_) return AppError::CommandFailed(kClosed);
    available = client_ != nullptr;
    if (!available) ++starting_;
  }
  // The event watch leaves the start of a daemon to this detection meanwhile.
  struct Starting {
    DeviceService* self;
    ~Starting() {
      if (!self) return;
      std::lock_guard lock(self->clientMu_);
      --self->starting_;
    }
  } starting{available ? nullptr : this};
  if (!available) {
    const auto init = Clock::now();
    Diag("🔧 [性能] 守护进程需要初始化...");
    DaemonConfig config{path, TokenOfCall(), true};
    Diag("⏱️  [性能] 开始启动守护进程...");
    const auto started = Clock::now();
    auto client = DaemonClient::New(std::move(config), settings_.daemon);
    if (!client) {
      Diag("⚠ 无法启动守护进程: " + client.error().Display() + "，回退到普通模式");
      return AppError::CommandFailed("守护进程启动失败");
    }
    Diag("✅ [性能] 守护进程启动耗时: " + Elapsed(started));
    const auto pinged = Clock::now();
    Result<bool> ping = client.value()->Ping();
    if (!ping) {
      Diag("⚠ probex 守护进程 ping 失败: " + ping.error().Display() + "，回退到普通模式");
      return AppError::CommandFailed("守护进程 ping 失败");
    }
    if (!ping.value()) {
      *failure = DaemonFailure::Unusable;
      return AppError::CommandFailed("守护进程不可用");
    }
    Diag("✅ [性能] 守护进程 ping 耗时: " + Elapsed(pinged));
    if (!StoreClient(std::move(client).value())) return AppError::CommandFailed(kClosed);
    Diag("✅ [性能] 守护进程初始化总耗时: " + Elapsed(init));
  }
  // The list may take until its limit: the lock is not held meanwhile, or the event watch, which
  // takes it, would wait as long.
  std::shared_ptr<DaemonClient> client;
  {
    std::lock_guard lock(clientMu_);
    client = client_;
  }
  if (!client) return AppError::CommandFailed("守护进程客户端未初始化");
  Result<DaemonDeviceList> list = client->ListDevices(refresh, failure);
  if (!list) return list.error();
  if (refresh) Diag("🔄 [性能] 强制刷新设备列表完成");
  return std::move(list).value().devices;
}

Result<std::vector<Device>> DeviceService::Detect(bool refresh) {
  for (int attempt = 1;; ++attempt) {
    DaemonFailure failure = DaemonFailure::Other;
    Result<std::vector<Device>> r = DetectAttempt(refresh, &failure);
    if (r.ok() || Closed()) return r;
    const std::string text = r.error().Display();
    if (attempt == 1 && IsRetryable(failure)) {
      Diag("⚠️  [守护进程] 检测到守护进程异常: " + text + "，尝试重启...");
      Diag("🔄 [守护进程] 重置守护进程客户端...");
      ResetDaemonClient();
      Diag("🔄 [守护进程] 重新尝试检测设备...");
      continue;
    }
    Diag("⚠️ 守护进程模式失败: " + text + "，回退到普通模式");
    return DetectDevicesNormal();
  }
}

bool IsRetryable(DaemonFailure failure) {
  switch (failure) {
    case DaemonFailure::TimedOut:
    case DaemonFailure::ChannelClosed:  // a client whose daemon ended while idle fails at the hand-over
    case DaemonFailure::Unusable:
    case DaemonFailure::BadJson: return true;
    case DaemonFailure::Other: return false;
  }
  return false;
}

Result<std::vector<Device>> DeviceService::DetectDevices() { return Detect(false); }
Result<std::vector<Device>> DeviceService::DetectDevicesWithRefresh() { return Detect(true); }

Result<std::vector<Device>> DeviceService::DetectDevicesNormal() {
  const std::string path = settings_.probexPath();
  Result<os::Result> run = RunProbexOnce(
      path, {{"battery", "--json"}, TokenOfCall(), std::nullopt, settings_.batteryRunTimeout});
  if (!run) return run.error();
  if (run.value().exitStatus != 0)
    return AppError::CommandFailed("probex 返回错误: " + util::Utf8Lossy(run.value().err));
  std::optional<std::string> out = JsonOutput(run.value());
  if (!out) return std::vector<Device>{};
  Result<device::DeviceResponse> response = json::FromText<device::DeviceResponse>(*out);
  if (!response) return response.error();
  return std::move(response).value().devices;
}

Result<Device> DeviceService::GetDeviceBattery(const std::string& udid) {
  std::shared_ptr<DaemonClient> client;
  {
    std::lock_guard lock(clientMu_);
    client = client_;
  }
  if (client) {
    Result<Device> r = client->GetBattery(udid);
    if (r) return r;
    Diag("⚠️ 守护进程获取电池信息失败: " + r.error().Display() + "，回退到普通模式");
  }
  const std::string path = settings_.probexPath();
  Result<os::Result> run = RunProbexOnce(
      path, {{"battery", "--json", "--", udid}, TokenOfCall(), std::nullopt, settings_.batteryRunTimeout},
      " battery 失败: ");
  if (!run) return run.error();
  if (run.value().exitStatus != 0) {
    return AppError::CommandFailed("probex battery 返回错误: " + util::Utf8Lossy(run.value().err));
  }
  std::optional<std::string> out = JsonOutput(run.value());
  if (!out) return AppError::CommandFailed("未找到设备或返回数据为空");
  Result<device::DeviceResponse> response = json::FromText<device::DeviceResponse>(*out);
  if (!response) return response.error();
  if (response.value().devices.empty()) return AppError::CommandFailed("未找到 UDID 为 " + udid + " 的设备");
  return std::move(response.value().devices.front());
}

void DeviceService::ResetDaemonClient() {
  std::lock_guard lock(clientMu_);
  client_.reset();
}

Status DeviceService::StartDaemonWatch() {
  if (Closed()) return AppError::CommandFailed(kClosed);
  auto client = DaemonClient::New({settings_.probexPath(), TokenOfCall(), true}, settings_.daemon);
  if (!client) return client.error();
  if (!StoreClient(std::move(client).value())) return AppError::CommandFailed(kClosed);
  std::lock_guard lock(clientMu_);
  watchWanted_ = true;
  return Unit{};
}

bool DeviceService::ReplaceEndedDaemon() {
  std::shared_ptr<DaemonClient> ended;
  {
    std::lock_guard lock(clientMu_);
    if (!watchWanted_ || closed_ || (!client_ && starting_ > 0)) return false;
    const auto now = settings_.clock();
    if (client_ && !client_->Ended()) {
      if (now - startedAt_ < settings_.restartPause) return false;
      restartStreak_ = 0;  // it runs: the next end is replaced at once again
      nextRestart_ = {};
      if (watchLost_) {
        watchLost_ = false;
        watchChange_ = true;
        Diag("✅ [设备监听] 守护进程运行正常，设备监听已恢复");
      }
      return false;
    }
    if (now < nextRestart_) {
      if (!watchLost_) {
        watchLost_ = true;
        watchChange_ = false;
        Diag("✗ [设备监听] 守护进程已结束，" + std::to_string(restartStreak_) + " 次重启未能恢复，" +
             FormatElapsed(nextRestart_ - now) + " 后再试");
      }
      return false;
    }
    // No client at all (a reset, or a detection that could not start a new daemon) leaves the
    // watch as deaf as an ended one.
    ended = client_;
    nextRestart_ = now + PauseAfter(++restartStreak_, settings_);
  }
  Diag(ended ? "🔄 [设备监听] 守护进程已结束，正在重新启动..." : "🔄 [设备监听] 没有守护进程，正在启动...");
  auto client = DaemonClient::New({settings_.probexPath(), TokenOfCall(), true}, settings_.daemon);
  if (!client) {
    // The ended client stays current: a later turn tries again after the pause.
    Diag("✗ [设备监听] 重新启动守护进程失败: " + client.error().Display());
    return false;
  }
  std::shared_ptr<DaemonClient> fresh = std::move(client).value();
  {
    std::lock_guard lock(clientMu_);
    if (client_ != ended || closed_) return false;  // a detection, a reset or the end came first; ours is dropped
    client_ = fresh;
    startedAt_ = settings_.clock();
  }
  Diag("✅ [设备监听] 守护进程已重新启动");
  return true;
}

std::optional<bool> DeviceService::TakeWatchChange() {
  std::lock_guard lock(clientMu_);
  return std::exchange(watchChange_, std::nullopt);
}

void DeviceService::Close() {
  std::shared_ptr<DaemonClient> old;
  std::lock_guard lock(clientMu_);
  closed_ = true;
  old = std::exchange(client_, nullptr);
}

bool DeviceService::Closed() {
  std::lock_guard lock(clientMu_);
  return closed_;
}

Result<std::optional<DeviceEvent>> DeviceService::GetDeviceEvent() {
  std::lock_guard lock(clientMu_);
  if (!client_) return std::optional<DeviceEvent>();
  return client_->TryRecvEvent();
}

}  // namespace korvane::services

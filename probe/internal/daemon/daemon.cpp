#include "internal/daemon/daemon.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "concurrency/blocking_queue.hpp"
#include "concurrency/workers.hpp"
#include "internal/config/config.hpp"
#include "internal/daemon/lanes.hpp"
#include "internal/daemon/line_io.hpp"
#include "internal/daemon/protocol.hpp"
#include "internal/info/storage/provider.hpp"
#include "internal/logger/logger.hpp"
#include "internal/mobiledevice/default_manager.hpp"

namespace probex::daemon {
namespace {

constexpr char kPingVersion[] = "1.0.0";

void Stderr(const std::string& text) { [[maybe_unused]] auto n = ::write(2, text.data(), text.size()); }

json::Value DeviceArray(const std::vector<types::DeviceInfo>& devices) {
  json::Value list = json::Value::array();
  for (const auto& d : devices) list.push_back(types::ToJson(d));
  return list;
}

}  // namespace

struct Daemon::Core {
  explicit Core(Settings s);

  void Initialize(errors::ErrorPtr* err);
  std::string Token();
  void Adopt(const std::string& token);

  /// The reader's side: decode one line and answer it or queue its work. False once no further
  /// line may be read.
  bool Accept(const std::string& line, const std::shared_ptr<Core>& self);
  /// The answer when the reader can give it at once: ping, quit, unknown commands, cached lists.
  std::optional<Response> Immediate(const Request& req);
  void RunTask(Request req, const std::shared_ptr<Core>& self);
  Response Handle(const Request& req);
  Response Dispatch(const Request& req);
  Response HandleList(const Request& req);
  Response ListReply(const Request& req, const std::vector<types::DeviceInfo>& devices, bool cached);
  Response HandleInfo(const Request& req);
  Response HandleBattery(const Request& req);
  Response HandleStorage(const Request& req);
  Response HandlePing(const Request& req);
  errors::Result<ConnectionPtr> Connection(const Request& req, bool* warmedNow = nullptr);
  std::string Now() { return json::FormatTime(settings.clock()); }

  void WriteResponses();
  void TaskDone();
  void WaitForTasks();

  const Settings settings;
  std::shared_ptr<mobiledevice::Manager> manager;
  service::Scanner scanner;
  DeviceCache cache;
  ConnectionPool pool;
  korvane::concurrency::BlockingQueue<Response> responses;
  LineWriter out;

  std::mutex mu;
  std::string apiToken;       // guarded by mu
  bool initialized = false;   // guarded by mu
  bool watchEnabled = false;  // guarded by mu
  std::unique_ptr<DeviceWatcher> watcher;

  std::mutex tasksMu;
  std::condition_variable tasksDone;
  int runningTasks = 0;  // requests without a reply yet; guarded by tasksMu
  /// Device work queued or running, by what its answer depends on, with the ids of every
  /// request it answers; guarded by tasksMu.
  std::map<std::string, std::vector<std::string>> inFlight;
  Lanes deviceLanes;
  /// Listing, one scan after the other, each bounded by the scan deadline.
  korvane::concurrency::Workers listing;
};

namespace {

std::shared_ptr<mobiledevice::Manager> ManagerOf(const Daemon::Settings& s) {
  return s.manager ? s.manager : mobiledevice::SharedManager();
}

ConnectionPool::Settings PoolSettings(const Daemon::Settings& s, std::shared_ptr<mobiledevice::Manager> manager) {
  ConnectionPool::Settings p = s.pool;
  p.manager = std::move(manager);
  p.skuLookup = s.skuLookup;
  return p;
}

}  // namespace

Daemon::Core::Core(Settings s)
    : settings(std::move(s)),
      manager(ManagerOf(settings)),
      scanner(service::Scanner::Settings{manager, settings.skuLookup, settings.scanTimeout}),
      cache(settings.cache),
      pool(PoolSettings(settings, manager)),
      responses(settings.responseCapacity),
      out(settings.outputFd),
      deviceLanes(settings.deviceLanes),
      listing(1) {}

void Daemon::Core::Initialize(errors::ErrorPtr* err) {
  std::lock_guard lock(mu);
  if (initialized) return;
  if (errors::ErrorPtr e = manager->Init()) {
    *err = errors::Wrapf("初始化守护进程失败: ", e);
    return;
  }
  initialized = true;
}

std::string Daemon::Core::Token() {
  std::lock_guard lock(mu);
  return apiToken;
}

void Daemon::Core::Adopt(const std::string& token) {
  {
    std::lock_guard lock(mu);
    apiToken = token;
  }
  // Waits for running scans; the scans that start afterwards use the new token.
  scanner.SetAPIToken(token);
}

bool Daemon::Core::Accept(const std::string& line, const std::shared_ptr<Core>& self) {
  errors::Result<Request> decoded = DecodeRequest(line);
  if (!decoded.ok()) {
    responses.Send(Response::Fail("", "解析请求失败: " + decoded.error()->Text()));
    return true;
  }
  Request req = std::move(decoded).value();
  // In the reader, before the task starts: this request and every later one use the new token.
  if (!req.Token.empty() && req.Token != Token()) Adopt(req.Token);
  const bool quit = req.Cmd == cmd::kQuit;
  if (std::optional<Response> now = Immediate(req)) {
    responses.Send(std::move(*now));
  } else {
    RunTask(std::move(req), self);
  }
  return !quit;
}

std::optional<Response> Daemon::Core::Immediate(const Request& req) {
  if (req.Cmd == cmd::kList) {
    if (req.WantsRefresh()) return std::nullopt;
    std::vector<types::DeviceInfo> fresh = cache.Get();
    if (fresh.empty()) return std::nullopt;
    return ListReply(req, fresh, true);
  }
  if (req.Cmd == cmd::kInfo || req.Cmd == cmd::kBattery || req.Cmd == cmd::kStorage) return std::nullopt;
  return Handle(req);
}

void Daemon::Core::RunTask(Request req, const std::shared_ptr<Core>& self) {
  // Requests join only when their answers would be the same: a refreshing list never gets the
  // cached answer of a plain one.
  const bool list = req.Cmd == cmd::kList;
  std::string key = req.Cmd + '\0' + (list ? (req.WantsRefresh() ? "refresh" : "") : req.UDID) + '\0' + Token();
  {
    std::lock_guard lock(tasksMu);
    ++runningTasks;
    auto [it, first] = inFlight.try_emplace(key);
    it->second.push_back(req.ID);
    if (!first) return;  // the same reading is under way or queued: its reply serves this one too
  }
  const std::string lane = req.UDID;
  auto job = [self, req = std::move(req), key = std::move(key)] {
    Response reply = self->Handle(req);
    std::vector<std::string> ids;
    {
      std::lock_guard lock(self->tasksMu);
      auto it = self->inFlight.find(key);
      ids = std::move(it->second);
      self->inFlight.erase(it);
    }
    for (std::string& id : ids) {
      Response copy = reply;
      copy.ID = std::move(id);
      self->responses.Send(std::move(copy));
      self->TaskDone();
    }
  };
  if (list) {
    listing.Post(std::move(job));
  } else {
    deviceLanes.Post(lane, std::move(job));  // without a UDID: the lane of "the first device"
  }
}

Response Daemon::Core::Handle(const Request& req) {
  try {
    return Dispatch(req);
  } catch (const std::exception& e) {
    return Response::Fail(req.ID, std::string("内部错误: ") + e.what());
  }
}

Response Daemon::Core::Dispatch(const Request& req) {
  if (req.Cmd == cmd::kList) return HandleList(req);
  if (req.Cmd == cmd::kInfo) return HandleInfo(req);
  if (req.Cmd == cmd::kBattery) return HandleBattery(req);
  if (req.Cmd == cmd::kStorage) return HandleStorage(req);
  if (req.Cmd == cmd::kPing) return HandlePing(req);
  if (req.Cmd == cmd::kQuit) {
    json::Value data = json::Value::object();
    data["message"] = "守护进程正在退出";
    return Response::Ok(req.ID, std::move(data));
  }
  return Response::Fail(req.ID, "未知命令: " + req.Cmd);
}

Response Daemon::Core::ListReply(const Request& req, const std::vector<types::DeviceInfo>& devices, bool cached) {
  json::Value data = json::Value::object();
  data["cached"] = cached;
  data["count"] = devices.size();
  data["devices"] = DeviceArray(devices);
  data["timestamp"] = Now();
  return Response::Ok(req.ID, std::move(data));
}

Response Daemon::Core::HandleList(const Request& req) {
  if (!req.WantsRefresh()) {
    std::vector<types::DeviceInfo> fresh = cache.Get();
    if (!fresh.empty()) return ListReply(req, fresh, true);
  }
  errors::Result<std::vector<types::DeviceInfo>> scanned = scanner.ScanDevices(service::Context::Background());
  if (!scanned.ok()) return Response::Fail(req.ID, scanned.error()->Text());
  cache.Set(scanned.value());
  return ListReply(req, scanned.value(), false);
}

errors::Result<ConnectionPtr> Daemon::Core::Connection(const Request& req, bool* warmedNow) {
  std::string udid = req.UDID;
  if (udid.empty()) {
    // A fresh scan that neither reads nor fills the cache.
    errors::Result<std::vector<types::DeviceInfo>> scanned = scanner.ScanDevices(service::Context::Background());
    if (!scanned.ok()) return scanned.error();
    if (scanned.value().empty()) return errors::New("未找到连接的设备");
    udid = scanned.value().front().UDID;
  }
  return pool.Get(udid, Token(), warmedNow);
}

Response Daemon::Core::HandleInfo(const Request& req) {
  errors::Result<ConnectionPtr> conn = Connection(req);
  if (!conn.ok()) return Response::Fail(req.ID, conn.error()->Text());
  const DeviceConnection& c = *conn.value();
  json::Value data = json::Value::object();
  if (c.DeviceInfo) {
    data["deviceInfo"] = types::ToJson(*c.DeviceInfo);
  } else {
    mobiledevice::ReadingScope scope = c.Device->BeginReading();
    data["deviceInfo"] = types::ToJson(c.FetchDeviceInfo());
  }
  data["timestamp"] = Now();
  return Response::Ok(req.ID, std::move(data));
}

Response Daemon::Core::HandleBattery(const Request& req) {
  bool warmedNow = false;
  errors::Result<ConnectionPtr> conn = Connection(req, &warmedNow);
  if (!conn.ok()) return Response::Fail(req.ID, conn.error()->Text());
  const DeviceConnection& c = *conn.value();
  // The warm-up has just read the battery: one reading of a phone takes one tool run, not a
  // second one after a failed (or hung) first.
  if (warmedNow && c.BatteryError) return Response::Fail(req.ID, c.BatteryError->Text());
  json::Value data = json::Value::object();
  if (c.DeviceInfo && c.BatteryInfo) {
    data["batteryInfo"] = types::ToJson(*c.BatteryInfo);
    data["deviceInfo"] = types::ToJson(*c.DeviceInfo);
  } else {
    mobiledevice::ReadingScope scope = c.Device->BeginReading();
    errors::Result<types::BatteryInfo> battery = c.FetchBatteryInfo();
    if (!battery.ok()) return Response::Fail(req.ID, battery.error()->Text());
    data["batteryInfo"] = types::ToJson(battery.value());
    data["deviceInfo"] = types::ToJson(c.FetchDeviceInfo());
  }
  data["timestamp"] = Now();
  return Response::Ok(req.ID, std::move(data));
}

Response Daemon::Core::HandleStorage(const Request& req) {
  errors::Result<ConnectionPtr> conn = Connection(req);
  if (!conn.ok()) return Response::Fail(req.ID, conn.error()->Text());
  errors::Result<types::StorageInfo> storage = info::storage::Provider(conn.value()->Device).GetStorageInfo();
  if (!storage.ok()) return Response::Fail(req.ID, storage.error()->Text());
  json::Value data = json::Value::object();
  data["deviceUDID"] = conn.value()->UDID;
  data["storageInfo"] = types::ToJson(storage.value());
  data["timestamp"] = Now();
  return Response::Ok(req.ID, std::move(data));
}

Response Daemon::Core::HandlePing(const Request& req) {
  json::Value data = json::Value::object();
  data["status"] = "ok";
  data["version"] = kPingVersion;
  data["timestamp"] = std::chrono::duration_cast<std::chrono::seconds>(settings.clock().time_since_epoch()).count();
  return Response::Ok(req.ID, std::move(data));
}

void Daemon::Core::WriteResponses() {
  while (std::optional<Response> reply = responses.Receive()) {
    errors::Result<std::string> line = EncodeLine(ToJson(*reply));
    if (!line.ok()) {
      // Every request gets its one reply: a reply that cannot be encoded becomes a failure.
      Stderr("写入响应失败: " + line.error()->Text() + "\n");
      line = EncodeLine(ToJson(Response::Fail(reply->ID, "写入响应失败: " + line.error()->Text())));
      if (!line.ok()) continue;
    }
    if (errors::ErrorPtr err = out.WriteLine(line.value())) Stderr("写入响应失败: " + err->Text() + "\n");
  }
}

void Daemon::Core::TaskDone() {
  std::lock_guard lock(tasksMu);
  if (--runningTasks == 0) tasksDone.notify_all();
}

void Daemon::Core::WaitForTasks() {
  std::unique_lock lock(tasksMu);
  tasksDone.wait(lock, [&] { return runningTasks == 0; });
}

Daemon::Daemon(Settings settings) : core_(std::make_shared<Core>(std::move(settings))) {}

Daemon::~Daemon() {
  // After a failed read the request tasks may still run; they own the core and end on their own.
  core_->responses.Close();
}

std::unique_ptr<Daemon> NewDaemon(Daemon::Settings settings) { return std::make_unique<Daemon>(std::move(settings)); }

void Daemon::SetAPIToken(const std::string& token) { core_->Adopt(token); }

void Daemon::EnableWatchMode() {
  std::lock_guard lock(core_->mu);
  core_->watchEnabled = true;
}

errors::ErrorPtr Daemon::Start() {
  Core& core = *core_;
  errors::ErrorPtr initError;
  core.Initialize(&initError);
  if (initError) return initError;

  if (core.Token().empty()) {
    std::string token = core.settings.defaultToken ? core.settings.defaultToken() : config::ResolveToken("");
    if (!token.empty()) core.Adopt(token);
  }

  std::shared_ptr<Core> self = core_;
  std::thread writer([self] { self->WriteResponses(); });
  bool watch;
  {
    std::lock_guard lock(core.mu);
    watch = core.watchEnabled;
  }
  if (watch) {
    core.watcher = std::make_unique<DeviceWatcher>(
        core.settings.watch, [&core](const service::ContextPtr& ctx) { return core.scanner.ScanDevices(ctx); },
        core.cache, core.out);
    core.watcher->Start();
  }
  // Neither device manager delivers events; the subscription only notes any that come.
  core.manager->SubscribeEvents([](const std::string& udid, mobiledevice::DeviceStatus status) {
    logger::Debug("设备事件: {}:{}", udid, status);
  });

  LineReader reader(core.settings.inputFd);
  for (;;) {
    errors::Result<std::optional<std::string>> line = reader.Next();
    if (!line.ok()) {
      // At once, without waiting for the running requests.
      writer.detach();
      return errors::Wrapf("读取输入失败: ", line.error());
    }
    if (!line.value()) break;
    if (!core.Accept(*line.value(), self)) break;
  }

  core.WaitForTasks();
  // Every queued reply is written before the end.
  core.responses.Close();
  writer.join();
  if (core.watcher) core.watcher->Stop();
  core.manager->UnsubscribeEvents();
  return nullptr;
}

int Run(const std::string& token, bool watch) {
  // The wire gets its own descriptor and standard output points at standard error, so nothing
  // but protocol lines can reach the client, whatever else writes to standard output.
  int wire = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (wire < 0 || ::dup2(2, 1) < 0) {
    Stderr(std::string("守护进程启动失败: ") + std::strerror(errno) + "\n");
    return 1;
  }
  Daemon::Settings settings;
  settings.outputFd = wire;
  std::unique_ptr<Daemon> daemon = NewDaemon(std::move(settings));
  if (!token.empty()) daemon->SetAPIToken(token);
  if (watch) daemon->EnableWatchMode();
  if (errors::ErrorPtr err = daemon->Start()) {
    Stderr("守护进程启动失败: " + err->Text() + "\n");
    return 1;
  }
  return 0;
}

}  // namespace probex::daemon

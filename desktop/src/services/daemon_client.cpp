#include "services/daemon_client.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "concurrency/blocking_queue.hpp"
#include "json/writer.hpp"
#include "os/child.hpp"
#include "os/line_buffer.hpp"
#include "services/diagnostics.hpp"
#include "services/probex_run.hpp"
#include "util/utf8.hpp"

namespace korvane::services {
namespace {

using Clock = std::chrono::steady_clock;

// One request's answer, set once by the dispatcher thread. A promise dropped unanswered tells
// the requester at once (broken_promise); a reply that comes after the requester gave up finds
// no one and is dropped with the promise.
using ReplyPromise = std::promise<Result<json::Value>>;
using ReplyFuture = std::future<Result<json::Value>>;

enum class Waited { Data, Error, TimedOut, Closed };

struct WaitResult {
  Waited how;
  json::Value data;
  std::optional<AppError> error;
};

// The daemon's own words are all an error reply has: one that names a broken channel, an
// unusable daemon or unreadable JSON counts as that failure.
DaemonFailure KindOfErrorReply(std::string_view text) {
  if (text.find("通道已断开") != std::string_view::npos) return DaemonFailure::ChannelClosed;
  if (text.find("守护进程不可用") != std::string_view::npos) return DaemonFailure::Unusable;
  if (text.find("JSON 解析错误") != std::string_view::npos) return DaemonFailure::BadJson;
  return DaemonFailure::Other;
}

WaitResult WaitReply(ReplyFuture& reply, std::chrono::milliseconds timeout, Clock::time_point from) {
  if (reply.wait_until(from + timeout) == std::future_status::timeout) return {Waited::TimedOut, nullptr, std::nullopt};
  std::optional<Result<json::Value>> outcome;
  try {
    outcome.emplace(reply.get());
  } catch (const std::future_error&) {  // broken_promise: dropped without an answer
    return {Waited::Closed, nullptr, std::nullopt};
  }
  if (outcome->ok()) return {Waited::Data, std::move(*outcome).value(), std::nullopt};
  return {Waited::Error, nullptr, outcome->error()};
}

struct PendingRequest {
  DaemonRequest request;
  ReplyPromise reply;
};

// One complete output line of the daemon, trimmed.
struct OutputLine {
  std::string text;
};

// The reader thread has ended: no more output will come.
struct ReaderEnded {};

// The client was dropped: wakes the dispatcher thread, which then stops at once.
struct ClientDropped {};

// Everything that reaches the dispatcher thread, in arrival order: requests from the client's
// operations, and output lines and the reader's end from the reader thread.
using InboxItem = std::variant<PendingRequest, OutputLine, ReaderEnded, ClientDropped>;
using Inbox = concurrency::BlockingQueue<InboxItem>;

// The dispatcher thread has ended: later pushes fail, queued requests are dropped unanswered.
void EndInbox(Inbox& inbox) {
  inbox.Close();
  while (inbox.Receive()) {
  }
}

}  // namespace

struct DaemonClient::Shared {
  std::shared_ptr<os::Child> child;
  Inbox inbox;
  // Set before ClientDropped is queued: what is still queued then is not handled (a request
  // written then would only wait on a daemon nobody asks any more).
  std::atomic<bool> clientDropped = false;
  std::mutex eventsMu;
  std::deque<DeviceEvent> events;
};

namespace {

using Shared = DaemonClient::Shared;

void PushEvent(Shared& s, DeviceEvent event) {
  std::lock_guard lock(s.eventsMu);
  s.events.push_back(std::move(event));
}

// Whether the item ends the client: the reader's end, or the daemon saying it exits.
bool EndsTheClient(const InboxItem& item) {
  if (std::holds_alternative<ReaderEnded>(item)) return true;
  const OutputLine* line = std::get_if<OutputLine>(&item);
  return line != nullptr && line->text == "EXIT";
}

// Routes one output line that is not the end marker.
void RouteLine(Shared& s, const std::string& line, std::map<std::string, ReplyPromise>& pending) {
  if (line.empty() || (line[0] != '{' && line[0] != '[')) return;
  Result<json::Value> parsed = json::ParseText(line);
  if (!parsed) {
    Diag("[守护进程] JSON 解析失败: " + parsed.error().json()->Description());
    return;
  }
  const json::Value& v = parsed.value();
  if (!v.is_object()) return;
  if (v.contains("event")) {
    Result<DeviceEvent> event = json::FromText<DeviceEvent>(line);
    if (!event) return;
    const std::string received = "📱 [守护进程] 收到事件: " + event.value().eventType;
    PushEvent(s, std::move(event).value());
    Diag(received);  // once the event can be taken, so a reader of the line finds it
    return;
  }
  auto id = v.find("id");
  if (id == v.end() || !id->is_string()) return;
  Result<DaemonResponse> reply = json::FromText<DaemonResponse>(line);
  if (!reply) return;
  auto entry = pending.find(reply.value().id);
  if (entry == pending.end()) return;
  ReplyPromise sender = std::move(entry->second);
  pending.erase(entry);
  DaemonResponse r = std::move(reply).value();
  if (r.success) {
    sender.set_value(std::move(r.data));
  } else {
    sender.set_value(AppError::CommandFailed(std::move(r.error)));
  }
}

void DispatcherThread(std::shared_ptr<Shared> s) {
  std::map<std::string, ReplyPromise> pending;
  for (;;) {
    std::optional<InboxItem> item = s->inbox.Receive();
    if (!item || s->clientDropped) {
      Diag("✗ [守护进程] 命令通道已断开");
      break;
    }
    if (PendingRequest* request = std::get_if<PendingRequest>(&*item)) {
      PendingRequest& req = *request;
      std::string text = EncodeRequest(req.request) + "\n";
      if (!s->child->WriteAll(text)) {
        IoError err = IoError::FromErrno(errno);
        Diag("✗ [守护进程] 写入 stdin 失败: " + err.Description());
        req.reply.set_value(AppError(err));
        continue;
      }
      pending.insert_or_assign(req.request.id, std::move(req.reply));
      continue;
    }
    if (EndsTheClient(*item)) {
      Diag("✗ [守护进程] 收到退出信号");
      break;
    }
    RouteLine(*s, std::get<OutputLine>(*item).text, pending);
  }
  // Ended before it is said: whoever reads the line finds the requests refused.
  EndInbox(s->inbox);
  DiagOut("✗ [守护进程] 命令处理线程已退出");
  pending.clear();
  s->child->CloseStdin();
}

// Passes one complete line on; false when the reader has to end.
enum class LineOutcome { Go, Stop };

LineOutcome PassLine(Shared& s, std::string_view raw) {
  if (!util::IsValidUtf8(raw)) {
    Diag("✗ [守护进程] 读取 stdout 失败: stream did not contain valid UTF-8");
    s.inbox.Send(ReaderEnded{});
    return LineOutcome::Stop;
  }
  std::string_view line = util::TrimUnicodeSpace(raw);
  if (line.empty()) return LineOutcome::Go;
  if (!s.inbox.Send(OutputLine{std::string(line)})) {
    Diag("✗ [守护进程] stdout 通道已断开");
    return LineOutcome::Stop;
  }
  return LineOutcome::Go;
}

void ReaderThread(std::shared_ptr<Shared> s, std::size_t maxLine) {
  os::Child& child = *s->child;
  const int fd = child.stdoutFd();
  os::LineBuffer buffer;
  bool dropping = false;  // inside an over-long line: its bytes are thrown away up to its end
  char chunk[8192];
  auto dropLine = [maxLine] { Diag("✗ [守护进程] 输出行超过 " + std::to_string(maxLine) + " 字节，已丢弃"); };
  // Takes every complete line out of the buffer; false when the reader has to end. The limit
  // counts the line feed.
  auto passComplete = [&]() {
    bool go = true;
    while (go) {
      std::optional<std::string> line = buffer.Next();
      if (!line) break;
      if (dropping) {
        dropping = false;  // the end of a line already dropped
      } else if (line->size() + 1 > maxLine) {
        dropLine();
      } else {
        go = PassLine(*s, *line) == LineOutcome::Go;
      }
    }
    if (go && buffer.PendingSize() > maxLine) {
      if (!dropping) dropLine();
      dropping = true;
      buffer.Clear();
    }
    return go;
  };
  for (;;) {
    if (std::optional<int> status = child.TryWait()) {
      // What the child wrote before it ended is still passed on: its last replies count.
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      bool go = true;
      for (ssize_t got; go && (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
        buffer.Append(std::string_view(chunk, static_cast<size_t>(got)));
        go = passComplete();
      }
      if (go) {
        Diag("✗ [守护进程] 进程已退出: " + os::DescribeWaitStatus(*status));
        s->inbox.Send(ReaderEnded{});
      }
      break;
    }
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      Diag("✗ [守护进程] 读取 stdout 失败: " + IoError::FromErrno(errno).Description());
      s->inbox.Send(ReaderEnded{});
      break;
    }
    if (got == 0) {
      // A last line without a line feed still counts.
      if (buffer.PendingSize() > 0 && !dropping && PassLine(*s, buffer.TakeRest()) == LineOutcome::Stop) break;
      Diag("✗ [守护进程] stdout 已关闭");
      s->inbox.Send(ReaderEnded{});
      break;
    }
    buffer.Append(std::string_view(chunk, static_cast<size_t>(got)));
    if (!passComplete()) break;
  }
  Diag("✗ [守护进程] stdout 读取线程已退出");
  child.CloseStdout();
  // The child ends once its input closes; collect its status so that no zombie stays behind.
  child.Wait();
}

}  // namespace

std::string NewRequestId() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_lower(uuid, text);
  return text;
}

Result<std::unique_ptr<DaemonClient>> DaemonClient::New(DaemonConfig config, DaemonTimings timings) {
  os::Child::Spawn spawn;
  spawn.argv = {config.probexPath, "--daemon"};
  if (config.watch) spawn.argv.push_back("--watch");
  // The daemon's token comes with each request; nothing from our environment stands in for it.
  spawn.env["PROBEX_TOKEN"] = std::nullopt;
  std::string error;
  std::optional<os::Child> child = os::Child::Start(spawn, &error);
  if (!child) return AppError::CommandFailed("启动守护进程失败: " + error);

  auto shared = std::make_shared<Shared>();
  shared->child = std::make_shared<os::Child>(std::move(*child));
  // A thread that cannot be made must not leave the child running or unreaped.
  try {
    std::thread(ReaderThread, shared, timings.maxLine).detach();
  } catch (const std::system_error& e) {
    shared->child->CloseStdin();  // the daemon ends when its input ends
    shared->child->CloseStdout();
    shared->child->Wait();
    return AppError::CommandFailed("启动守护进程失败: " + std::string(e.what()));
  }
  try {
    std::thread(DispatcherThread, shared).detach();
  } catch (const std::system_error& e) {
    // The reader sees the end of the output and reaps the child.
    EndInbox(shared->inbox);
    shared->child->CloseStdin();
    return AppError::CommandFailed("启动守护进程失败: " + std::string(e.what()));
  }
  std::this_thread::sleep_for(timings.startPause);
  return std::unique_ptr<DaemonClient>(new DaemonClient(std::move(config), timings, std::move(shared)));
}

DaemonClient::~DaemonClient() {
  shared_->clientDropped = true;
  shared_->inbox.Send(ClientDropped{});
}

int DaemonClient::pid() const { return shared_->child->pid(); }

bool DaemonClient::Ended() const {
  if (!shared_->inbox.Closed()) return false;
  std::lock_guard lock(shared_->eventsMu);
  return shared_->events.empty();
}

namespace {

// The daemon takes input lines of at most 64 KiB, line feed included, and ends at a longer one.
constexpr std::size_t kMaxRequestLine = 64 * 1024;

// Empty when the request fits one line of the daemon; otherwise why it is not sent (a token from
// the server can be of any length).
std::string TooLong(const DaemonRequest& request) {
  if (EncodeRequest(request).size() + 1 <= kMaxRequestLine) return {};
  return "请求行超过 " + std::to_string(kMaxRequestLine) + " 字节上限（令牌过长），未发送";
}

// Hands a request to the dispatcher thread; none when that thread has ended.
std::optional<ReplyFuture> HandOver(Shared& s, DaemonRequest request) {
  ReplyPromise promise;
  ReplyFuture reply = promise.get_future();
  if (!s.inbox.Send(PendingRequest{std::move(request), std::move(promise)})) return std::nullopt;
  return reply;
}

}  // namespace

Result<bool> DaemonClient::Ping() {
  const auto start = Clock::now();
  auto slot = HandOver(*shared_, {NewRequestId(), "ping", std::nullopt, std::nullopt, std::nullopt});
  if (!slot) return AppError::CommandFailed("发送 ping 命令失败: sending on a closed channel");
  WaitResult r = WaitReply(*slot, timings_.ping, start);
  switch (r.how) {
    case Waited::Data: return true;
    case Waited::TimedOut: Diag("✗ 守护进程 ping 超时"); return false;
    case Waited::Closed: Diag("✗ 守护进程响应通道已断开"); return false;
    case Waited::Error: Diag("✗ 守护进程 ping 失败: " + r.error->Debug()); return false;
  }
  return false;
}

Result<DaemonDeviceList> DaemonClient::ListDevices(bool forceRefresh, DaemonFailure* failure) {
  auto failed = [failure](DaemonFailure kind) {
    if (failure) *failure = kind;
  };
  const auto start = Clock::now();
  Diag(std::string("📋 [性能] 开始 list_devices (force_refresh=") + (forceRefresh ? "true" : "false") + ")...");
  DaemonRequest req{NewRequestId(), "list", std::nullopt, config_.token, std::nullopt};
  if (forceRefresh) req.params = json::Value{{"refresh", true}};
  if (std::string tooLong = TooLong(req); !tooLong.empty())
    return AppError::CommandFailed("发送 list 命令失败: " + tooLong);
  auto slot = HandOver(*shared_, std::move(req));
  if (!slot) {
    failed(DaemonFailure::ChannelClosed);
    return AppError::CommandFailed("发送 list 命令失败: sending on a closed channel");
  }
  const auto handedOver = Clock::now();
  Diag("⏱️  [性能] list 命令已发送，等待响应...");
  WaitResult r = WaitReply(*slot, timings_.list, handedOver);
  switch (r.how) {
    case Waited::TimedOut: {
      const std::string secs = SecondsText(timings_.list);
      Diag("⚠️  [性能] list 命令超时（" + secs + "秒），设备可能已掉线或守护进程已崩溃");
      failed(DaemonFailure::TimedOut);
      return AppError::Timeout("list 命令超时（" + secs + "秒），设备可能已掉线");
    }
    case Waited::Closed:
      Diag("⚠️  [守护进程] 通道已断开，守护进程可能已崩溃");
      failed(DaemonFailure::ChannelClosed);
      return AppError::CommandFailed("守护进程响应通道已断开");
    case Waited::Error: {
      std::string text = r.error->Debug();
      failed(KindOfErrorReply(text));
      return AppError::CommandFailed("list 命令失败: " + text);
    }
    case Waited::Data: break;
  }
  Diag("✅ [性能] list 响应接收耗时: " + FormatElapsed(Clock::now() - start));
  Result<DaemonDeviceListRaw> raw = json::FromValue<DaemonDeviceListRaw>(r.data);
  if (!raw) {
    Diag("✗ [守护进程] JSON 解析失败: " + raw.error().json()->Description());
    failed(DaemonFailure::BadJson);
    return raw.error();
  }
  DaemonDeviceList list = ToDeviceList(std::move(raw).value());
  Diag("✅ [性能] list_devices 总耗时: " + FormatElapsed(Clock::now() - start));
  return list;
}

Result<device::Device> DaemonClient::GetBattery(std::optional<std::string> udid) {
  DaemonRequest req{NewRequestId(), "battery", std::move(udid), config_.token, std::nullopt};
  if (std::string tooLong = TooLong(req); !tooLong.empty()) {
    return AppError::CommandFailed("发送 battery 命令失败: " + tooLong);
  }
  auto slot = HandOver(*shared_, std::move(req));
  if (!slot) return AppError::CommandFailed("发送 battery 命令失败: sending on a closed channel");
  WaitResult r = WaitReply(*slot, timings_.battery, Clock::now());
  switch (r.how) {
    case Waited::TimedOut:
      return AppError::Timeout("battery 命令超时（" + SecondsText(timings_.battery) + "秒），I/O 线程可能被阻塞");
    case Waited::Closed:
      return AppError::CommandFailed("接收 battery 响应失败: channel is empty and sending half is closed");
    case Waited::Error: return AppError::CommandFailed("battery 命令失败: " + r.error->Debug());
    case Waited::Data: break;
  }
  Result<DaemonBatteryResponseRaw> raw = json::FromValue<DaemonBatteryResponseRaw>(r.data);
  if (!raw) {
    Diag("✗ [守护进程] battery JSON 解析失败: " + raw.error().json()->Description());
    return raw.error();
  }
  return ToDevice(std::move(raw).value());
}

Result<std::optional<DeviceEvent>> DaemonClient::TryRecvEvent() {
  std::lock_guard lock(shared_->eventsMu);
  if (shared_->events.empty()) return std::optional<DeviceEvent>();
  DeviceEvent event = std::move(shared_->events.front());
  shared_->events.pop_front();
  return std::optional<DeviceEvent>(std::move(event));
}

}  // namespace korvane::services

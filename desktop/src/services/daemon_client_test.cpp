// The client against the scripted fake probe tool (tests/fixtures/fake_probex).
#include "services/daemon_client.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "services/diagnostics.hpp"
#include "services/test_children.hpp"
#include "services/test_files.hpp"
#include "test_folder.hpp"

namespace korvane::services {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr char kDevice[] =
    R"({"udid":"u1","deviceName":"n","productType":"iPhone9,1","modelName":"iPhone 7","serialNumber":"s",)"
    R"("productVersion":"13.3.1","buildVersion":"17D50","activationState":"Activated","passcodeEnabled":false,)"
    R"("isJailbroken":false,"lastSeen":"2026-01-01T00:00:00Z"})";
constexpr char kBatteryReply[] =
    R"({"currentCapacity":85,"designCapacity":1960,"fullChargeCapacity":1751,"healthPercentage":89,)"
    R"("cycleCount":275,"isCharging":false,"chargingState":"Not Charging","externalConnected":false})";

class DaemonClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::NewTestFolder("korvane-daemon");
    ::setenv("FAKE_PROBEX_SCRIPT", (dir_ / "script").c_str(), 1);
    ::setenv("FAKE_PROBEX_LOG", (dir_ / "log").c_str(), 1);
    ::setenv("PROBEX_TOKEN", "must-not-reach-the-daemon", 1);
    SetDiagnosticSink([this](DiagStream, std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
      lineCame_.notify_all();
    });
  }
  void TearDown() override {
    client_.reset();
    EXPECT_TRUE(testing_support::NoChildrenLeft()) << "a daemon child outlived its client";
    SetDiagnosticSink(nullptr);
    fs::remove_all(dir_);
  }

  void Script(const std::string& text) { std::ofstream(dir_ / "script") << text; }

  DaemonClient& Start(DaemonTimings t = {milliseconds(0), milliseconds(3000), milliseconds(3000), milliseconds(3000)}) {
    auto c = DaemonClient::New({FAKE_PROBEX, std::string("tok"), true}, t);
    EXPECT_TRUE(c.ok()) << c.error().Display();
    client_ = std::move(c).value();
    return *client_;
  }

  std::vector<std::string> Log() {
    std::ifstream in(dir_ / "log");
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  std::vector<std::string> Requests() {
    std::vector<std::string> out;
    for (auto& l : Log()) {
      if (l.starts_with("req ")) out.push_back(l.substr(4));
    }
    return out;
  }
  int CountLines(const std::string& prefix) {
    std::lock_guard lock(mu_);
    return static_cast<int>(
        std::count_if(lines_.begin(), lines_.end(), [&](auto& l) { return l.starts_with(prefix); }));
  }
  // Waits until the dispatcher thread has ended (its closing line is written); the bound only
  // guards against a hang.
  void WaitDead() {
    const std::string closing = "✗ [守护进程] 命令处理线程已退出";
    {
      std::unique_lock lock(mu_);
      lineCame_.wait_for(lock, std::chrono::seconds(5), [&] {
        return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.starts_with(closing); });
      });
    }
    ASSERT_EQ(CountLines(closing), 1);
  }

  fs::path dir_;
  std::unique_ptr<DaemonClient> client_;
  std::mutex mu_;
  std::condition_variable lineCame_;
  std::vector<std::string> lines_;
};

TEST_F(DaemonClientTest, RequestsCarryFreshIdsAndTheConfiguredToken) {
  Script(std::string("list: reply {\"timestamp\":\"t\",\"count\":1,\"cached\":false,\"devices\":[") + kDevice + "]}\n" +
         "battery: reply {\"timestamp\":\"t\",\"deviceInfo\":" + kDevice + ",\"batteryInfo\":" + kBatteryReply + "}\n");
  DaemonClient& c = Start();
  ASSERT_EQ(c.Ping().value(), true);
  auto list = c.ListDevices(false);
  ASSERT_TRUE(list.ok()) << list.error().Display();
  ASSERT_EQ(list.value().devices.size(), 1u);
  EXPECT_EQ(list.value().devices[0].batteryInfo, device::BatteryInfo::Placeholder());
  EXPECT_EQ(list.value().version, "unknown");
  ASSERT_TRUE(c.ListDevices(true).ok());
  auto battery = c.GetBattery(std::string("-u1"));
  ASSERT_TRUE(battery.ok()) << battery.error().Display();
  EXPECT_EQ(battery.value().batteryInfo.cycleCount, 275.0);

  std::vector<std::string> log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(std::regex_match(log[0], std::regex(R"(start \d+ --daemon --watch token=-)"))) << log[0];
  const std::string id = R"("id":"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")";
  std::vector<std::string> req = Requests();
  ASSERT_EQ(req.size(), 4u);
  EXPECT_TRUE(std::regex_match(req[0], std::regex("\\{" + id + R"(,"cmd":"ping"\})"))) << req[0];
  EXPECT_TRUE(std::regex_match(req[1], std::regex("\\{" + id + R"(,"cmd":"list","token":"tok"\})"))) << req[1];
  EXPECT_TRUE(
      std::regex_match(req[2], std::regex("\\{" + id + R"(,"cmd":"list","token":"tok","params":\{"refresh":true\}\})")))
      << req[2];
  EXPECT_TRUE(std::regex_match(req[3], std::regex("\\{" + id + R"(,"cmd":"battery","udid":"-u1","token":"tok"\})")))
      << req[3];
  EXPECT_NE(req[1].substr(0, 46), req[2].substr(0, 46));
  EXPECT_EQ(CountLines("✅ [性能] list_devices 总耗时: "), 2);
}

// An over-long output line is dropped and logged once; the lines after it still count.
TEST_F(DaemonClientTest, OverLongLinesAreDroppedAndTheClientGoesOn) {
  Script("start: long 3000000 ;; long 100 ;; long 1048577\n");
  DaemonTimings t{milliseconds(0), milliseconds(5000), milliseconds(5000), milliseconds(5000)};
  t.maxLine = 1 << 20;
  DaemonClient& c = Start(t);
  EXPECT_EQ(c.Ping().value(), true);
  EXPECT_EQ(c.Ping().value(), true);
  EXPECT_EQ(CountLines("✗ [守护进程] 输出行超过 1048576 字节，已丢弃"), 2);
}

TEST_F(DaemonClientTest, FailedRequestsGiveTheirOwnErrors) {
  Script(
      "list: fail-bare\n"
      "list: reply {\"timestamp\":\"t\",\"count\":1,\"devices\":[{\"deviceName\":\"x\"}]}\n"
      "list: silent\n"
      "battery: fail 设备 u 未找到\n"
      "battery: silent\n"
      "ping: fail nope\n"
      "ping: silent\n");
  // The answers come to a client that waits long enough for any of them; the silent requests go
  // to a second one with short bounds (the script's lines count on across daemons).
  DaemonClient& c = Start({milliseconds(0), milliseconds(10000), milliseconds(10000), milliseconds(10000)});
  EXPECT_EQ(c.ListDevices(false).error().Display(), "命令执行失败: list 命令失败: CommandFailed(\"\")");
  EXPECT_EQ(c.ListDevices(false).error().Display(), "JSON 解析错误: missing field `udid`");
  EXPECT_EQ(c.GetBattery("u").error().Display(), "命令执行失败: battery 命令失败: CommandFailed(\"设备 u 未找到\")");
  EXPECT_EQ(c.Ping().value(), false);
  DaemonClient& silent = Start({milliseconds(0), milliseconds(500), milliseconds(500), milliseconds(500)});
  EXPECT_EQ(silent.ListDevices(false).error().Display(), "操作超时: list 命令超时（0.5秒），设备可能已掉线");
  EXPECT_EQ(silent.GetBattery("u").error().Display(), "操作超时: battery 命令超时（0.5秒），I/O 线程可能被阻塞");
  EXPECT_EQ(silent.Ping().value(), false);
  EXPECT_EQ(CountLines("✗ [守护进程] JSON 解析失败: missing field `udid`"), 1);
  EXPECT_EQ(CountLines("✗ 守护进程 ping 失败: CommandFailed(\"nope\")"), 1);
  EXPECT_EQ(CountLines("✗ 守护进程 ping 超时"), 1);
  EXPECT_EQ(
      CountLines("⚠️  [性能] list 命令超时（0.5秒），设备可能已掉线或守护进程已崩溃"), 1);
}

// The requests that must time out are battery readings, which nothing answers in time; the ping
// that must be answered has a bound no loaded machine reaches.
TEST_F(DaemonClientTest, OnlyAnswersToWaitingIdsReachTheRequester) {
  Script(
      "battery: defer\n"
      "ping: raw {\"id\":\"$DEFERRED\",\"success\":false,\"error\":\"late\"} ;; "
      "raw {\"id\":\"never-sent\",\"success\":true} ;; raw {\"id\":5,\"success\":true} ;; raw [1] ;; "
      "raw plain text ;; raw {broken ;; raw "
      "{\"event\":\"device_attached\",\"id\":\"$ID\",\"timestamp\":\"t\",\"data\":{}} ;; "
      "reply {}\n"
      "battery: raw {\"id\":\"$ID\",\"success\":true,\"success\":true} ;; raw "
      "{\"id\":\"$ID\",\"success\":false,\"error\":null}\n");
  DaemonClient& c = Start({milliseconds(0), milliseconds(10000), milliseconds(10000), milliseconds(300)});
  const std::string timedOut = "操作超时: battery 命令超时（0.3秒），I/O 线程可能被阻塞";
  EXPECT_EQ(c.GetBattery("u").error().Display(), timedOut);  // never answered; its reply comes with the ping
  // The late reply (an error, were it taken) and the noise before the ping's reply are ignored;
  // the line carrying both event and id is an event.
  EXPECT_EQ(c.Ping().value(), true);
  auto event = c.TryRecvEvent();
  ASSERT_TRUE(event.ok() && event.value());
  EXPECT_EQ(event.value()->eventType, "device_attached");
  EXPECT_FALSE(c.TryRecvEvent().value());
  EXPECT_EQ(CountLines("[守护进程] JSON 解析失败: "), 1);
  // Lines that do not read as a reply (a repeated key, a null error) are dropped: time-out.
  EXPECT_EQ(c.GetBattery("u").error().Display(), timedOut);
}

// Requests from several threads at once: each reply finds its own requester, in whatever order
// the daemon answers.
TEST_F(DaemonClientTest, ConcurrentRequestsAreMatchedById) {
  Script(std::string("list: defer\n") + "ping: reply {} ;; raw {\"id\":\"$DEFERRED\",\"success\":true,\"data\":" +
         "{\"timestamp\":\"t\",\"count\":1,\"devices\":[" + kDevice + "]}}\n");
  DaemonClient& c = Start();
  std::thread lister([&] {
    auto list = c.ListDevices(false);
    ASSERT_TRUE(list.ok()) << list.error().Display();
    EXPECT_EQ(list.value().devices.size(), 1u);
  });
  // The ping goes out once the list request has been written.
  EXPECT_TRUE(testing_support::WaitForWrites(dir_, [&] { return !Requests().empty(); }));
  EXPECT_EQ(c.Ping().value(), true);
  lister.join();
}

TEST_F(DaemonClientTest, EventsQueueInOrderAheadOfTheReply) {
  Script("ping: events 20 ;; reply {}\n");
  DaemonClient& c = Start();
  ASSERT_EQ(c.Ping().value(), true);
  for (int i = 0; i < 20; ++i) {
    auto e = c.TryRecvEvent();
    ASSERT_TRUE(e.ok() && e.value()) << i;
    EXPECT_EQ(e.value()->data["udid"], "u" + std::to_string(i));
  }
  EXPECT_FALSE(c.TryRecvEvent().value());
}

// Each way the daemon can end makes the client dead: requests fail at the hand-over, queued
// events are still handed out.
TEST_F(DaemonClientTest, ADeadDaemonMakesADeadClient) {
  struct Case {
    const char* script;
    const char* line;
  } cases[] = {
      {"start: events 2 ;; raw EXIT\n", "✗ [守护进程] 收到退出信号"},
      {"start: events 2 ;; hex ff41\n", "✗ [守护进程] 读取 stdout 失败: stream did not contain valid UTF-8"},
      {"start: events 2 ;; exit 3\n", "✗ [守护进程] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    {
      std::lock_guard lock(mu_);
      lines_.clear();
    }
    Script(c.script);
    DaemonClient& client = Start();
    WaitDead();
    EXPECT_GE(CountLines(c.line), 1);
    EXPECT_EQ(client.Ping().error().Display(), "命令执行失败: 发送 ping 命令失败: sending on a closed channel");
    EXPECT_EQ(client.ListDevices(false).error().Display(),
              "命令执行失败: 发送 list 命令失败: sending on a closed channel");
    EXPECT_TRUE(client.TryRecvEvent().value());
    EXPECT_TRUE(client.TryRecvEvent().value());
    EXPECT_FALSE(client.TryRecvEvent().value());
    client_.reset();
    EXPECT_TRUE(testing_support::NoChildrenLeft());
  }
}

TEST_F(DaemonClientTest, ADaemonEndingWhileARequestWaitsAnswersAtOnce) {
  Script("list: sleep 100 ;; exit 1\nbattery: exit 1\n");
  DaemonClient& c = Start({milliseconds(0), milliseconds(3000), milliseconds(60000), milliseconds(60000)});
  // Not a time-out: the requester learns of the end as soon as the dispatcher thread does.
  EXPECT_EQ(c.ListDevices(true).error().Display(), "命令执行失败: 守护进程响应通道已断开");
  EXPECT_EQ(CountLines("⚠️  [守护进程] 通道已断开，守护进程可能已崩溃"), 1);
  EXPECT_EQ(CountLines("✗ [守护进程] 进程已退出: exit status: 1") + CountLines("✗ [守护进程] stdout 已关闭"), 1);
}

// A line over the daemon's 64 KiB would end it: such a request is refused here and the daemon
// goes on serving.
TEST_F(DaemonClientTest, ARequestTooLongForTheDaemonIsNotSent) {
  Script("list: reply {\"timestamp\":\"t\",\"count\":0,\"cached\":false,\"devices\":[]}\n");
  auto c = DaemonClient::New({FAKE_PROBEX, std::string(70 * 1024, 't'), true}, {milliseconds(0)});
  ASSERT_TRUE(c.ok()) << c.error().Display();
  client_ = std::move(c).value();
  const std::string refused = "请求行超过 65536 字节上限（令牌过长），未发送";
  EXPECT_EQ(client_->ListDevices(true).error().Display(), "命令执行失败: 发送 list 命令失败: " + refused);
  EXPECT_EQ(client_->GetBattery(std::string("u1")).error().Display(),
            "命令执行失败: 发送 battery 命令失败: " + refused);
  EXPECT_EQ(client_->Ping().value(), true);
  std::vector<std::string> req = Requests();
  ASSERT_EQ(req.size(), 1u);
  EXPECT_NE(req[0].find("\"cmd\":\"ping\""), std::string::npos);
}

TEST_F(DaemonClientTest, AMissingProgramCannotStart) {
  auto c = DaemonClient::New({(dir_ / "nowhere" / "probex").string(), std::nullopt, true});
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().Display(), "命令执行失败: 启动守护进程失败: No such file or directory");
}

TEST(ElapsedTest, UsesTheLargestUnitAndOnlyNeededDigits) {
  using namespace std::chrono;
  EXPECT_EQ(FormatElapsed(milliseconds(1500)), "1.5s");
  EXPECT_EQ(FormatElapsed(microseconds(12250)), "12.25ms");
  EXPECT_EQ(FormatElapsed(microseconds(830)), "830µs");
  EXPECT_EQ(FormatElapsed(nanoseconds(7)), "7ns");
  EXPECT_EQ(FormatElapsed(seconds(2)), "2s");
}

}  // namespace
}  // namespace korvane::services

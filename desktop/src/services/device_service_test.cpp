// The device service against the scripted fake probe tool: which daemon failures restart the
// daemon, which fall back to a one-shot run, what the one-shot outputs give, where the token goes.
#include "services/device_service.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

#include "platform_fixture.hpp"
#include "services/diagnostics.hpp"
#include "services/test_children.hpp"
#include "services/test_files.hpp"
#include "test_folder.hpp"

namespace korvane::services {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

std::string DeviceJson(const std::string& udid) {
  return R"({"udid":")" + udid +
         R"(","deviceName":"n","productType":"iPhone9,1","modelName":"iPhone 7","serialNumber":"s",)"
         R"("productVersion":"13.3.1","buildVersion":"17D50","activationState":"Activated","passcodeEnabled":false,)"
         R"("isJailbroken":false,"lastSeen":"2026-01-01T00:00:00Z"})";
}
constexpr char kBattery[] =
    R"({"currentCapacity":85,"designCapacity":1960,"fullChargeCapacity":1751,"healthPercentage":89.4,)"
    R"("cycleCount":275,"isCharging":false,"chargingState":"Not Charging","externalConnected":false})";

std::string ListReply(const std::string& udid) {
  return "reply {\"timestamp\":\"t\",\"count\":1,\"cached\":true,\"devices\":[" + DeviceJson(udid) + "]}";
}
std::string OneShotOutput(const std::string& devices, int count) {
  return "{\n  \"timestamp\": \"t\",\n  \"version\": \"v1.2.3\",\n  \"devices\": " + devices +
         ",\n  \"count\": " + std::to_string(count) + "\n}\n";
}
std::string OneShotEntry(const std::string& udid) {
  return R"({"deviceInfo":)" + DeviceJson(udid) + R"(,"batteryInfo":)" + kBattery + "}";
}
constexpr char kNoDevice[] = "未找到连接的设备\n请确保:\n1. 设备已通过 USB 连接到电脑\n2. 设备已信任此电脑\n";

class DeviceServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::NewTestFolder("korvane-devsvc");
    fs::create_directories(dir_ / "home");
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    ::setenv("FAKE_PROBEX_SCRIPT", (dir_ / "script").c_str(), 1);
    ::setenv("FAKE_PROBEX_LOG", (dir_ / "log").c_str(), 1);
    ::setenv("FAKE_PROBEX_OUT", (dir_ / "out").c_str(), 1);
    ::unsetenv("FAKE_PROBEX_ERR");
    ::unsetenv("FAKE_PROBEX_EXIT");
    ::unsetenv("FAKE_PROBEX_SLEEP_MS");
    Output(OneShotOutput("[" + OneShotEntry("oneshot-u") + "]", 1));
    Configure();
    SetDiagnosticSink([this](DiagStream, std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
      lineCame_.notify_all();
    });
  }
  void TearDown() override {
    ResetDaemonClient();
    EXPECT_TRUE(testing_support::NoChildrenLeft());
    SetDiagnosticSink(nullptr);
    fs::remove_all(dir_);
  }

  // The daemon's time limits are only a guard against a hang, which a checked build on a loaded
  // machine does not reach, unless a test makes the daemon keep silent.
  void Configure(milliseconds startPause = milliseconds(0), std::string path = FAKE_PROBEX,
                 milliseconds limit = milliseconds(10000)) {
    SetDeviceServiceSettings({[path] { return path; }, {startPause, limit, limit, limit}, milliseconds(10000)});
  }
  // Each configuration is a service of its own.
  void SetDeviceServiceSettings(DeviceServiceSettings settings) {
    service_ = std::make_unique<DeviceService>(std::move(settings));
  }

  // The service under test, called as the commands call it.
  Result<std::vector<device::Device>> DetectDevices() { return service_->DetectDevices(); }
  Result<std::vector<device::Device>> DetectDevicesWithRefresh() { return service_->DetectDevicesWithRefresh(); }
  Result<std::vector<device::Device>> DetectDevicesNormal() { return service_->DetectDevicesNormal(); }
  Result<device::Device> GetDeviceBattery(const std::string& udid) { return service_->GetDeviceBattery(udid); }
  void ResetDaemonClient() { service_->ResetDaemonClient(); }
  Status StartDaemonWatch() { return service_->StartDaemonWatch(); }
  Result<std::optional<DeviceEvent>> GetDeviceEvent() { return service_->GetDeviceEvent(); }
  void Script(const std::string& text) { std::ofstream(dir_ / "script") << text; }
  void Output(const std::string& text) { std::ofstream(dir_ / "out") << text; }

  std::vector<std::string> Log(const std::string& prefix) {
    std::ifstream in(dir_ / "log");
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) {
      if (std::regex_search(l, std::regex(prefix))) out.push_back(l);
    }
    return out;
  }
  int DaemonStarts() { return static_cast<int>(Log("^start \\d+ --daemon --watch ").size()); }
  int OneShots() { return static_cast<int>(Log("^start \\d+ battery --json").size()); }
  int Lines(const std::string& prefix) {
    std::lock_guard lock(mu_);
    return CountLocked(prefix);
  }
  // Waits for `count` lines starting with `prefix` (at most ten seconds, a guard against a hang).
  void WaitForLine(const std::string& prefix, int count = 1) {
    std::unique_lock lock(mu_);
    lineCame_.wait_for(lock, std::chrono::seconds(10), [&] { return CountLocked(prefix) >= count; });
    ASSERT_GE(CountLocked(prefix), count) << prefix;
  }
  // Waits until the fake tool's log holds a line matching `pattern`.
  void WaitForLog(const std::string& pattern) {
    ASSERT_TRUE(testing_support::WaitForWrites(dir_, [&] { return !Log(pattern).empty(); })) << pattern;
  }

  std::unique_ptr<DeviceService> service_;
  fs::path dir_;
  std::mutex mu_;
  std::condition_variable lineCame_;
  std::vector<std::string> lines_;

 private:
  int CountLocked(const std::string& prefix) {
    return static_cast<int>(
        std::count_if(lines_.begin(), lines_.end(), [&](auto& l) { return l.starts_with(prefix); }));
  }
};

// One row of the retry table: what the daemon does, and what the detection then does.
struct RetryCase {
  const char* name;
  std::string script;
  int startPauseMs;
  int daemons;  // daemons started
  bool reset;   // the client was reset for a second attempt
  const char* answeredBy;
  int limitMs = 10000;  // short where the daemon keeps silent
};

class DetectionRetryTest : public DeviceServiceTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(DetectionRetryTest, FollowsTheRetryTable) {
  const RetryCase& c = GetParam();
  Script(c.script);
  Configure(milliseconds(c.startPauseMs), FAKE_PROBEX, milliseconds(c.limitMs));
  Result<std::vector<device::Device>> r = DetectDevices();
  ASSERT_TRUE(r.ok()) << r.error().Display();
  ASSERT_EQ(r.value().size(), 1u);
  EXPECT_EQ(r.value()[0].deviceInfo.udid, c.answeredBy);
  EXPECT_EQ(DaemonStarts(), c.daemons);
  EXPECT_EQ(Lines("🔄 [守护进程] 重置守护进程客户端..."), c.reset ? 1 : 0);
  EXPECT_EQ(OneShots(), std::string(c.answeredBy) == "oneshot-u" ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DetectionRetryTest,
    ::testing::Values(
        RetryCase{"DaemonAnswers", "list: " + ListReply("daemon-u") + "\n", 0, 1, false, "daemon-u"},
        RetryCase{"PingUnansweredTwice", "ping: silent\n", 0, 2, true, "oneshot-u", 1000},
        RetryCase{"PingErrorThenAnswer", "ping: fail busy\nping: reply {}\nlist: " + ListReply("daemon-u") + "\n", 0, 2,
                  true, "daemon-u"},
        RetryCase{"ListTimeOut", "list: silent\nlist: " + ListReply("daemon-u") + "\n", 0, 2, true, "daemon-u", 1000},
        RetryCase{"DaemonEndsDuringList", "list: exit 1\nlist: " + ListReply("daemon-u") + "\n", 0, 2, true,
                  "daemon-u"},
        RetryCase{
            "UnreadableList",
            "list: reply {\"timestamp\":\"t\",\"count\":1,\"devices\":[{}]}\nlist: " + ListReply("daemon-u") + "\n", 0,
            2, true, "daemon-u"},
        RetryCase{"ListTimeOutTwice", "list: silent\n", 0, 2, true, "oneshot-u", 1000},
        RetryCase{"ErrorReply", "list: fail 扫描设备失败\nlist: " + ListReply("daemon-u") + "\n", 0, 1, false,
                  "oneshot-u"},
        RetryCase{"ErrorReplyNamingABrokenChannel", "list: fail 连接通道已断开\nlist: " + ListReply("daemon-u") + "\n",
                  0, 2, true, "daemon-u"},
        RetryCase{"DaemonDeadBeforePing", "start: exit 1\n", 1500, 1, false, "oneshot-u"}),
    [](const auto& row) { return std::string(row.param.name); });

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

// A daemon that ended while idle is replaced at the next detection (its failed hand-over counts as
// a broken channel), so devices and events come from a daemon again instead of one-shot runs.
TEST_F(DeviceServiceTest, ADaemonThatEndedWhileIdleIsReplaced) {
  Script("list: " + ListReply("daemon-u") + " ;; exit 0\nlist: " + ListReply("daemon-2") + "\n");
  ASSERT_EQ(DetectDevices().value()[0].deviceInfo.udid, "daemon-u");
  // The closing line follows the dispatcher's end: from then on a request is refused at once.
  WaitForLine("✗ [守护进程] 命令处理线程已退出");
  EXPECT_EQ(Lines("✗ [守护进程] 收到退出信号"), 1);
  auto again = DetectDevices();
  ASSERT_TRUE(again.ok()) << again.error().Display();
  EXPECT_EQ(again.value()[0].deviceInfo.udid, "daemon-2");
  EXPECT_EQ(DaemonStarts(), 2);
  EXPECT_EQ(OneShots(), 0);
  EXPECT_EQ(Lines("⚠️  [守护进程] 检测到守护进程异常: 命令执行失败: "
                  "发送 list 命令失败: sending on a closed channel"),
            1);
}

TEST_F(DeviceServiceTest, AClientThatGaveAnErrorReplyStaysCurrent) {
  Script("list: fail 扫描设备失败\nlist: " + ListReply("daemon-u") + "\n");
  EXPECT_EQ(DetectDevicesWithRefresh().value()[0].deviceInfo.udid, "oneshot-u");
  EXPECT_EQ(DetectDevicesWithRefresh().value()[0].deviceInfo.udid, "daemon-u");
  EXPECT_EQ(DaemonStarts(), 1);
  EXPECT_EQ(Lines("⚠️ 守护进程模式失败: 命令执行失败: list 命令失败: "
                  "CommandFailed(\"扫描设备失败\")，回退到普通模式"),
            1);
  EXPECT_EQ(Lines("🔄 [性能] 强制刷新设备列表完成"), 1);
  auto requests = Log("^req ");
  ASSERT_EQ(requests.size(), 3u);  // ping, list, list
  EXPECT_NE(requests[2].find(R"("params":{"refresh":true})"), std::string::npos);
}

TEST_F(DeviceServiceTest, AMissingToolFailsWithTheOneShotRunsError) {
  const std::string missing = (dir_ / "no" / "probex").string();
  Configure(milliseconds(0), missing);
  auto r = DetectDevices();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Display(), "命令执行失败: 执行 " + missing + " 失败: No such file or directory");
  EXPECT_EQ(Lines("⚠ 无法启动守护进程: 命令执行失败: 启动守护进程失败: No such file or directory，回退到普通模式"), 1);
  EXPECT_EQ(
      Lines("⚠️ 守护进程模式失败: 命令执行失败: 守护进程启动失败，回退到普通模式"),
      1);
  auto battery = GetDeviceBattery("u");
  EXPECT_EQ(battery.error().Display(), "命令执行失败: 执行 " + missing + " battery 失败: No such file or directory");
  EXPECT_EQ(StartDaemonWatch().error().Display(), "命令执行失败: 启动守护进程失败: No such file or directory");
}

// The saved login's token travels in each request and in PROBEX_TOKEN of one-shot runs; never on
// a command line.
TEST_F(DeviceServiceTest, TheTokenOfACallGoesInRequestsAndTheEnvironment) {
  Script("list: " + ListReply("daemon-u") + "\nbattery: fail 坏了\n");
  for (bool loggedIn : {false, true}) {
    SCOPED_TRACE(loggedIn);
    fs::remove(dir_ / "log");
    ResetDaemonClient();
    if (loggedIn) {
      ASSERT_TRUE(testing_support::SaveLogin("tok-9"));
    }
    ASSERT_TRUE(DetectDevices().ok());
    ASSERT_TRUE(GetDeviceBattery("-u").ok());  // the daemon fails it: one-shot run
    const std::string token = loggedIn ? "tok-9" : "-";
    EXPECT_EQ(Log("^start \\d+ --daemon --watch token=-$").size(), 1u);
    EXPECT_EQ(Log("^start \\d+ battery --json -- -u token=" + token + "$").size(), 1u);
    auto lists = Log(R"(^req .*"cmd":"list")");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].find(R"("token":"tok-9")") != std::string::npos, loggedIn) << lists[0];
    EXPECT_EQ(Log("tok-9").size(), loggedIn ? 3u : 0u);  // list, battery request, one-shot run
  }
  EXPECT_EQ(Lines("⚠️ 守护进程获取电池信息失败: 命令执行失败: battery 命令失败: "
                  "CommandFailed(\"坏了\")，回退到普通模式"),
            2);
}

TEST_F(DeviceServiceTest, BatteryThroughTheCurrentClient) {
  Script("battery: reply {\"timestamp\":\"t\",\"deviceInfo\":" + DeviceJson("daemon-u") +
         ",\"batteryInfo\":" + kBattery + "}\n");
  // Without a client the one-shot run answers, without a line; battery never starts a daemon.
  EXPECT_EQ(GetDeviceBattery("x").value().deviceInfo.udid, "oneshot-u");
  EXPECT_EQ(DaemonStarts(), 0);
  ASSERT_TRUE(StartDaemonWatch().ok());
  auto r = GetDeviceBattery("daemon-u");
  ASSERT_TRUE(r.ok()) << r.error().Display();
  EXPECT_EQ(r.value().batteryInfo.healthPercentage, 89.4);
  EXPECT_EQ(Log("^req ").size(), 1u);  // no ping for a watch daemon
  EXPECT_EQ(Lines("⚠️"), 0);
}

TEST_F(DeviceServiceTest, BatteryReadingsOfTwoPhonesRunSideBySide) {
  // The daemon holds back the first phone's answer and gives it only after it has answered the
  // second phone: one reading at a time would let the first run out of time and fall back.
  const std::string battery = ",\"batteryInfo\":" + std::string(kBattery) + "}";
  Script("battery: defer\nbattery: reply {\"timestamp\":\"t\",\"deviceInfo\":" + DeviceJson("b") + battery +
         " ;; raw {\"id\":\"$DEFERRED\",\"success\":true,\"data\":{\"timestamp\":\"t\",\"deviceInfo\":" +
         DeviceJson("a") + battery + "}\n");
  SetDeviceServiceSettings({[] { return std::string(FAKE_PROBEX); },
                            {milliseconds(0), milliseconds(1000), milliseconds(1000), milliseconds(20000)},
                            milliseconds(10000)});
  ASSERT_TRUE(StartDaemonWatch().ok());
  Result<device::Device> first = AppError::Timeout("not run");
  std::thread reader([&] { first = GetDeviceBattery("a"); });
  EXPECT_TRUE(testing_support::WaitForWrites(dir_, [&] { return !Log("^req .*\"battery\"").empty(); }));
  auto second = GetDeviceBattery("b");
  reader.join();
  ASSERT_TRUE(second.ok()) << second.error().Display();
  ASSERT_TRUE(first.ok()) << first.error().Display();
  EXPECT_EQ(second.value().deviceInfo.udid, "b");
  EXPECT_EQ(first.value().deviceInfo.udid, "a");
  EXPECT_EQ(OneShots(), 0);
}

// A detection waits for the daemon's list (a refresh scan can take long) while the watch takes
// the daemon's events: an event sent meanwhile reaches the watch at once, not only once the list
// has ended (nor never, when the list runs out of time and its daemon is replaced with the event).
TEST_F(DeviceServiceTest, EventsComeWhileAListIsUnderWay) {
  const std::string battery = ",\"batteryInfo\":" + std::string(kBattery) + "}";
  // The list is answered only when the battery request comes, which the test sends last.
  Script("list: events 1 ;; defer\nbattery: raw {\"id\":\"$DEFERRED\",\"success\":true,\"data\":" +
         ListReply("daemon-u").substr(6) + "} ;; reply {\"timestamp\":\"t\",\"deviceInfo\":" + DeviceJson("b") +
         battery + "\n");
  SetDeviceServiceSettings({[] { return std::string(FAKE_PROBEX); },
                            {milliseconds(0), milliseconds(1000), milliseconds(20000), milliseconds(20000)},
                            milliseconds(10000)});
  ASSERT_TRUE(StartDaemonWatch().ok());
  Result<std::vector<device::Device>> listed = AppError::Timeout("not run");
  std::thread detection([&] { listed = DetectDevicesWithRefresh(); });
  WaitForLine("📱 [守护进程] 收到事件: device_attached");
  Result<std::optional<DeviceEvent>> event = GetDeviceEvent();
  EXPECT_EQ(Lines("⚠️  [性能] list 命令超时"), 0) << "the event waited for the list";
  ASSERT_TRUE(event.ok());
  EXPECT_TRUE(event.value());
  EXPECT_TRUE(GetDeviceBattery("b").ok());
  detection.join();
  ASSERT_TRUE(listed.ok()) << listed.error().Display();
  ASSERT_EQ(listed.value().size(), 1u);
  EXPECT_EQ(listed.value()[0].deviceInfo.udid, "daemon-u");
}

TEST_F(DeviceServiceTest, OneShotOutputs) {
  struct Case {
    std::string out;
    int exit;
    const char* detect;   // the detection's result: count of devices or the failure
    const char* battery;  // the battery reading's udid or failure
  } cases[] = {
      {kNoDevice, 0, "0", "命令执行失败: 未找到设备或返回数据为空"},
      {"", 0, "0", "命令执行失败: 未找到设备或返回数据为空"},
      {OneShotOutput("[]", 1), 0, "0", "命令执行失败: 未找到 UDID 为 want 的设备"},
      {OneShotOutput("null", 1), 0, "JSON 解析错误: invalid type: null, expected a sequence at line 4 column 17",
       "JSON 解析错误: invalid type: null, expected a sequence at line 4 column 17"},
      {OneShotOutput("[" + OneShotEntry("other") + "," + OneShotEntry("want") + "]", 2), 0, "2", "other"},
      {"", 1, "命令执行失败: probex 返回错误: Error: boom\n", "命令执行失败: probex battery 返回错误: Error: boom\n"},
  };
  ::setenv("FAKE_PROBEX_ERR", "Error: boom\n", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    Output(c.out);
    ::setenv("FAKE_PROBEX_EXIT", std::to_string(c.exit).c_str(), 1);
    auto detect = DetectDevicesNormal();
    EXPECT_EQ(detect.ok() ? std::to_string(detect.value().size()) : detect.error().Display(), c.detect);
    auto battery = GetDeviceBattery("want");
    EXPECT_EQ(battery.ok() ? battery.value().deviceInfo.udid : battery.error().Display(), c.battery);
  }
}

TEST_F(DeviceServiceTest, AHungOneShotRunIsKilledAtItsTimeLimit) {
  ::setenv("FAKE_PROBEX_SLEEP_MS", "30000", 1);
  SetDeviceServiceSettings({[] { return std::string(FAKE_PROBEX); }, {}, milliseconds(200)});
  auto r = DetectDevicesNormal();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Display(), std::string("操作超时: 执行 ") + FAKE_PROBEX + " 超过 0.2 秒未结束，已终止");
}

TEST_F(DeviceServiceTest, StartDaemonWatchReplacesTheClientAndEventsComeFromTheCurrentOne) {
  Script("start: events 1\n");
  const std::string received = "📱 [守护进程] 收到事件: device_attached";
  ASSERT_TRUE(StartDaemonWatch().ok());
  WaitForLine(received);  // the first client holds an event that must not come out later
  ASSERT_EQ(Log("^start ").size(), 1u);
  const int first = std::stoi(Log("^start ")[0].substr(6));
  ASSERT_TRUE(StartDaemonWatch().ok());
  // The first daemon ends once its client is dropped.
  WaitForLog("^end " + std::to_string(first) + "$");
  EXPECT_EQ(Log("^end " + std::to_string(first) + "$").size(), 1u);
  WaitForLine(received, 2);
  std::optional<DeviceEvent> event = GetDeviceEvent().value();
  ASSERT_TRUE(event);
  EXPECT_FALSE(GetDeviceEvent().value());
  ResetDaemonClient();
  EXPECT_FALSE(GetDeviceEvent().value());
}

// A daemon killed outright sends no event; the event watch notices its end, starts a new one,
// whose first poll reports the attached phones again.
TEST_F(DeviceServiceTest, AWatchDaemonThatEndedIsReplaced) {
  Script("start: events 1\n");
  const std::string received = "📱 [守护进程] 收到事件: device_attached";
  ASSERT_TRUE(StartDaemonWatch().ok());
  WaitForLine(received);
  EXPECT_FALSE(service_->ReplaceEndedDaemon()) << "a daemon that runs stays";
  ASSERT_EQ(0, ::kill(std::stoi(Log("^start ")[0].substr(6)), SIGKILL));
  WaitForLine("✗ [守护进程] 命令处理线程已退出");
  EXPECT_FALSE(service_->ReplaceEndedDaemon()) << "not before its last event is taken";
  EXPECT_TRUE(GetDeviceEvent().value());
  EXPECT_TRUE(service_->ReplaceEndedDaemon());
  EXPECT_TRUE(testing_support::WaitForWrites(dir_, [&] { return DaemonStarts() == 2; }));
  EXPECT_EQ(Lines("🔄 [设备监听] 守护进程已结束，正在重新启动..."), 1);
  WaitForLine(received, 2);
  EXPECT_TRUE(GetDeviceEvent().value());
}

// At the program's end the daemon goes and none takes its place, whoever asks: the event watch,
// a detection or a new watch.
TEST_F(DeviceServiceTest, AClosedServiceStartsNoDaemon) {
  Script("start: events 1\n");
  ASSERT_TRUE(StartDaemonWatch().ok());
  WaitForLine("📱 [守护进程] 收到事件: device_attached");
  service_->Close();
  WaitForLog("^end " + std::to_string(std::stoi(Log("^start ")[0].substr(6))) + "$");
  EXPECT_FALSE(service_->ReplaceEndedDaemon());
  EXPECT_FALSE(GetDeviceEvent().value());
  Status watch = StartDaemonWatch();
  ASSERT_FALSE(watch.ok());
  EXPECT_EQ(watch.error().Display(), "命令执行失败: 程序正在退出");
  auto detected = DetectDevices();
  ASSERT_FALSE(detected.ok());
  EXPECT_EQ(detected.error().Display(), "命令执行失败: 程序正在退出");
  EXPECT_EQ(DaemonStarts(), 1);
  EXPECT_EQ(OneShots(), 0);
}

// A watch left without any daemon gets one, unless a detection is starting one: after a
// detection whose retry could not start a daemon (it fell back to a one-shot run), and after a
// reset (a login hands the daemon a new token).
TEST_F(DeviceServiceTest, AWatchLeftWithoutADaemonGetsOne) {
  Script("list: exit 1\nping: silent\n");
  SetDeviceServiceSettings({[] { return std::string(FAKE_PROBEX); },
                            {milliseconds(0), milliseconds(60000), milliseconds(10000), milliseconds(10000)},
                            milliseconds(10000)});
  ResetDaemonClient();
  EXPECT_FALSE(service_->ReplaceEndedDaemon()) << "no watch was started";
  ASSERT_TRUE(StartDaemonWatch().ok());
  // The list ends the daemon; the detection's retry starts another, whose ping is held.
  auto detection = std::async(std::launch::async, [&] { return DetectDevices(); });
  WaitForLog("^req .*\"cmd\":\"ping\"");
  EXPECT_FALSE(service_->ReplaceEndedDaemon()) << "the detection is starting one";
  ASSERT_EQ(0, ::kill(std::stoi(Log("^start ")[1].substr(6)), SIGKILL));
  ASSERT_TRUE(detection.get().ok());
  EXPECT_EQ(OneShots(), 1);
  EXPECT_FALSE(GetDeviceEvent().value());
  EXPECT_TRUE(service_->ReplaceEndedDaemon());
  EXPECT_EQ(Lines("🔄 [设备监听] 没有守护进程，正在启动..."), 1);
  EXPECT_TRUE(testing_support::WaitForWrites(dir_, [&] { return DaemonStarts() == 3; }));
  ResetDaemonClient();
  EXPECT_TRUE(service_->ReplaceEndedDaemon());
  EXPECT_TRUE(testing_support::WaitForWrites(dir_, [&] { return DaemonStarts() == 4; }));
  EXPECT_EQ(OneShots(), 1);
}

// A daemon killed again and again is never given up: replaced at once up to the limit, then
// after pauses that double up to their cap, on the service's own clock; the page hears once that
// phones cannot be watched and once that watching is back.
TEST_F(DeviceServiceTest, ADaemonThatKeepsEndingIsReplacedAfterGrowingPauses) {
  Script("start: exit 3\n");
  auto now = std::make_shared<std::atomic<std::chrono::steady_clock::time_point>>(std::chrono::steady_clock::now());
  DeviceServiceSettings settings{[] { return std::string(FAKE_PROBEX); }, {milliseconds(0)}, milliseconds(10000)};
  settings.restartLimit = 2;
  settings.restartPause = milliseconds(1000);
  settings.restartPauseMax = milliseconds(4000);
  settings.clock = [now] { return now->load(); };
  SetDeviceServiceSettings(settings);
  auto advance = [&](int ms) { now->store(now->load() + milliseconds(ms)); };
  const std::string ended = "✗ [守护进程] 命令处理线程已退出";
  int ends = 0;
  // The watch's turn once the current daemon has ended.
  auto turnAfterEnd = [&] {
    WaitForLine(ended, ++ends);
    return service_->ReplaceEndedDaemon();
  };
  ASSERT_TRUE(StartDaemonWatch().ok());
  EXPECT_TRUE(turnAfterEnd());
  EXPECT_TRUE(turnAfterEnd()) << "up to the limit at once";
  EXPECT_FALSE(turnAfterEnd()) << "then a pause";
  EXPECT_EQ(service_->TakeWatchChange(), std::optional<bool>(false));
  EXPECT_EQ(Lines("✗ [设备监听] 守护进程已结束，2 次重启未能恢复，"), 1);
  // The pauses: 1 s, 2 s, 4 s, 4 s.
  for (int pause : {1000, 2000, 4000, 4000}) {
    advance(pause - 1);
    EXPECT_FALSE(service_->ReplaceEndedDaemon()) << pause;
    advance(1);
    EXPECT_TRUE(service_->ReplaceEndedDaemon()) << pause;
    EXPECT_FALSE(turnAfterEnd());
  }
  EXPECT_FALSE(service_->TakeWatchChange()) << "told once";
  EXPECT_EQ(DaemonStarts(), 7);
  // The daemon is healthy again: it runs, and once it has run the pause, watching is back.
  Script("start: events 1\n");
  advance(4000);
  EXPECT_TRUE(service_->ReplaceEndedDaemon());
  EXPECT_FALSE(service_->ReplaceEndedDaemon());
  EXPECT_FALSE(service_->TakeWatchChange()) << "not before it has run a while";
  advance(1000);
  EXPECT_FALSE(service_->ReplaceEndedDaemon());
  EXPECT_EQ(service_->TakeWatchChange(), std::optional<bool>(true));
  EXPECT_FALSE(service_->TakeWatchChange());
  EXPECT_EQ(Lines("✅ [设备监听] 守护进程运行正常，设备监听已恢复"), 1);
  // The row is over: the next end is replaced at once.
  WaitForLine("📱 [守护进程] 收到事件: device_attached");  // its first poll, then it is killed
  ASSERT_EQ(0, ::kill(std::stoi(Log("^start ").back().substr(6)), SIGKILL));
  WaitForLine(ended, ++ends);
  EXPECT_TRUE(GetDeviceEvent().value());
  EXPECT_TRUE(service_->ReplaceEndedDaemon());
}

TEST(RetryRuleTest, ClassifiesByFailureKind) {
  EXPECT_TRUE(IsRetryable(DaemonFailure::TimedOut));       // the list's time ran out
  EXPECT_TRUE(IsRetryable(DaemonFailure::Unusable));       // 守护进程不可用: the ping went unanswered
  EXPECT_TRUE(IsRetryable(DaemonFailure::ChannelClosed));  // 发送 list 命令失败: the daemon ended while idle
  EXPECT_TRUE(IsRetryable(DaemonFailure::BadJson));        // the reply misses a field
  // 守护进程 ping 失败, 守护进程启动失败, 守护进程客户端未初始化, an error reply: a fresh client meets them again.
  EXPECT_FALSE(IsRetryable(DaemonFailure::Other));
}

}  // namespace
}  // namespace korvane::services

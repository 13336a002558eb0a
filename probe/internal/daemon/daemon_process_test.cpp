// Runs the real probex in daemon mode as a child over the fake device tools and speaks the line
// protocol with it through pipes.
#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_devices.hpp"
#include "probex_child.hpp"
#include "serve_in_thread.hpp"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

/// probex --daemon over the test's simulated phones, with a private home and no token.
class DaemonProcess : public probex_child::Child {
 public:
  DaemonProcess(const fake_idevice::FakeDevices& world, std::vector<std::string> flags)
      : Child(Options{
            Argv(flags), {{"HOME", world.Root()}, {"PROBEX_TOKEN", std::nullopt}}, world.Root() + "/stderr.txt"}),
        errPath_(world.Root() + "/stderr.txt") {}

  /// The next output line as JSON; a line that is not one JSON object fails the test. The time
  /// only guards against a hang: a checked daemon on a loaded machine may take many seconds.
  json Next(std::chrono::milliseconds timeout = 60s) {
    std::optional<std::string> line = ReadLine(timeout);
    if (!line) {
      ADD_FAILURE() << "no line within the time; stderr: " << Stderr();
      return json();
    }
    json v = json::parse(*line, nullptr, false);
    EXPECT_TRUE(v.is_object()) << "not a protocol line: " << *line;
    return v;
  }

  std::string Stderr() const {
    std::ifstream in(errPath_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static std::vector<std::string> Argv(const std::vector<std::string>& flags) {
    std::vector<std::string> argv{PROBEX_BINARY, "--daemon"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    return argv;
  }
  std::string errPath_;
};

std::vector<std::string> Keys(const json& object) {
  std::vector<std::string> keys;
  for (auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

class DaemonProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { world_.Activate(); }
  /// Runs of exactly this command line.
  int Runs(const std::string& line) {
    int n = 0;
    for (const auto& run : world_.Runs()) n += run == line ? 1 : 0;
    return n;
  }
  fake_idevice::FakeDevices world_;
};

TEST_F(DaemonProcessTest, MalformedAndUnknownRequests) {
  DaemonProcess d(world_, {});
  struct Case {
    std::string line;
    std::string id;
    std::string errorPrefix;
    bool exact;
  };
  const Case cases[] = {
      {"{}", "", "未知命令: ", true},
      {"", "", "解析请求失败: ", false},
      {R"({"id":5,"cmd":"ping"})", "", "解析请求失败: ", false},
      {R"({"id":"t","cmd":"ping"} trailing)", "", "解析请求失败: ", false},
      {R"(["ping"])", "", "解析请求失败: ", false},
      {"not json", "", "解析请求失败: ", false},
      {R"({"id":"u","cmd":"PING"})", "u", "未知命令: PING", true},
      {R"({"id":null,"cmd":"nope","extra":[1,2]})", "", "未知命令: nope", true},
  };
  for (const Case& c : cases) {
    d.Send(c.line);
    json r = d.Next();
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.id, r["id"]);
    EXPECT_EQ(false, r["success"]);
    EXPECT_TRUE(r.contains("data") && r["data"].is_null());
    std::string error = r.value("error", "");
    if (c.exact) {
      EXPECT_EQ(c.errorPrefix, error);
    } else {
      EXPECT_EQ(0u, error.rfind(c.errorPrefix, 0)) << error;
      EXPECT_GT(error.size(), c.errorPrefix.size());
    }
  }
  // CRLF line ends are accepted; ping answers the protocol version, not the tool's.
  d.Write("{\"id\":\"p\",\"cmd\":\"ping\"}\r\n");
  json ping = d.Next();
  EXPECT_EQ("p", ping["id"]);
  EXPECT_EQ(true, ping["success"]);
  EXPECT_FALSE(ping.contains("error"));
  EXPECT_EQ((std::vector<std::string>{"status", "version", "timestamp"}), Keys(ping["data"]));
  EXPECT_EQ("ok", ping["data"]["status"]);
  EXPECT_EQ("1.0.0", ping["data"]["version"]);
  EXPECT_TRUE(ping["data"]["timestamp"].is_number_integer());
  d.CloseInput();
  EXPECT_EQ(0, d.Wait());
  EXPECT_FALSE(d.ReadLine(1s)) << "nothing after the replies";
}

TEST_F(DaemonProcessTest, ListAnswersFromTheCacheUnlessRefreshIsTrue) {
  world_.Attach("phone-1");
  DaemonProcess d(world_, {});
  auto list = [&](const std::string& params) {
    d.Send(R"({"id":"l","cmd":"list","udid":"ignored")" + params + "}");
    json r = d.Next();
    EXPECT_EQ(true, r["success"]) << r.dump();
    return r["data"];
  };
  json first = list("");
  EXPECT_EQ(false, first["cached"]);
  EXPECT_EQ(1, first["count"]);
  EXPECT_EQ("phone-1", first["devices"][0]["udid"]);
  EXPECT_EQ((std::vector<std::string>{"cached", "count", "devices", "timestamp"}), Keys(first));

  EXPECT_EQ(true, list("")["cached"]);
  EXPECT_EQ(true, list(R"(,"params":{"refresh":"true"})")["cached"]) << "a text is no refresh";
  EXPECT_EQ(true, list(R"(,"params":{"refresh":1})")["cached"]);
  EXPECT_EQ(false, list(R"(,"params":{"refresh":true})")["cached"]);
  EXPECT_EQ(2, Runs("ideviceinfo -u phone-1"));

  // A scan that finds nothing answers an empty list, and leaves the cached record to age out.
  world_.Detach("phone-1");
  json none = list(R"(,"params":{"refresh":true})");
  EXPECT_EQ(0, none["count"]);
  EXPECT_TRUE(none["devices"].is_array() && none["devices"].empty());
}

TEST_F(DaemonProcessTest, SlowBatteryIsAnsweredAfterAFastPing) {
  world_.Attach("slow");
  world_.Write("slow", "ideviceinfo.delay_ms", "800");
  DaemonProcess d(world_, {});
  d.Send(R"({"id":"b","cmd":"battery","udid":"slow"})");
  d.Send(R"({"id":"p","cmd":"ping"})");
  EXPECT_EQ("p", d.Next()["id"]);
  json battery = d.Next();
  EXPECT_EQ("b", battery["id"]);
  ASSERT_EQ(true, battery["success"]) << battery.dump();
  EXPECT_EQ(91, battery["data"]["batteryInfo"]["healthPercentage"]);
  EXPECT_EQ("slow", battery["data"]["deviceInfo"]["udid"]);
  EXPECT_EQ((std::vector<std::string>{"batteryInfo", "deviceInfo", "timestamp"}), Keys(battery["data"]));

  // The pooled connection answers later requests from its warm-up records.
  d.Send(R"({"id":"i","cmd":"info","udid":"slow"})");
  json info = d.Next();
  EXPECT_EQ(battery["data"]["deviceInfo"], info["data"]["deviceInfo"]);
  EXPECT_EQ(1, Runs("ideviceinfo -u slow"));
}

TEST_F(DaemonProcessTest, EndOfInputWaitsForTheRunningBattery) {
  world_.Attach("slow");
  world_.Write("slow", "ideviceinfo.delay_ms", "800");
  DaemonProcess d(world_, {});
  d.Send(R"({"id":"b","cmd":"battery"})");  // no udid: the first device of a fresh scan
  d.CloseInput();
  json battery = d.Next();
  EXPECT_EQ("b", battery["id"]);
  EXPECT_EQ(true, battery["success"]) << battery.dump();
  EXPECT_EQ(0, d.Wait());
}

/// Threads of a process, from /proc.
int ThreadsOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return -1;
}

TEST_F(DaemonProcessTest, ManyRequestsForASlowPhoneShareOneReadingOnBoundedThreads) {
  world_.Attach("slow");
  world_.Write("slow", "ideviceinfo.delay_ms", "1500");
  DaemonProcess d(world_, {});
  constexpr int kRequests = 2000;
  std::string batch;
  for (int i = 0; i < kRequests; ++i)
    batch += R"({"id":"b)" + std::to_string(i) +
             R"(","cmd":"battery","udid":"slow"})"
             "\n";
  batch += R"({"id":"p","cmd":"ping"})"
           "\n";
  ASSERT_TRUE(d.Write(batch));
  // The ping does not wait behind the device work, which holds a few threads, not one each.
  EXPECT_EQ("p", d.Next()["id"]);
  EXPECT_LT(ThreadsOf(d.Pid()), 64);

  std::set<std::string> ids;
  for (int i = 0; i < kRequests; ++i) {
    json r = d.Next(60s);
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(true, r["success"]) << r.dump();
    EXPECT_TRUE(ids.insert(r["id"].get<std::string>()).second) << "answered twice: " << r["id"];
  }
  EXPECT_EQ(1, Runs("ideviceinfo -u slow"));
  d.CloseInput();
  EXPECT_EQ(0, d.Wait());
  EXPECT_FALSE(d.ReadLine(200ms)) << "a request got a second reply";
}

// Eight phones whose battery query hangs (as many as the daemon used to have workers) hold up
// neither the list nor the healthy phones' requests.
TEST_F(DaemonProcessTest, APhoneWhoseToolHangsHoldsUpOnlyItself) {
  constexpr int kHung = 8;
  for (int i = 0; i < kHung; ++i) {
    world_.Attach("hung-" + std::to_string(i));
    world_.Write("hung-" + std::to_string(i), "ideviceinfo-q-com.apple.mobile.battery.hang");
  }
  world_.Attach("ok-1");
  world_.Attach("ok-2");
  DaemonProcess d(world_, {});
  for (int i = 0; i < kHung; ++i)
    d.Send(R"({"id":"h)" + std::to_string(i) + R"(","cmd":"battery","udid":"hung-)" + std::to_string(i) + R"("})");
  for (int i = 0; i < kHung; ++i) {
    ASSERT_TRUE(world_.WaitRuns("ideviceinfo -u hung-" + std::to_string(i) + " -q com.apple.mobile.battery", 1, 60s));
  }
  d.Send(R"({"id":"L","cmd":"list","params":{"refresh":true}})");
  d.Send(R"({"id":"B","cmd":"battery","udid":"ok-1"})");
  d.Send(R"({"id":"I","cmd":"info","udid":"ok-2"})");
  std::map<std::string, json> replies;
  for (int i = 0; i < 3; ++i) {
    json r = d.Next();
    ASSERT_TRUE(r.is_object());
    replies[r["id"]] = r;
  }
  ASSERT_EQ((std::vector<std::string>{"B", "I", "L"}), Keys(json(replies)));
  EXPECT_EQ(kHung + 2, replies["L"]["data"]["count"]);
  EXPECT_EQ(false, replies["L"]["data"]["cached"]);
  EXPECT_EQ(91, replies["B"]["data"]["batteryInfo"]["healthPercentage"]);
  EXPECT_EQ("ok-2", replies["I"]["data"]["deviceInfo"]["udid"]);
  ASSERT_EQ(0, ::kill(d.Pid(), SIGTERM));  // the hung queries are not waited for
  EXPECT_EQ(128 + SIGTERM, d.Wait());
}

// A refresh sent while another list's scan runs, plain or refreshing, is answered by a scan of
// its own, which sees the phone plugged in between; that scan does not wait again for the phone
// whose reading hangs since the first one. The first scan is held by the hung phone, so the
// second request always arrives while it runs.
TEST_F(DaemonProcessTest, ARefreshIsAnsweredByAScanThatStartedAfterIt) {
  for (const char* first : {R"({"id":"r1","cmd":"list"})", R"({"id":"r1","cmd":"list","params":{"refresh":true}})"}) {
    SCOPED_TRACE(first);
    fake_idevice::FakeDevices world;
    world.Activate();
    world.Attach("hung");
    world.Write("hung", "ideviceinfo.hang");
    DaemonProcess d(world, {});
    d.Send(first);
    ASSERT_TRUE(world.WaitRuns("ideviceinfo -u hung", 1, 60s));  // r1's scan is under way
    world.Attach("plugged");
    d.Send(R"({"id":"r2","cmd":"list","params":{"refresh":true}})");
    json r1 = d.Next();
    EXPECT_EQ("r1", r1["id"]);
    EXPECT_EQ(0, r1["data"]["count"]) << r1.dump();  // cut at the scan deadline
    json r2 = d.Next();
    ASSERT_EQ("r2", r2["id"]);
    ASSERT_EQ(1, r2["data"]["count"]) << r2.dump();
    EXPECT_EQ("plugged", r2["data"]["devices"][0]["udid"]);
    EXPECT_EQ(false, r2["data"]["cached"]);
    EXPECT_EQ(1, world.CountRuns("ideviceinfo -u hung")) << "one reading of the hung phone at a time";
    ASSERT_EQ(0, ::kill(d.Pid(), SIGTERM));
    d.Wait();
  }
}

// At quit the requests queued behind a hung one are answered at once; the daemon does not wait
// one tool limit for each.
TEST_F(DaemonProcessTest, QuitAnswersTheRequestsQueuedBehindAHungOneAtOnce) {
  world_.Attach("h");
  world_.Write("h", "ideviceinfo-q-com.apple.mobile.battery.hang");
  DaemonProcess d(world_, {});
  d.Send(R"({"id":"b","cmd":"battery","udid":"h"})");
  ASSERT_TRUE(world_.WaitRuns("ideviceinfo -u h -q com.apple.mobile.battery", 1, 60s));
  d.Send(R"({"id":"s","cmd":"storage","udid":"h"})");
  d.Send(R"({"id":"i","cmd":"info","udid":"h"})");
  d.Send(R"({"id":"q","cmd":"quit"})");
  std::map<std::string, json> replies;
  for (int n = 0; n < 3; ++n) {
    json r = d.Next();
    ASSERT_TRUE(r.is_object());
    replies[r["id"]] = r;
  }
  ASSERT_EQ((std::vector<std::string>{"i", "q", "s"}), Keys(json(replies)));
  EXPECT_EQ(true, replies["q"]["success"]);
  for (const char* id : {"i", "s"}) {
    EXPECT_EQ(false, replies[id]["success"]) << id;
    EXPECT_EQ("守护进程正在退出，请求未执行", replies[id]["error"]) << id;
  }
  ASSERT_EQ(0, ::kill(d.Pid(), SIGTERM));  // the running battery query is not waited for here
  d.Wait();
}

// An unplugged phone's queued requests fail at once with the not-found error.
TEST_F(DaemonProcessTest, AnUnpluggedPhonesQueuedRequestsFailAtOnce) {
  world_.Attach("h");
  world_.Write("h", "ideviceinfo-q-com.apple.mobile.battery.hang");
  DaemonProcess d(world_, {"--watch"});
  json attached = d.Next();
  ASSERT_EQ("device_attached", attached["event"]) << attached.dump();
  d.Send(R"({"id":"b","cmd":"battery","udid":"h"})");
  // Hanging, not only started: a run that had not found the phone yet would fail at the unplug.
  ASSERT_TRUE(world_.WaitHanging("h", "ideviceinfo-q-com.apple.mobile.battery", 60s));
  d.Send(R"({"id":"s","cmd":"storage","udid":"h"})");
  d.Send(R"({"id":"i","cmd":"info","udid":"h"})");
  world_.Detach("h");
  std::map<std::string, json> replies;
  bool detached = false;
  while (replies.size() < 2 || !detached) {  // the event and the replies come in any order
    json r = d.Next();
    ASSERT_TRUE(r.is_object());
    if (r.contains("event")) {
      detached = detached || r["event"] == "device_detached";
      continue;
    }
    replies[r["id"]] = r;
  }
  EXPECT_TRUE(detached);
  ASSERT_EQ((std::vector<std::string>{"i", "s"}), Keys(json(replies))) << json(replies).dump();
  for (const char* id : {"i", "s"}) {
    EXPECT_EQ(false, replies[id]["success"]) << id;
    EXPECT_EQ("设备未找到 (code: 0, type: 4)", replies[id]["error"]) << id;
  }
  ASSERT_EQ(0, ::kill(d.Pid(), SIGTERM));
  d.Wait();
}

TEST_F(DaemonProcessTest, TerminationLeavesNoToolBehind) {
  // SIGKILL gives the daemon no chance to act: its tools die with it all the same.
  for (int sig : {SIGTERM, SIGINT, SIGKILL}) {
    // Named for this process too: the check looks at every process of the machine.
    const std::string phone = "hung-phone-signal-" + std::to_string(sig) + "-" + std::to_string(::getpid());
    world_.Attach(phone);
    world_.Write(phone, "ideviceinfo.hang");
    DaemonProcess d(world_, {});
    d.Send(R"({"id":"b","cmd":"battery","udid":")" + phone + R"("})");
    ASSERT_TRUE(world_.WaitRuns("ideviceinfo -u " + phone, 1, 60s));
    ASSERT_EQ(0, ::kill(d.Pid(), sig));
    EXPECT_EQ(128 + sig, d.Wait());
    EXPECT_TRUE(fake_idevice::WaitNoProcessWith(phone, 60s)) << phone;
  }
}

// The token is in the daemon's memory: it writes no core dump.
TEST_F(DaemonProcessTest, WritesNoCoreDump) {
  DaemonProcess d(world_, {});
  d.Send(R"({"id":"p","cmd":"ping"})");
  ASSERT_EQ("p", d.Next()["id"]);
  std::ifstream limits("/proc/" + std::to_string(d.Pid()) + "/limits");
  std::string core;
  for (std::string line; std::getline(limits, line);) {
    if (line.starts_with("Max core file size")) core = line;
  }
  EXPECT_TRUE(std::regex_search(core, std::regex(R"(size\s+0\s+0\s)"))) << core;
}

TEST_F(DaemonProcessTest, DeviceRequestsWithoutAPhone) {
  DaemonProcess d(world_, {});
  for (const char* c : {"info", "battery", "storage"}) {
    d.Send(std::string(R"({"id":"x","cmd":")") + c + "\"}");
    json r = d.Next();
    EXPECT_EQ(false, r["success"]);
    EXPECT_EQ("未找到连接的设备", r["error"]) << c;
  }
  // A UDID is taken as given: the reads of a phone that is not there fail with their own text.
  d.Send(R"({"id":"s","cmd":"storage","udid":"absent"})");
  json storage = d.Next();
  EXPECT_EQ(false, storage["success"]);
  EXPECT_NE(std::string::npos, storage.value("error", "").find("获取磁盘使用信息失败")) << storage.dump();
}

TEST_F(DaemonProcessTest, QuitEndsReadingAndTheProgram) {
  DaemonProcess d(world_, {});
  d.Send(R"({"id":"q","cmd":"quit"})");
  d.Send(R"({"id":"after","cmd":"ping"})");
  json r = d.Next();
  EXPECT_EQ("q", r["id"]);
  EXPECT_EQ(true, r["success"]);
  EXPECT_EQ("守护进程正在退出", r["data"]["message"]);
  EXPECT_EQ(0, d.Wait());
  EXPECT_FALSE(d.ReadLine(1s)) << "the line after quit was handled";
}

TEST_F(DaemonProcessTest, OverLongLineEndsWithStatusOne) {
  world_.Attach("slow");
  world_.Write("slow", "ideviceinfo.delay_ms", "3000");
  DaemonProcess d(world_, {});
  d.Send(R"({"id":"b","cmd":"battery","udid":"slow"})");
  // 65,535 bytes and the line feed still fit; one byte more does not.
  std::string fits = R"({"id":"big","cmd":"ping","pad":")";
  fits += std::string(65535 - fits.size() - 2, 'x') + "\"}";
  ASSERT_EQ(65535u, fits.size());
  d.Send(fits);
  EXPECT_EQ("big", d.Next()["id"]);
  d.Write(std::string(65536, 'y'));
  EXPECT_EQ(1, d.Wait());
  EXPECT_NE(std::string::npos, d.Stderr().find("守护进程启动失败: 读取输入失败: ")) << d.Stderr();
  EXPECT_FALSE(d.ReadLine(1s)) << "the running battery request was not waited for";
}

TEST_F(DaemonProcessTest, WatchReportsAttachAndDetach) {
  world_.Attach("w1");
  world_.Attach("w2", "iphone-a12");  // no ProductType: no productType or modelName keys
  DaemonProcess d(world_, {"--watch"});
  std::map<std::string, json> attached;
  for (int i = 0; i < 2; ++i) {
    json e = d.Next();
    EXPECT_EQ("device_attached", e["event"]);
    attached[e["data"]["udid"]] = e;
  }
  ASSERT_EQ(2u, attached.size());
  const json& w1 = attached["w1"];
  EXPECT_EQ((std::vector<std::string>{"event", "timestamp", "data"}), Keys(w1));
  EXPECT_EQ("iPhone9,1", w1["data"]["productType"]);
  EXPECT_EQ(5u, w1["data"].size());
  EXPECT_FALSE(attached["w2"]["data"].contains("productType"));
  std::string ts = w1["timestamp"];
  EXPECT_EQ(std::string::npos, ts.find('.')) << "whole seconds: " << ts;

  // Polls refill the cache, so a list is answered from it.
  d.Send(R"({"id":"l","cmd":"list"})");
  json list = d.Next();
  EXPECT_EQ("l", list["id"]);
  EXPECT_EQ(true, list["data"]["cached"]);

  world_.Detach("w2");
  json gone = d.Next();
  EXPECT_EQ("device_detached", gone["event"]);
  EXPECT_EQ(json({{"udid", "w2"}}), gone["data"]);
  world_.Attach("w2", "iphone-a12");
  json back = d.Next();
  EXPECT_EQ("device_attached", back["event"]);
  EXPECT_EQ("w2", back["data"]["udid"]);
  d.CloseInput();
  EXPECT_EQ(0, d.Wait());
}

/// A loopback SKU lookup that finds nothing and records the token of every query.
class TokenRecorder {
 public:
  TokenRecorder() {
    server_.Post("/xw/api/qz/desktop/QuerySku", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu_);
        tokens_.insert(req.get_param_value("token"));
      }
      res.set_content(R"({"code":1,"data":null,"msg":"not found"})", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = korvane::testing_support::ServeInThread(server_);
  }
  ~TokenRecorder() {
    server_.stop();
    thread_.join();
  }
  std::string Host() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::set<std::string> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(tokens_, {});
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::set<std::string> tokens_;
};

TEST_F(DaemonProcessTest, TokenFlagWinsOverTheConfigurationAndRequestsChangeIt) {
  TokenRecorder sku;
  fs::create_directories(world_.Root() + "/.probex");
  std::ofstream(world_.Root() + "/.probex/probex.json")
      << R"({"default_token":"from-config","api_host":")" << sku.Host() << "\"}";
  world_.Attach("t1");
  {
    DaemonProcess d(world_, {"--watch", "--token", "from-flag"});
    EXPECT_EQ("device_attached", d.Next()["event"]);  // the poll looked the phone up
    EXPECT_EQ((std::set<std::string>{"from-flag"}), sku.Take());
    d.Send(R"({"id":"l","cmd":"list","token":"from-request","params":{"refresh":true}})");
    EXPECT_EQ("l", d.Next()["id"]);
    std::set<std::string> seen = sku.Take();
    EXPECT_TRUE(seen.count("from-request")) << "the request's own scan used its token";
    EXPECT_FALSE(seen.count("from-config"));
  }
  DaemonProcess d(world_, {});
  d.Send(R"({"id":"l","cmd":"list"})");
  EXPECT_EQ("l", d.Next()["id"]);
  EXPECT_EQ((std::set<std::string>{"from-config"}), sku.Take());
}

}  // namespace

#include "internal/daemon/daemon.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "fake_devices.hpp"
#include "internal/mobiledevice/real_manager.hpp"

namespace probex::daemon {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

/// A daemon in this process over pipes, on the simulated phones, with a SKU lookup that names
/// every entry after the token it was asked with.
class InProcessDaemon {
 public:
  explicit InProcessDaemon(std::function<std::string()> defaultToken, mobiledevice::Settings tools = {}) {
    if (::pipe(in_) != 0 || ::pipe(out_) != 0) throw std::runtime_error("pipe");
    Daemon::Settings s;
    s.inputFd = in_[0];
    s.outputFd = out_[1];
    s.manager = std::make_shared<mobiledevice::RealManager>(tools);
    s.skuLookup = [](const std::string& code, const std::string& token) {
      if (token.empty()) return sku::Lookup{};
      return sku::Lookup{std::make_shared<const sku::SKUEntry>(sku::SKUEntry{.SKUID = code + "@" + token}), true};
    };
    s.defaultToken = std::move(defaultToken);
    s.cache.sweepEvery = 0s;
    s.pool.sweepEvery = 0s;
    daemon_ = NewDaemon(std::move(s));
  }
  ~InProcessDaemon() {
    Close();
    if (serving_.joinable()) serving_.join();
    ::close(in_[0]);
    ::close(out_[0]);
    ::close(out_[1]);
  }
  Daemon& Get() { return *daemon_; }
  void Start() {
    serving_ = std::thread([this] { result_ = daemon_->Start(); });
  }
  void Close() {
    if (in_[1] >= 0) ::close(in_[1]);
    in_[1] = -1;
  }
  /// Sends one request and returns the next line.
  json Ask(const std::string& line) {
    std::string bytes = line + "\n";
    EXPECT_EQ(static_cast<ssize_t>(bytes.size()), ::write(in_[1], bytes.data(), bytes.size()));
    std::string got;
    char c;
    while (::read(out_[0], &c, 1) == 1 && c != '\n') got.push_back(c);
    return json::parse(got);
  }

 private:
  int in_[2], out_[2];
  std::unique_ptr<Daemon> daemon_;
  std::thread serving_;
  errors::ErrorPtr result_;
};

class DaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world_.Activate();
    world_.Attach("u1");
  }
  fake_idevice::FakeDevices world_;
};

TEST_F(DaemonTest, RequestTokensReachLaterScansAndNewConnectionsOnly) {
  InProcessDaemon d([] { return std::string("from-config"); });
  d.Get().SetAPIToken("flag");  // as --token: the configuration is not consulted
  d.Start();
  auto skuOfList = [&](const std::string& token) {
    json r = d.Ask(R"({"id":"l","cmd":"list","token":")" + token + R"(","params":{"refresh":true}})");
    return r["data"]["devices"][0].value("skuid", "");
  };
  EXPECT_EQ("MNH12@flag", skuOfList(""));
  // The request that brings a token is itself handled with it, for its scan and its connection.
  json info = d.Ask(R"({"id":"i","cmd":"info","udid":"u1","token":"T1"})");
  EXPECT_EQ("MNH12@T1", info["data"]["deviceInfo"]["skuid"]);
  EXPECT_EQ("MNH12@T1", skuOfList(""));  // an empty token keeps the last one
  // The open connection keeps the token it was made with.
  json battery = d.Ask(R"({"id":"b","cmd":"battery","udid":"u1","token":"T2"})");
  EXPECT_EQ("MNH12@T1", battery["data"]["deviceInfo"]["skuid"]);
  EXPECT_EQ("MNH12@T2", skuOfList(""));
}

TEST_F(DaemonTest, WithoutATokenTheConfiguredOneIsTaken) {
  InProcessDaemon d([] { return std::string("from-config"); });
  d.Start();
  json r = d.Ask(R"({"id":"l","cmd":"list"})");
  EXPECT_EQ("MNH12@from-config", r["data"]["devices"][0]["skuid"]);
}

// The warm-up of a new connection has just read the battery: a query that hung and then failed
// is not started a second time for the same request.
TEST_F(DaemonTest, OneBatteryRequestReadsAHungBatteryOnce) {
  const std::string query = "ideviceinfo-q-com.apple.mobile.battery";
  world_.Write("u1", query + ".hang");
  world_.Write("u1", query + ".fail");  // how the query ends once the test ends its hang
  InProcessDaemon d([] { return std::string(); });
  d.Start();
  std::thread endHang([&] {
    if (world_.WaitRuns("ideviceinfo -u u1 -q com.apple.mobile.battery", 1, 30s)) {
      std::filesystem::remove(world_.DevicesDir() + "/u1/" + query + ".hang");
    }
  });
  json r = d.Ask(R"({"id":"b","cmd":"battery","udid":"u1"})");
  endHang.join();
  EXPECT_EQ(false, r["success"]);
  EXPECT_NE(std::string::npos, r.value("error", "").find("获取电池信息失败")) << r.dump();
  EXPECT_EQ(1, world_.CountRuns("ideviceinfo -u u1 -q com.apple.mobile.battery"));
  // A later request reads again: the phone may answer by now.
  d.Ask(R"({"id":"b2","cmd":"battery","udid":"u1"})");
  EXPECT_EQ(2, world_.CountRuns("ideviceinfo -u u1 -q com.apple.mobile.battery"));
}

}  // namespace
}  // namespace probex::daemon

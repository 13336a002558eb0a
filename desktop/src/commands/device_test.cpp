// The device commands with the real probe tool and the fake device tools.
#include "commands/device.hpp"
#include "commands/probex_settings.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <type_traits>

#include <filesystem>
#include <mutex>
#include <thread>

#include "fake_devices.hpp"
#include "fake_platform.hpp"
#include "platform_fixture.hpp"
#include "services/device_service.hpp"
#include "services/diagnostics.hpp"
#include "services/probex_settings.hpp"
#include "services/test_children.hpp"
#include "test_folder.hpp"

namespace korvane::commands {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Collects what the program pushes to the page. Lives as long as the event watch.
class Sink : public EventEmitter {
 public:
  Status Emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mu_);
    events_.push_back(event + " " + payload.dump());
    came_.notify_all();
    return Unit{};
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  // Waits for `count` events containing `text` (at most ten seconds, a guard against a hang).
  bool WaitFor(const std::string& text, size_t count) {
    std::unique_lock lock(mu_);
    return came_.wait_for(lock, std::chrono::seconds(10), [&] {
      return static_cast<size_t>(std::count_if(events_.begin(), events_.end(), [&](const std::string& e) {
               return e.find(text) != std::string::npos;
             })) >= count;
    });
  }

 private:
  std::mutex mu_;
  std::condition_variable came_;
  std::vector<std::string> events_;
};

Sink& TheSink() {
  static auto* sink = new Sink;
  return *sink;
}

class DeviceCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = testing_support::NewTestFolder("korvane-devcmd");
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("PROBEX_TOKEN");
    devices_.Activate();
    services::DeviceServiceSettings settings{
        [] { return std::string(PROBEX_BINARY); },
        {milliseconds(0), milliseconds(5000), milliseconds(15000), milliseconds(30000)},
        milliseconds(30000)};
    device_ = std::make_unique<DeviceCommands>(std::make_shared<services::DeviceService>(std::move(settings)));
    services::SetDiagnosticSink([](services::DiagStream, std::string_view) {});
  }
  void TearDown() override {
    // Closed, as at the program's end: the watch's thread outlives the test and would replace a
    // daemon that was only reset.
    device_->Service().Close();
    EXPECT_TRUE(testing_support::NoChildrenLeft());
    services::SetDiagnosticSink(nullptr);
    fs::remove_all(home_);
  }

  // A device command (given this test's service) or another command.
  template <class Handler>
  CommandReply Call(Handler handler, const char* name, nlohmann::json args = nlohmann::json::object()) {
    CommandCall call{name, std::move(args), false, &TheSink()};
    if constexpr (std::is_invocable_v<Handler, const DeviceCommands&, const CommandCall&>) {
      return handler(*device_, call);
    } else {
      return handler(call);
    }
  }

  bool WaitForEvent(const std::string& text, size_t count = 1) { return TheSink().WaitFor(text, count); }

  fs::path home_;
  fake_idevice::FakeDevices devices_;
  std::unique_ptr<DeviceCommands> device_;
};

TEST_F(DeviceCommandsTest, DetectionAndBatteryThroughTheRealDaemon) {
  devices_.Attach("REAL-0001");
  CommandReply list = Call(DetectDevices, "detect_devices");
  ASSERT_TRUE(list.ok) << list.error;
  ASSERT_EQ(list.value["devices"].size(), 1u);
  EXPECT_EQ(list.value["devices"][0]["deviceInfo"]["udid"], "REAL-0001");
  EXPECT_EQ(list.value["devices"][0]["batteryInfo"]["chargingState"], "Unknown");
  EXPECT_EQ(list.value["devices"][0]["batteryInfo"].dump(),
            R"({"currentCapacity":0.0,"designCapacity":0.0,"fullChargeCapacity":0.0,"healthPercentage":0,)"
            R"("cycleCount":0.0,"isCharging":false,"chargingState":"Unknown","externalConnected":false})");

  CommandReply battery = Call(GetDeviceBattery, "get_device_battery", {{"udid", "REAL-0001"}});
  ASSERT_TRUE(battery.ok) << battery.error;
  EXPECT_EQ(battery.value["deviceInfo"]["udid"], "REAL-0001");
  EXPECT_TRUE(battery.value["batteryInfo"]["healthPercentage"].is_number_integer());
  EXPECT_GT(battery.value["batteryInfo"]["cycleCount"].get<double>(), 0);

  // The one-shot road gives the same device with its battery read.
  auto oneShot = device_->Service().DetectDevicesNormal();
  ASSERT_TRUE(oneShot.ok()) << oneShot.error().Display();
  ASSERT_EQ(oneShot.value().size(), 1u);
  EXPECT_EQ(json::ToJson(oneShot.value()[0].batteryInfo), battery.value["batteryInfo"]);

  devices_.Detach("REAL-0001");
  CommandReply none = Call(DetectDevicesWithRefresh, "detect_devices_with_refresh");
  ASSERT_TRUE(none.ok) << none.error;
  EXPECT_EQ(none.value.dump(), R"({"devices":[]})");
  // The tool's four-line no-device message means no devices to a one-shot detection.
  EXPECT_TRUE(device_->Service().DetectDevicesNormal().value().empty());
}

TEST_F(DeviceCommandsTest, WatchEventsReachThePage) {
  device_->SetEventWatchPeriod(milliseconds(10));
  devices_.Attach("WATCH-0001");
  CommandReply started = Call(StartDaemonWatch, "start_daemon_watch");
  ASSERT_TRUE(started.ok) << started.error;
  EXPECT_TRUE(WaitForEvent(R"(device-event {"eventType":"device_attached")"));
  EXPECT_TRUE(WaitForEvent(R"("udid":"WATCH-0001")"));
  // A second start replaces the daemon, whose first poll reports the phone again; the one watch
  // takes from the new client.
  ASSERT_TRUE(Call(StartDaemonWatch, "start_daemon_watch").ok);
  EXPECT_TRUE(WaitForEvent(R"("udid":"WATCH-0001")", 2));
  devices_.Detach("WATCH-0001");
  EXPECT_TRUE(WaitForEvent(R"(device-event {"eventType":"device_detached","timestamp":)"));
  for (const auto& e : TheSink().Events()) EXPECT_EQ(e.find("\"event\":"), std::string::npos) << e;
  EXPECT_EQ(Call(GetDeviceEvent, "get_device_event").value, nullptr);
  EXPECT_EQ(Call(ResetDaemonClient, "reset_daemon_client").value, nullptr);
  EXPECT_EQ(Call(GetDeviceEvent, "get_device_event").value, nullptr);
}

// A push the window framework refuses is reported with the framework's own text, and the watch
// goes on.
TEST_F(DeviceCommandsTest, AFailedPushIsReportedWithTheFrameworksText) {
  struct Refusing : EventEmitter {
    Status Emit(const std::string&, const nlohmann::ordered_json&) override { return JsonError{"no window"}; }
  };
  static auto* refusing = new Refusing;  // the watch keeps it for the program's life
  // Owned by the sink, which the watch's thread may still call after the test.
  struct Lines {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> all;
  };
  auto lines = std::make_shared<Lines>();
  services::SetDiagnosticSink([lines](services::DiagStream, std::string_view line) {
    std::lock_guard lock(lines->mu);
    lines->all.emplace_back(line);
    lines->cv.notify_all();
  });
  device_->SetEventWatchPeriod(milliseconds(10));
  devices_.Attach("PUSH-0001");
  ASSERT_TRUE(
      StartDaemonWatch(*device_, CommandCall{"start_daemon_watch", nlohmann::json::object(), false, refusing}).ok);
  bool seen = false;
  {
    // The bound only guards against a hang.
    std::unique_lock lock(lines->mu);
    seen = lines->cv.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::find(lines->all.begin(), lines->all.end(), "✗ [设备监听] 推送事件失败: no window") !=
             lines->all.end();
    });
  }
  EXPECT_TRUE(seen);
  // Later watches push to the page again.
  ASSERT_TRUE(Call(StartDaemonWatch, "start_daemon_watch").ok);
}

// The saved login's token reaches the daemon with the list request, and the daemon looks the SKU
// up with it.
TEST_F(DeviceCommandsTest, TheSavedTokenReachesTheSkuLookupThroughTheDaemon) {
  fake::FakePlatform platform;
  platform.AddToken("tok-7");
  for (const char* code : {"MNH12", "MNH12CH/A"}) {
    platform.AddSku({{"id", "1"}, {"sku_id", "S1"}, {"sku_code", code}, {"color_cn", "亮黑色"}, {"storage", "128GB"}});
  }
  ASSERT_TRUE(services::SetProbexApiHost(platform.BaseUrl(), PROBEX_BINARY).ok());
  devices_.Attach("SKU-0001");

  CommandReply anonymous = Call(DetectDevicesWithRefresh, "detect_devices_with_refresh");
  ASSERT_TRUE(anonymous.ok) << anonymous.error;
  EXPECT_FALSE(anonymous.value["devices"][0]["deviceInfo"].contains("colorCn"));
  EXPECT_TRUE(platform.RequestsTo("QuerySku").empty());

  ASSERT_TRUE(testing_support::SaveLogin("tok-7"));
  ASSERT_TRUE(Call(ResetDaemonClient, "reset_daemon_client").ok);
  CommandReply known = Call(DetectDevicesWithRefresh, "detect_devices_with_refresh");
  ASSERT_TRUE(known.ok) << known.error;
  EXPECT_EQ(known.value["devices"][0]["deviceInfo"]["colorCn"], "亮黑色");
  auto lookups = platform.RequestsTo("QuerySku");
  ASSERT_FALSE(lookups.empty());
  for (const auto& req : lookups) EXPECT_EQ(req.form.at("token"), "tok-7");
}

TEST_F(DeviceCommandsTest, ConfigurationCommandsReadTheirArguments) {
  ::setenv("PROBEX_PATH", PROBEX_BINARY, 1);
  EXPECT_EQ(Call(SetProbexToken, "set_probex_token", {{"token", "t-1"}}).value, nullptr);
  CommandReply host = Call(SetProbexHost, "set_probex_host", {{"host", ""}});
  EXPECT_TRUE(host.ok) << host.error;
  EXPECT_EQ(Call(SetProbexHost, "set_probex_host").error,
            "invalid args `host` for command `set_probex_host`: command set_probex_host missing required key host");
}

}  // namespace
}  // namespace korvane::commands

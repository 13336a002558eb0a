#include "commands/command_table.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "shell/test_dispatch.hpp"
#include "test_folder.hpp"

namespace korvane::commands {
namespace {

using testing_support::Call;

// The program's table, its device commands over a service of their own.
class CommandTableTest : public ::testing::Test {
 protected:
  const std::vector<CommandEntry> table_ = CommandTable(std::make_shared<services::DeviceService>());
  const Dispatcher dispatcher_{table_};
};

// The names the page calls, read from its command wrappers: each is one `invoke<...>("name"`, or
// `withSavedLogin<...>("name"` for the commands that load the saved login.
std::set<std::string> PageCommandNames() {
  std::ifstream file(PAGE_COMMANDS_TS);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::regex call(R"re(\b(?:invoke|withSavedLogin)\b[^"]*?"([a-z_]+)")re");
  std::set<std::string> names;
  for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) names.insert((*it)[1]);
  return names;
}

TEST_F(CommandTableTest, KnowsThePagesNamesAndHowEachRuns) {
  const std::set<std::string> atOnce = {"get_system_architecture", "start_apple_mobile_device_service",
                                        "check_apple_mobile_device_support"};
  // In the table, though the page calls no wrapper of theirs.
  // What runs the probe tool may block for long: it never takes the threads of the server calls.
  const std::set<std::string> device = {"detect_devices",      "detect_devices_with_refresh",
                                        "get_device_battery",  "reset_daemon_client",
                                        "start_daemon_watch",  "get_device_event",
                                        "set_probex_host",     "set_probex_token",
                                        "auto_set_probex_host"};
  const std::set<std::string> notFromThePage = {"get_device_event", "set_probex_host", "auto_set_probex_host", "login",
                                                "get_auth_status",  "submit_stock"};
  std::set<std::string> all = PageCommandNames();
  ASSERT_FALSE(all.empty()) << "no command wrapper read from " << PAGE_COMMANDS_TS;
  all.insert(notFromThePage.begin(), notFromThePage.end());
  const Dispatcher& d = dispatcher_;
  ASSERT_EQ(d.Table().size(), 24u);
  std::set<std::string> seen;
  for (const CommandEntry& e : d.Table()) {
    seen.insert(std::string(e.name));
    const std::string name(e.name);
    EXPECT_EQ(e.mode, atOnce.count(name)   ? RunMode::AtOnce
                      : device.count(name) ? RunMode::DeviceTask
                                           : RunMode::Task)
        << e.name;
    EXPECT_TRUE(e.handler) << e.name;
  }
  EXPECT_EQ(seen, all);
}

TEST_F(CommandTableTest, DeclinesNamesThatAreNotExactlyACommand) {
  const Dispatcher& d = dispatcher_;
  for (const char* name : {"Detect_devices", "detect_devices ", "", "detect", "plugin:event|listen"}) {
    bool answered = false;
    EXPECT_FALSE(d.Dispatch(CommandCall{name}, [&](CommandReply) { answered = true; })) << name;
    EXPECT_FALSE(answered) << name;
  }
}

TEST_F(CommandTableTest, SystemCommandsGiveTheirFixedAnswersOffWindows) {
  const Dispatcher& d = dispatcher_;
  struct Case {
    const char* name;
    bool ok;
    nlohmann::ordered_json value;
  } cases[] = {
      {"get_system_architecture", false, nullptr},
      {"start_apple_mobile_device_service", false, nullptr},
      {"check_apple_mobile_device_support", true, true},
      {"download_and_install_ams", false, nullptr},
  };
  for (const Case& c : cases) {
    CommandReply r = Call(d, c.name, nlohmann::json());  // no arguments at all
    EXPECT_EQ(r.ok, c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(r.value, c.value) << c.name;
      EXPECT_EQ(r.value.dump(), "true") << "a bare boolean, not a status object";
    } else {
      EXPECT_EQ(r.error, "此功能仅支持 Windows 系统") << c.name;
    }
  }
}

TEST_F(CommandTableTest, AtOnceCommandsAnswerOnTheCallingThreadBeforeReturning) {
  const Dispatcher& d = dispatcher_;
  std::thread::id answeredOn;
  bool answered = false;
  ASSERT_TRUE(d.Dispatch(CommandCall{"get_system_architecture"}, [&](CommandReply r) {
    answered = true;
    answeredOn = std::this_thread::get_id();
    EXPECT_EQ(r.error, "此功能仅支持 Windows 系统");
  }));
  EXPECT_TRUE(answered);
  EXPECT_EQ(answeredOn, std::this_thread::get_id());
}

// The table reaches the real handlers, which read their arguments before doing anything.
TEST_F(CommandTableTest, ArgumentsAreReadByKeyWithTheFrameworkTexts) {
  struct Case {
    const char* name;
    nlohmann::json args;
    const char* error;
  } cases[] = {
      {"send_sms_code", nlohmann::json::object(),
       "invalid args `mobile` for command `send_sms_code`: command send_sms_code missing required key mobile"},
      {"verify_login",
       {{"mobile", "13800000000"}},
       "invalid args `code` for command `verify_login`: command verify_login missing required key code"},
      {"remove", {{"ids", nullptr}}, "invalid args `ids` for command `remove`: invalid type: null, expected a string"},
      {"inbound", nullptr,
       "invalid args `reqList` for command `inbound`: command inbound missing required key reqList"},
      {"get_device_battery", nlohmann::json::object(),
       "invalid args `udid` for command `get_device_battery`: command get_device_battery missing required key udid"},
      {"set_probex_host",
       {{"host", 1}},
       "invalid args `host` for command `set_probex_host`: invalid type: integer `1`, expected a string"},
      {"set_probex_token",
       {{"token", nullptr}},
       "invalid args `token` for command `set_probex_token`: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    CommandReply r = Call(dispatcher_, c.name, c.args);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
  }
}

// Exactly the commands that run the probe tool or write its configuration wait for start-up's
// configuration run, and they wait before anything else: a waiting handler reaches the gate
// first, every other one runs to its end without it. Each runs here with no arguments, in an
// empty home and with the server on a closed port, so none of them reaches anything real.
TEST(CommandTableStartupTest, EachCommandWaitsOrNotForTheProbeToolsConfiguration) {
  const std::filesystem::path home = testing_support::NewTestFolder("korvane-table");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("API_ENV", "prod", 1);
  ::setenv("API_PROD_BASE_URL", "http://127.0.0.1:9", 1);
  struct Gate {};
  const std::vector<CommandEntry> table = CommandTable(std::make_shared<services::DeviceService>(),
                                                       [] { throw Gate{}; });
  const std::map<std::string, bool> waits = {
      {"detect_devices", true},
      {"detect_devices_with_refresh", true},
      {"get_device_battery", true},
      {"reset_daemon_client", false},
      {"start_daemon_watch", true},
      {"get_device_event", false},
      {"set_probex_host", true},
      {"set_probex_token", true},
      {"auto_set_probex_host", true},
      {"send_sms_code", false},
      {"verify_login", false},
      {"login", false},
      {"logout", false},
      {"get_auth_status", false},
      {"submit_stock", false},
      {"read_phone", false},
      {"query_inbound_record", false},
      {"inbound", false},
      {"query_condition", false},
      {"remove", false},
      {"get_system_architecture", false},
      {"start_apple_mobile_device_service", false},
      {"check_apple_mobile_device_support", false},
      {"download_and_install_ams", false},
  };
  ASSERT_EQ(table.size(), waits.size());
  for (const CommandEntry& e : table) {
    const CommandCall call{std::string(e.name), nlohmann::json::object()};
    if (waits.at(std::string(e.name))) {
      EXPECT_THROW(e.handler(call), Gate) << e.name;
    } else {
      EXPECT_NO_THROW(e.handler(call)) << e.name;
    }
  }
  std::filesystem::remove_all(home);
}

// Through the dispatcher: a waiting command is answered only once the run has ended, while the
// others are answered in the meantime.
TEST(CommandTableStartupTest, AWaitingCommandIsAnsweredAfterTheRun) {
  std::promise<void> configured;
  const std::shared_future<void> done = configured.get_future().share();
  const std::vector<CommandEntry> table = CommandTable(std::make_shared<services::DeviceService>(),
                                                       [done] { done.wait(); });
  const Dispatcher d(table);
  auto reply = std::make_shared<std::promise<CommandReply>>();
  std::future<CommandReply> waiting = reply->get_future();
  // An argument it cannot read: once past the wait it answers at once, without the probe tool.
  ASSERT_TRUE(d.Dispatch(CommandCall{"set_probex_host", {{"host", 1}}},
                         [reply](CommandReply r) { reply->set_value(std::move(r)); }));
  EXPECT_EQ(Call(d, "get_device_event").value, nullptr);
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  configured.set_value();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(waiting.get().error,
            "invalid args `host` for command `set_probex_host`: invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace korvane::commands

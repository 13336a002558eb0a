#include "shell/ipc_router.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "shell/origin.hpp"

namespace korvane::shell {
namespace {

using nlohmann::json;

TEST(CapabilityTest, GrantsTheMainWindowItsHundredAndSevenOperations) {
  const Capability& cap = Capability::MainWindow();
  std::set<std::string_view> unique(cap.Granted().begin(), cap.Granted().end());
  EXPECT_EQ(cap.Granted().size(), 107u);
  EXPECT_EQ(unique.size(), 107u);
  for (const char* op : {"plugin:event|listen", "plugin:event|unlisten", "plugin:app|name", "plugin:window|set_size",
                         "plugin:window|title", "plugin:opener|open", "plugin:menu|set_icon", "plugin:tray|new"}) {
    EXPECT_TRUE(cap.Allows(op)) << op;
  }
  for (const char* op : {"plugin:window|set_decorations", "plugin:window|set_resizable", "plugin:window|create",
                         "plugin:webview|create_webview", "plugin:window|destroy", "plugin:opener|execute",
                         "plugin:webview|clear_all_browsing_data", "plugin:window|set_icon", "plugin:app|app_hide",
                         "plugin:event|LISTEN", "plugin:shell|execute"}) {
    EXPECT_FALSE(cap.Allows(op)) << op;
  }
}

TEST(CapabilityTest, OpenerTakesOnlyMailTelAndWebAddresses) {
  struct Case {
    const char* target;
    bool allowed;
  } cases[] = {
      {"https://example.com", true},
      {"http://a.b", true},
      {"mailto:shop@example.com", true},
      {"tel:10086x", true},
      {"file:///etc/passwd", false},
      {"https://", false},
      {"https://a", false},
      {"ftp://example.com", false},
      {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false},
      {" https://example.com", false},
      {"https://-x", false},
      {"https://a\nb", false},
      {"https://ab\n", true},
      {"https://a-b", true},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenerAllows(c.target), c.allowed) << c.target;
  // A long target is checked like any other, without exhausting the stack.
  EXPECT_TRUE(OpenerAllows("https://example.com/" + std::string(1 << 20, 'x')));
}

// Only the bridge in the top-level page knows the key; a message from any other frame is not it.
TEST(ChannelKeyTest, OnlyMessagesCarryingTheBridgesKeyCount) {
  const std::string key = NewChannelKey();
  EXPECT_EQ(32u, key.size());
  EXPECT_EQ(std::string::npos, key.find_first_not_of("0123456789abcdef"));
  EXPECT_NE(key, NewChannelKey());

  const std::string bridge = BridgeWithKey("const channelKey = '@KORVANE_CHANNEL_KEY@';", key);
  EXPECT_EQ("const channelKey = '" + key + "';", bridge);

  EXPECT_TRUE(FromOwnBridge({{"id", 1}, {"cmd", "c"}, {"key", key}}, key));
  const nlohmann::json others[] = {
      {{"id", 1}, {"cmd", "c"}},
      {{"id", 1}, {"cmd", "c"}, {"key", ""}},
      {{"id", 1}, {"cmd", "c"}, {"key", key.substr(1)}},
      {{"id", 1}, {"cmd", "c"}, {"key", std::string(32, '0')}},
      {{"id", 1}, {"cmd", "c"}, {"key", 7}},
      nlohmann::json::array({key}),
  };
  for (const auto& m : others) EXPECT_FALSE(FromOwnBridge(m, key)) << m.dump();
  EXPECT_FALSE(FromOwnBridge({{"key", ""}}, ""));
}

TEST(OriginTest, OnlyTheProgramsOwnPagesCount) {
  EXPECT_TRUE(IsOwnOrigin("korvane://localhost/index.html", false));
  EXPECT_TRUE(IsOwnOrigin("KORVANE://LOCALHOST/", false));
  EXPECT_FALSE(IsOwnOrigin("http://localhost:1420/", false));
  EXPECT_TRUE(IsOwnOrigin("http://localhost:1420/", true));
  EXPECT_FALSE(IsOwnOrigin("http://localhost:1420@evil.example/", true));
  EXPECT_FALSE(IsOwnOrigin("korvane://localhost.evil/", false));
  EXPECT_FALSE(IsOwnOrigin("https://example.com/", true));
  EXPECT_FALSE(IsOwnOrigin("about:blank", true));
  EXPECT_FALSE(IsOwnOrigin("", true));
}

// The router with fakes for the window's main thread and the program's commands.
class RouterTest : public ::testing::Test {
 protected:
  RouterTest()
      : hub_([this](std::function<void()> task) { task(); }, [this](const std::string& s) { scripts_.push_back(s); }),
        router_({.commands =
                     [this](CommandCall call, AnswerFn answer) {
                       calls_.push_back(call.name);
                       if (call.name != "known") return false;
                       EXPECT_EQ(call.app, &hub_);
                       answer(CommandReply::Value(call.args));
                       return true;
                     },
                 .events = &hub_,
                 .open = [this](const std::string& target) -> Status {
                   opened_.push_back(target);
                   return Unit{};
                 }}) {}

  CommandReply Send(const std::string& cmd, json args = json::object()) {
    std::optional<CommandReply> reply;
    router_.Handle(json{{"cmd", cmd}, {"args", args}}, [&](CommandReply r) {
      EXPECT_FALSE(reply) << "answered twice";
      reply = std::move(r);
    });
    EXPECT_TRUE(reply);
    return reply.value_or(CommandReply::Reject("no answer"));
  }

  std::vector<std::string> scripts_;
  std::vector<std::string> calls_;
  std::vector<std::string> opened_;
  EventHub hub_;
  IpcRouter router_;
};

TEST_F(RouterTest, CommandsGoToTheProgramAndUnknownOnesAreNotFound) {
  EXPECT_EQ(Send("known", {{"a", 1}}).value, json({{"a", 1}}));
  CommandReply r = Send("unknown_cmd");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "command unknown_cmd not found");
  EXPECT_EQ(calls_, (std::vector<std::string>{"known", "unknown_cmd"}));
}

TEST_F(RouterTest, RefusedOperationsGetTheAclTextAndNothingRuns) {
  for (const char* op : {"plugin:window|set_decorations", "plugin:window|create", "plugin:opener|execute"}) {
    CommandReply r = Send(op, {{"value", false}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, std::string("Command ") + op + " not allowed by ACL");
  }
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(opened_.empty());
}

TEST_F(RouterTest, GrantedOperationsThatAreNotBuiltSaySo) {
  CommandReply r = Send("plugin:tray|new");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Command plugin:tray|new is not provided by this program");
}

TEST_F(RouterTest, ListenEmitUnlisten) {
  EXPECT_EQ(Send("plugin:event|listen", {{"event", "device-event"}, {"handler", 7}}).value, 7);
  ASSERT_TRUE(hub_.Emit("device-event", {{"eventType", "device_attached"}}).ok());
  ASSERT_TRUE(hub_.Emit("other-event", 1).ok());
  ASSERT_EQ(scripts_.size(), 1u);
  EXPECT_EQ(scripts_[0], EventHub::DeliveryScript("device-event", {7}, R"({"eventType":"device_attached"})"));
  EXPECT_NE(
      scripts_[0].find(R"(k.__deliver(7, {event: "device-event", id: 7, payload: {"eventType":"device_attached"}});)"),
      std::string::npos);

  EXPECT_TRUE(Send("plugin:event|emit", {{"event", "device-event"}, {"payload", "from page"}}).ok);
  EXPECT_EQ(scripts_.size(), 2u);

  EXPECT_TRUE(Send("plugin:event|unlisten", {{"event", "device-event"}, {"eventId", 7}}).ok);
  ASSERT_TRUE(hub_.Emit("device-event", 2).ok());
  EXPECT_EQ(scripts_.size(), 2u);

  EXPECT_EQ(Send("plugin:event|listen", {{"event", 5}, {"handler", 1}}).error,
            "invalid args `event` for command `plugin:event|listen`: expected a string");
}

TEST_F(RouterTest, EmitRefusesPayloadsThatCannotBeWritten) {
  Send("plugin:event|listen", {{"event", "e"}, {"handler", 1}});
  Status st = hub_.Emit("e", std::string("\xff"));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind(), AppError::Kind::Json);
  EXPECT_TRUE(scripts_.empty());
}

TEST_F(RouterTest, OpenerChecksItsPatternFirst) {
  EXPECT_EQ(Send("plugin:opener|open", {{"target", "file:///etc/passwd"}}).error,
            "Not allowed to open file:///etc/passwd");
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(Send("plugin:opener|open", {{"target", "https://example.com/help"}}).ok);
  EXPECT_EQ(opened_, std::vector<std::string>{"https://example.com/help"});
}

TEST_F(RouterTest, IdentityQueries) {
  EXPECT_EQ(Send("plugin:app|name").value, "Korvane入库助手");
  EXPECT_EQ(Send("plugin:app|version").value, "1.2.3");
  EXPECT_EQ(Send("plugin:app|identifier").value, "com.korvane.stock-assistant");
}

TEST(EventHubTest, EmitIsSafeFromManyThreads) {
  std::mutex mu;
  size_t posted = 0;
  EventHub hub(
      [&](std::function<void()> task) {
        std::lock_guard lock(mu);
        ++posted;
        task();
      },
      [](const std::string&) {});
  hub.Listen("device-event", 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) EXPECT_TRUE(hub.Emit("device-event", i).ok());
    });
  }
  hub.Listen("device-event", 2);  // registering while others emit
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(posted, 1600u);
}

TEST(ReplyEnvelopeTest, CarriesTheBareRejectionText) {
  EXPECT_EQ(ReplyEnvelope(CommandReply::Value(nullptr)).dump(), R"({"ok":true,"value":null})");
  EXPECT_EQ(ReplyEnvelope(CommandReply::Fail(AppError::ApiError("x"))).dump(),
            R"({"ok":false,"error":"API 返回错误: x"})");
}

}  // namespace
}  // namespace korvane::shell

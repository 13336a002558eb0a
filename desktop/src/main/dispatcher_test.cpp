/*
 * Checks how a Dispatcher matches a command by name, picks where its handler runs and delivers the
 * reply. An unknown name makes Dispatch return false and leaves the callback unused; a known one
 * yields a CommandReply, before Dispatch returns for RunMode::AtOnce or later for RunMode::Task.
 * Some tests use the real table behind Dispatcher::Default(), while those on blocking, waiting and
 * throwing build small tables whose handlers they can steer. They hold back a flag or a promise,
 * look at what has run meanwhile, then let go.
 */
#include "main/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

namespace korvane {
namespace {

// Dispatches one call and waits for its answer.
CommandReply Call(const Dispatcher& d, const std::string& name, nlohmann::json args = nlohmann::json::object()) {
  // Held by a shared_ptr because the callback may run on another thread and keeps its own share of
  // the promise; a std::promise itself can only be moved, not copied.
  auto promise = std::make_shared<std::promise<CommandReply>>();
  std::future<CommandReply> future = promise->get_future();
  bool taken = d.Dispatch(CommandCall{name, std::move(args)}, [promise](CommandReply r) { promise->set_value(r); });
  EXPECT_TRUE(taken) << name;
  // A declined call never sets the promise, so waiting on the future would not end; a rejected
  // reply stands in for the answer.
  if (!taken) return CommandReply::Reject("declined");
  EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready) << name;
  return future.get();
}

TEST(DispatcherTest, KnowsTheTwentyFourNamesAndHowEachRuns) {
  const std::set<std::string> atOnce = {"get_system_architecture", "start_apple_mobile_device_service",
                                        "check_apple_mobile_device_support"};
  const std::set<std::string> all = {
      "detect_devices", "detect_devices_with_refresh", "get_device_battery", "reset_daemon_client",
      "start_daemon_watch", "get_device_event", "set_probex_host", "set_probex_token", "auto_set_probex_host",
      "send_sms_code", "verify_login", "login", "logout", "get_auth_status", "submit_stock", "read_phone",
      "query_inbound_record", "inbound", "query_condition", "remove", "get_system_architecture",
      "start_apple_mobile_device_service", "check_apple_mobile_device_support", "download_and_install_ams"};
  const Dispatcher& d = Dispatcher::Default();
  ASSERT_EQ(d.Table().size(), 24u);
  // Size and set are checked together to catch duplicates: 24 rows with one name used twice pass
  // the size check but leave 23 names here, so the comparison with the expected set fails.
  std::set<std::string> seen;
  for (const CommandEntry& e : d.Table()) {
    seen.insert(std::string(e.name));
    EXPECT_EQ(e.mode, atOnce.count(std::string(e.name)) ? RunMode::AtOnce : RunMode::Task) << e.name;
    EXPECT_TRUE(e.handler) << e.name;
  }
  EXPECT_EQ(seen, all);
}

TEST(DispatcherTest, DeclinesNamesThatAreNotExactlyACommand) {
  const Dispatcher& d = Dispatcher::Default();
  // Near misses of a real name: another case, a trailing blank, a mere prefix. Matching must
  // neither trim, fold case nor accept part of a name.
  for (const char* name : {"Detect_devices", "detect_devices ", "", "detect", "plugin:event|listen"}) {
    bool answered = false;
    EXPECT_FALSE(d.Dispatch(CommandCall{name}, [&](CommandReply) { answered = true; })) << name;
    // Returning false leaves the answer to the caller, so a callback that ran as well would answer
    // the call twice.
    EXPECT_FALSE(answered) << name;
  }
}

TEST(DispatcherTest, SystemCommandsGiveTheirFixedAnswersOffWindows) {
  const Dispatcher& d = Dispatcher::Default();
  // `value` is compared only in rows with ok set; the failing rows share one error text and their
  // nullptr is a filler.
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
    // Passes a null value in place of Call's default empty object, so these handlers must not
    // depend on the arguments being an object.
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

TEST(DispatcherTest, AtOnceCommandsAnswerOnTheCallingThreadBeforeReturning) {
  const Dispatcher& d = Dispatcher::Default();
  std::thread::id answeredOn;
  bool answered = false;
  // Capturing locals by reference works here because the answer arrives before Dispatch returns.
  // In RunMode::Task the callback could run later, on another thread, and these plain variables
  // would need synchronising.
  ASSERT_TRUE(d.Dispatch(CommandCall{"get_system_architecture"}, [&](CommandReply r) {
    answered = true;
    answeredOn = std::this_thread::get_id();
    EXPECT_EQ(r.error, "此功能仅支持 Windows 系统");
  }));
  EXPECT_TRUE(answered);
  EXPECT_EQ(answeredOn, std::this_thread::get_id());
}

// The table reaches the real handlers, which read their arguments before doing anything.
TEST(DispatcherTest, ArgumentsAreReadByKeyWithTheFrameworkTexts) {
  // The rows tell three failures apart: an absent key gives "missing required key", a present null
  // gives "invalid type: null", and a wrong type names the value, as in integer `1`. Arguments
  // that are null as a whole count as an absent key, as the `inbound` row shows.
  struct Case {
    const char* name;
    nlohmann::json args;
    const char* error;
  } cases[] = {
      {"send_sms_code", nlohmann::json::object(),
       "invalid args `mobile` for command `send_sms_code`: command send_sms_code missing required key mobile"},
      {"verify_login", {{"mobile", "13800000000"}},
       "invalid args `code` for command `verify_login`: command verify_login missing required key code"},
      {"remove", {{"ids", nullptr}}, "invalid args `ids` for command `remove`: invalid type: null, expected a string"},
      {"inbound", nullptr, "invalid args `reqList` for command `inbound`: command inbound missing required key reqList"},
      {"get_device_battery", nlohmann::json::object(),
       "invalid args `udid` for command `get_device_battery`: command get_device_battery missing required key udid"},
      {"set_probex_host", {{"host", 1}}, "invalid args `host` for command `set_probex_host`: invalid type: integer `1`, expected a string"},
      {"set_probex_token", {{"token", nullptr}},
       "invalid args `token` for command `set_probex_token`: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    // Bad arguments still count as a taken call: Call expects Dispatch to return true, and the
    // error comes back in the reply.
    CommandReply r = Call(Dispatcher::Default(), c.name, c.args);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
  }
}

// Blocking tasks must not starve each other, nor hold up the commands answered at once.
TEST(DispatcherTest, ManyBlockingTasksRunTogether) {
  constexpr int kTasks = 32;
  // Reaches zero only when 32 handlers are inside "block" at once, as none can leave before
  // `release` is set. With a pool of 8 threads the count would stop at 24 and the wait below would
  // never end.
  std::latch allRunning(kTasks);
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  const CommandEntry table[] = {
      {"block", RunMode::Task,
       [&](const CommandCall& call) {
         allRunning.count_down();
         std::unique_lock lock(mu);
         cv.wait(lock, [&] { return release; });
         return CommandReply::Value(call.args["n"]);
       }},
      {"now", RunMode::AtOnce, [](const CommandCall&) { return CommandReply::Value("now"); }},
  };
  // Declared after the mutex, condition variable and table, so it is destroyed before them.
  Dispatcher d(table);
  std::vector<std::future<CommandReply>> replies;
  for (int i = 0; i < kTasks; ++i) {
    auto p = std::make_shared<std::promise<CommandReply>>();
    replies.push_back(p->get_future());
    ASSERT_TRUE(d.Dispatch(CommandCall{"block", {{"n", i}}}, [p](CommandReply r) { p->set_value(r); }));
  }
  // Every task has started although none has finished: no fixed pool holds them back.
  allRunning.wait();
  EXPECT_EQ(Call(d, "now").value, "now");
  {
    // The flag changes under the mutex the waiters use; otherwise a task that had just found it
    // false could miss the notification and sleep on.
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  // Tasks may finish in any order, but future i belongs to call i, so each reply must carry back
  // its own n.
  for (int i = 0; i < kTasks; ++i) EXPECT_EQ(replies[i].get().value, i);
}

TEST(DispatcherTest, ProbeToolTasksWaitForTheStartUpHostStep) {
  // Exactly the commands that run the probe tool or write its configuration wait.
  const std::set<std::string> probeTool = {"detect_devices", "detect_devices_with_refresh", "get_device_battery",
                                           "start_daemon_watch", "set_probex_host", "set_probex_token",
                                           "auto_set_probex_host"};
  for (const CommandEntry& e : Dispatcher::Default().Table()) {
    EXPECT_EQ(e.usesProbeTool, probeTool.count(std::string(e.name)) == 1) << e.name;
  }

  // Stands in for the start-up host step: "probe" is marked as using the probe tool and must not
  // start until this promise is set.
  std::promise<void> hostSet;
  std::atomic<bool> probeRan{false};
  const CommandEntry table[] = {
      {"probe", RunMode::Task, [&](const CommandCall&) {
         probeRan = true;
         return CommandReply::Value("probe");
       }, true},
      {"api", RunMode::Task, [&](const CommandCall&) { return CommandReply::Value(probeRan.load()); }},
  };
  const Dispatcher d(table, hostSet.get_future().share());
  std::promise<CommandReply> probeReply;
  // Dispatch must return true at once although the handler is still held back; the waiting belongs
  // to the task, not to the calling thread.
  ASSERT_TRUE(d.Dispatch(CommandCall{"probe"}, [&](CommandReply r) { probeReply.set_value(std::move(r)); }));
  // Other tasks do not wait; the probe task has not run while the step is under way.
  EXPECT_EQ(Call(d, "api").value, false);
  std::future<CommandReply> probeFuture = probeReply.get_future();
  // A zero timeout only polls: the reply must still be pending, as the host step has not ended.
  EXPECT_EQ(probeFuture.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  hostSet.set_value();
  ASSERT_EQ(probeFuture.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(probeFuture.get().value, "probe");
  // The probe's reply has been received by now and its handler sets the flag before returning, so
  // the second "api" call must see true where the first saw false.
  EXPECT_EQ(Call(d, "api").value, true);
}

TEST(DispatcherTest, AHandlerThatThrowsStillAnswers) {
  // An exception leaving a thread's function would end the whole process, so it has to become a
  // reply. The explicit return type is needed because a body that only throws would deduce void.
  const CommandEntry table[] = {
      {"boom", RunMode::Task, [](const CommandCall&) -> CommandReply { throw std::runtime_error("bad"); }},
  };
  // The temporary Dispatcher lives until the end of this full expression, which is after Call has
  // received the reply.
  CommandReply r = Call(Dispatcher(table), "boom");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "command boom failed: bad");
}

}  // namespace
}  // namespace korvane

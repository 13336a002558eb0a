#include "shell/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

#include "shell/test_dispatch.hpp"

namespace korvane {
namespace {

using testing_support::Call;

// Blocking tasks must not starve each other, nor hold up the commands answered at once.
TEST(DispatcherTest, ManyBlockingTasksRunTogether) {
  constexpr int kTasks = 32;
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
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  for (int i = 0; i < kTasks; ++i) EXPECT_EQ(replies[i].get().value, i);
}

TEST(DispatcherTest, ProbeToolTasksWaitForTheStartUpHostStep) {
  std::promise<void> hostSet;
  std::atomic<bool> probeRan{false};
  const CommandEntry table[] = {
      {"probe", RunMode::Task,
       [&](const CommandCall&) {
         probeRan = true;
         return CommandReply::Value("probe");
       },
       true},
      {"api", RunMode::Task, [&](const CommandCall&) { return CommandReply::Value(probeRan.load()); }},
  };
  const Dispatcher d(table, hostSet.get_future().share());
  std::promise<CommandReply> probeReply;
  ASSERT_TRUE(d.Dispatch(CommandCall{"probe"}, [&](CommandReply r) { probeReply.set_value(std::move(r)); }));
  // Other tasks do not wait; the probe task has not run while the step is under way.
  EXPECT_EQ(Call(d, "api").value, false);
  std::future<CommandReply> probeFuture = probeReply.get_future();
  EXPECT_EQ(probeFuture.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  hostSet.set_value();
  ASSERT_EQ(probeFuture.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(probeFuture.get().value, "probe");
  EXPECT_EQ(Call(d, "api").value, true);
}

TEST(DispatcherTest, AHandlerThatThrowsStillAnswers) {
  const CommandEntry table[] = {
      {"boom", RunMode::Task, [](const CommandCall&) -> CommandReply { throw std::runtime_error("bad"); }},
  };
  CommandReply r = Call(Dispatcher(table), "boom");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "command boom failed: bad");
}

}  // namespace
}  // namespace korvane

#include "shell/dispatcher.hpp"

#include <gtest/gtest.h>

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

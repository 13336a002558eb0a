#include "shell/dispatcher.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

/// Tasks that hold their thread until the test lets them go, and count how many ran at once.
class HeldTasks {
 public:
  CommandReply Run(const CommandCall& call) {
    std::unique_lock lock(mu_);
    ++running_;
    most_ = std::max(most_, running_);
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    --running_;
    return CommandReply::Value(call.args["n"]);
  }
  void AwaitRunning(int n) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return running_ >= n; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    changed_.notify_all();
  }
  int Most() {
    std::lock_guard lock(mu_);
    return most_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int running_ = 0;
  int most_ = 0;
  bool released_ = false;
};

std::vector<std::future<CommandReply>> DispatchMany(const Dispatcher& d, const std::string& name, int count) {
  std::vector<std::future<CommandReply>> replies;
  for (int i = 0; i < count; ++i) {
    auto p = std::make_shared<std::promise<CommandReply>>();
    replies.push_back(p->get_future());
    EXPECT_TRUE(d.Dispatch(CommandCall{name, {{"n", i}}}, [p](CommandReply r) { p->set_value(std::move(r)); }));
  }
  return replies;
}

// Thousands of calls take no more threads than the limit; the rest wait their turn, and
// every call is answered.
TEST(DispatcherTest, TasksTakeAtMostTheirThreads) {
  std::mutex mu;
  std::set<pid_t> threads;
  HeldTasks held;
  const CommandEntry table[] = {
      {"quick", RunMode::Task,
       [&](const CommandCall& call) {
         std::lock_guard lock(mu);
         threads.insert(::gettid());  // thread ids of the kernel, not reused soon
         return CommandReply::Value(call.args["n"]);
       }},
      {"held", RunMode::Task, [&](const CommandCall& call) { return held.Run(call); }},
  };
  const Dispatcher d(table, {.tasks = 8, .deviceTasks = 2});
  auto quick = DispatchMany(d, "quick", 2000);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(quick[i].get().value, i);
  EXPECT_LE(threads.size(), 8u);

  auto replies = DispatchMany(d, "held", 40);
  held.AwaitRunning(8);
  held.Release();
  for (int i = 0; i < 40; ++i) EXPECT_EQ(replies[i].get().value, i);
  EXPECT_EQ(held.Most(), 8);
}

// Device commands that block for long fill only their own threads: the server calls still run.
TEST(DispatcherTest, BlockedDeviceTasksLeaveTheOthersFree) {
  HeldTasks held;
  const CommandEntry table[] = {
      {"device", RunMode::DeviceTask, [&](const CommandCall& call) { return held.Run(call); }},
      {"server", RunMode::Task, [](const CommandCall&) { return CommandReply::Value("answered"); }},
  };
  const Dispatcher d(table, {.tasks = 2, .deviceTasks = 2});
  auto blocked = DispatchMany(d, "device", 5);
  held.AwaitRunning(2);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Call(d, "server").value, "answered");
  held.Release();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(blocked[i].get().value, i);
  EXPECT_EQ(held.Most(), 2);
}

TEST(DispatcherTest, AHandlerThatThrowsStillAnswers) {
  const CommandEntry table[] = {
      {"boom", RunMode::Task, [](const CommandCall&) -> CommandReply { throw std::runtime_error("bad"); }},
  };
  CommandReply r = Call(Dispatcher(table), "boom");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "command boom failed: bad");
}

// When no thread can be started, a call is answered with the failure and never run on the
// caller's thread (the window's); once threads start again, calls run on them.
TEST(DispatcherTest, ACallWithoutAThreadIsAnsweredWithTheFailure) {
  auto allowed = std::make_shared<std::atomic<bool>>(false);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> ran{0}, ranOnCaller{0};
  auto handler = [&](const CommandCall&) {
    ++ran;
    if (std::this_thread::get_id() == caller) ++ranOnCaller;
    return CommandReply::Value("ran");
  };
  const CommandEntry table[] = {{"task", RunMode::Task, handler}, {"device", RunMode::DeviceTask, handler}};
  const Dispatcher d(table, {.startThread = [allowed](std::function<void()> run) {
                       if (!*allowed) return false;
                       std::thread(std::move(run)).detach();
                       return true;
                     }});
  for (const std::string name : {"task", "device"}) {
    CommandReply r = Call(d, name);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ("command " + name + " failed: no thread to run it", r.error);
  }
  EXPECT_EQ(0, ran.load());

  *allowed = true;
  for (const std::string name : {"task", "device"}) EXPECT_EQ("ran", Call(d, name).value) << name;
  EXPECT_EQ(2, ran.load());
  EXPECT_EQ(0, ranOnCaller.load());
}

}  // namespace
}  // namespace korvane

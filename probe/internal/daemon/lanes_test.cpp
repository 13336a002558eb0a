#include "internal/daemon/lanes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace probex::daemon {
namespace {

TEST(LanesTest, ALaneRunsItsJobsInTurnWhileOthersGoOn) {
  Lanes lanes(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex mu;
  std::vector<std::string> done;
  int runningInA = 0;
  int mostInA = 0;
  auto record = [&](const std::string& what) {
    std::lock_guard lock(mu);
    done.push_back(what);
  };
  auto inA = [&](const std::string& what, bool hold) {
    return [&, what, hold] {
      {
        std::lock_guard lock(mu);
        mostInA = std::max(mostInA, ++runningInA);
      }
      if (hold) released.wait();
      {
        std::lock_guard lock(mu);
        --runningInA;
      }
      record(what);
    };
  };
  lanes.Post("a", inA("a1", true));  // hangs until released
  lanes.Post("a", inA("a2", false));
  lanes.Post("a", inA("a3", false));
  std::promise<void> bDone;
  lanes.Post("b", [&] {
    record("b1");
    bDone.set_value();
  });
  bDone.get_future().wait();  // a hung lane does not hold up another
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(std::vector<std::string>{"b1"}, done);
  }
  std::promise<void> aDone;
  lanes.Post("a", [&] { aDone.set_value(); });
  release.set_value();
  aDone.get_future().wait();
  std::lock_guard lock(mu);
  EXPECT_EQ((std::vector<std::string>{"b1", "a1", "a2", "a3"}), done);
  EXPECT_EQ(1, mostInA) << "one job of a lane at a time";
}

TEST(LanesTest, LanesBeyondTheBoundWaitForAFreeOne) {
  Lanes lanes(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  lanes.Post("a", [&] {
    started.set_value();
    released.wait();
  });
  started.get_future().wait();
  std::promise<void> bDone;
  std::future<void> b = bDone.get_future();
  lanes.Post("b", [&] { bDone.set_value(); });
  EXPECT_EQ(std::future_status::timeout, b.wait_for(std::chrono::milliseconds(50)));
  release.set_value();
  b.wait();
}

// With every thread busy, a lane that waits gets in after the busy lane's job, not after its
// whole queue.
TEST(LanesTest, AWaitingLaneTakesTurnsWithABusyOne) {
  Lanes lanes(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex mu;
  std::vector<std::string> done;
  auto record = [&](const std::string& what) {
    std::lock_guard lock(mu);
    done.push_back(what);
  };
  std::promise<void> started;
  lanes.Post("a", [&] {
    started.set_value();
    released.wait();
    record("a1");
  });
  started.get_future().wait();
  lanes.Post("a", [&] { record("a2"); });
  lanes.Post("b", [&] { record("b1"); });
  std::promise<void> allDone;
  lanes.Post("a", [&] { allDone.set_value(); });
  release.set_value();
  allDone.get_future().wait();
  std::lock_guard lock(mu);
  EXPECT_EQ((std::vector<std::string>{"a1", "b1", "a2"}), done);
}

// Jobs queued behind a running one are dropped at once, in order, and never run; the running
// one finishes, and other lanes keep theirs.
TEST(LanesTest, DroppedJobsAreToldWhyAndNeverRun) {
  Lanes lanes(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  std::mutex mu;
  std::vector<std::string> done;
  auto record = [&](const std::string& what) {
    std::lock_guard lock(mu);
    done.push_back(what);
  };
  auto dropped = [&](const std::string& what) {
    return [&, what](const std::string& why) { record(what + ":" + why); };
  };
  lanes.Post(
      "a",
      [&] {
        started.set_value();
        released.wait();
        record("a1");
      },
      dropped("a1"));
  started.get_future().wait();
  lanes.Post(
      "a", [&] { record("a2"); }, dropped("a2"));
  lanes.Post(
      "a", [&] { record("a3"); }, dropped("a3"));
  lanes.DropQueued("a", "gone");
  {
    std::lock_guard lock(mu);
    EXPECT_EQ((std::vector<std::string>{"a2:gone", "a3:gone"}), done);
  }
  std::promise<void> aDone;
  lanes.Post(
      "a", [&] { aDone.set_value(); }, dropped("a4"));
  release.set_value();
  aDone.get_future().wait();
  lanes.DropQueuedBehind("quit");
  std::lock_guard lock(mu);
  EXPECT_EQ((std::vector<std::string>{"a2:gone", "a3:gone", "a1"}), done);
}

// Threads start only while the test lets them.
korvane::concurrency::Workers::StartThread StartWhile(std::shared_ptr<std::atomic<bool>> allowed) {
  return [allowed](std::function<void()> run) {
    if (!*allowed) return false;
    std::thread(std::move(run)).detach();
    return true;
  };
}

// A lane that no thread can serve fails its job with the reason and never runs it on the
// caller (for the daemon, the reader of requests); while one thread runs, a lane that cannot get
// another waits for it, and once threads start again the lane works.
TEST(LanesTest, WithoutAThreadJobsFailAndNeverRunOnTheCaller) {
  auto allowed = std::make_shared<std::atomic<bool>>(false);
  Lanes lanes(4, StartWhile(allowed));
  const std::thread::id caller = std::this_thread::get_id();
  std::mutex mu;
  std::vector<std::string> done;
  auto record = [&](const std::string& what) {
    std::lock_guard lock(mu);
    done.push_back(what + (std::this_thread::get_id() == caller ? " on the caller" : ""));
  };
  auto dropped = [&](const std::string& what) {
    return [&, what](const std::string& why) { record(what + ":" + why); };
  };
  lanes.Post(
      "a", [&] { record("a1"); }, dropped("a1"));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ((std::vector<std::string>{"a1:无法启动任务线程 on the caller"}), done);
    done.clear();
  }

  *allowed = true;
  std::promise<void> release, started, bDone;
  lanes.Post("a", [&] {
    started.set_value();
    release.get_future().wait();
    record("a2");
  });
  started.get_future().wait();
  *allowed = false;
  lanes.Post(
      "b",
      [&] {
        record("b1");
        bDone.set_value();
      },
      dropped("b1"));
  release.set_value();
  bDone.get_future().wait();
  std::lock_guard lock(mu);
  EXPECT_EQ((std::vector<std::string>{"a2", "b1"}), done);
}

}  // namespace
}  // namespace probex::daemon

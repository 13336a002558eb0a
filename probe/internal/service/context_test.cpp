#include "internal/service/context.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace probex::service {
namespace {

using namespace std::chrono_literals;
using Clock = Context::Clock;

TEST(ContextTest, DeadlinesAndCancellation) {
  ContextPtr background = Context::Background();
  EXPECT_FALSE(background->Done());
  EXPECT_FALSE(background->Deadline());

  // A child never outlasts its parent's deadline, and ends with its parent.
  auto soon = Clock::now() + 1h;
  ContextPtr parent = Context::WithDeadline(background, soon);
  ContextPtr child = Context::WithDeadline(parent, soon + 1h);
  ContextPtr grandchild = Context::WithCancel(child);
  EXPECT_EQ(soon, *child->Deadline());
  EXPECT_EQ(soon, *grandchild->Deadline());
  EXPECT_TRUE(Context::WithDeadline(parent, Clock::now() - 1s)->Done());
  EXPECT_FALSE(grandchild->Done());
  parent->Cancel();
  EXPECT_TRUE(child->Done());
  EXPECT_TRUE(grandchild->Cancelled());
  EXPECT_FALSE(background->Done());
  EXPECT_TRUE(Context::WithCancel(parent)->Done());  // derived from an ended context
  EXPECT_FALSE(Context::WithTimeout(background, std::chrono::milliseconds::max())->Deadline());
}

TEST(ContextTest, WaitEndsWithResultDeadlineOrCancel) {
  auto waiter = std::make_shared<Waiter>();
  bool ready = false;

  // A result that is already there counts even when the context has ended.
  {
    ContextPtr ended = Context::WithDeadline(Context::Background(), Clock::now() - 1s);
    std::unique_lock lock(waiter->mu);
    ready = true;
    EXPECT_TRUE(ended->WaitFor(waiter, lock, [&] { return ready; }));
    ready = false;
    EXPECT_FALSE(ended->WaitFor(waiter, lock, [&] { return ready; }));
  }

  // A delivery wakes the waiter.
  ContextPtr ctx = Context::WithCancel(Context::Background());
  std::thread deliver([&] {
    std::lock_guard lock(waiter->mu);
    ready = true;
    waiter->cv.notify_all();
  });
  {
    std::unique_lock lock(waiter->mu);
    EXPECT_TRUE(ctx->WaitFor(waiter, lock, [&] { return ready; }));
  }
  deliver.join();

  // Cancelling a parent wakes a waiter on the child.
  ready = false;
  ContextPtr child = Context::WithCancel(ctx);
  std::thread cancel([&] { ctx->Cancel(); });
  {
    std::unique_lock lock(waiter->mu);
    EXPECT_FALSE(child->WaitFor(waiter, lock, [&] { return ready; }));
  }
  cancel.join();

  // A deadline ends the wait by itself.
  std::unique_lock lock(waiter->mu);
  EXPECT_FALSE(Context::WithTimeout(Context::Background(), 20ms)->WaitFor(waiter, lock, [&] { return ready; }));
}

}  // namespace
}  // namespace probex::service

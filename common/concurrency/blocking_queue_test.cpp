/*
 * Checks the queue's promises on closing, capacity and waking. Blocked calls run in a second
 * thread through std::async, and the test thread then makes room or closes the queue; the future's
 * result shows how the call ended.
 */
#include "concurrency/blocking_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

namespace korvane::concurrency {
namespace {

using namespace std::chrono_literals;

TEST(BlockingQueueTest, AfterCloseSendsFailAndReceiversGetWhatIsLeft) {
  BlockingQueue<std::string> q(4);
  ASSERT_TRUE(q.Send("a"));
  ASSERT_TRUE(q.SendFor("b", 0s));
  q.Close();
  EXPECT_FALSE(q.Send("c"));
  // Two of four places are taken, so the refusal comes from the closing, not from a lack of room.
  EXPECT_FALSE(q.SendFor("c", 0s));
  EXPECT_EQ(q.Size(), 2u);
  EXPECT_EQ(q.Receive(), "a");
  EXPECT_EQ(q.Receive(), "b");
  EXPECT_EQ(q.Receive(), std::nullopt);
}

TEST(BlockingQueueTest, AFullQueueHoldsSendersBackUntilRoomOrClose) {
  BlockingQueue<int> q(1);
  ASSERT_TRUE(q.Send(1));
  EXPECT_FALSE(q.SendFor(2, 1ms));  // no room came
  // Passes whether this send blocks first or starts after the receive.
  auto waiting = std::async(std::launch::async, [&] { return q.Send(2); });
  EXPECT_EQ(q.Receive(), 1);
  EXPECT_TRUE(waiting.get());  // let through by the room the receive made
  EXPECT_EQ(q.Receive(), 2);

  ASSERT_TRUE(q.Send(3));
  auto refused = std::async(std::launch::async, [&] { return q.Send(4); });
  q.Close();
  EXPECT_FALSE(refused.get());
  // Only the 3 comes out: the refused 4 never entered the queue.
  EXPECT_EQ(q.Receive(), 3);
  EXPECT_EQ(q.Receive(), std::nullopt);
}

TEST(BlockingQueueTest, WithoutACapacitySendsNeverWait) {
  BlockingQueue<int> q;
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(q.Send(i));
  EXPECT_EQ(q.Size(), 10000u);
  EXPECT_EQ(q.Receive(), 0);
}

TEST(BlockingQueueTest, CloseWakesAWaitingReceiver) {
  BlockingQueue<int> q(1);
  auto receiving = std::async(std::launch::async, [&] { return q.Receive(); });
  q.Close();
  EXPECT_EQ(receiving.get(), std::nullopt);
}

}  // namespace
}  // namespace korvane::concurrency

/*
 * Checks the writer-first order with one reader inside, one writer queued and one late reader,
 * using the lock's own waiting counts rather than sleeps to order the threads.
 */
#include "internal/concurrency/writer_preferring_mutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <shared_mutex>
#include <thread>

namespace probex::concurrency {
namespace {

using namespace std::chrono_literals;

TEST(WriterPreferringMutexTest, WaitingWriterHoldsBackNewReaders) {
  WriterPreferringMutex mu;
  std::atomic<int> step{0};
  int writerAt = 0, lateReaderAt = 0;

  std::shared_lock first(mu);
  EXPECT_TRUE(mu.try_lock_shared());  // readers share while no writer waits
  mu.unlock_shared();
  EXPECT_FALSE(mu.try_lock());

  std::thread writer([&] {
    std::unique_lock lock(mu);
    writerAt = ++step;
  });
  // Once the writer is registered, even a non-blocking shared attempt must fail, although only a
  // reader is inside.
  ASSERT_TRUE(mu.AwaitWaiting(1, 0, 10s));
  EXPECT_FALSE(mu.try_lock_shared());
  std::thread lateReader([&] {
    std::shared_lock lock(mu);
    lateReaderAt = ++step;
  });
  ASSERT_TRUE(mu.AwaitWaiting(1, 1, 10s));
  EXPECT_EQ(1, mu.WaitingWriters());
  EXPECT_EQ(1, mu.WaitingReaders());
  EXPECT_EQ(0, step.load());

  // Releasing the only reader admits the writer (step 1), then the late reader (step 2).
  first.unlock();
  writer.join();
  lateReader.join();
  EXPECT_EQ(1, writerAt);
  EXPECT_EQ(2, lateReaderAt);
  EXPECT_TRUE(mu.try_lock());
  mu.unlock();
}

}  // namespace
}  // namespace probex::concurrency

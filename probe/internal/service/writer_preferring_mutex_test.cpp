/*
 * Checks that a writer waiting for the writer-preferring mutex holds back readers that come after
 * it, even while the lock is only held shared. One test queues a writer and then a late reader
 * behind a first reader, and reads the order they got in from a shared counter.
 */
#include "internal/service/writer_preferring_mutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <shared_mutex>
#include <thread>

namespace probex::service {
namespace {

using namespace std::chrono_literals;

template <class F>
bool Eventually(F done) {
  auto until = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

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
  // Without this wait the try below could run before the writer has queued, and succeed.
  ASSERT_TRUE(Eventually([&] { return mu.WaitingWriters() == 1; }));
  EXPECT_FALSE(mu.try_lock_shared());
  std::thread lateReader([&] {
    std::shared_lock lock(mu);
    lateReaderAt = ++step;
  });
  ASSERT_TRUE(Eventually([&] { return mu.WaitingReaders() == 1; }));
  EXPECT_EQ(0, step.load());

  first.unlock();
  // Both joins come before the checks because writerAt and lateReaderAt are plain ints.
  writer.join();
  lateReader.join();
  EXPECT_EQ(1, writerAt);
  EXPECT_EQ(2, lateReaderAt);
  EXPECT_TRUE(mu.try_lock());
  mu.unlock();
}

}  // namespace
}  // namespace probex::service

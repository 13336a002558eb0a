#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace probex::concurrency {

/// A readers-writer lock in which a waiting writer holds back readers that arrive after it, so
/// a writer waits only for the readers already inside. (std::shared_mutex leaves that open, and
/// glibc's default lets new readers pass a waiting writer indefinitely.) Usable with
/// std::unique_lock and std::shared_lock. Not recursive: a reader that takes the lock again
/// while a writer waits blocks for ever.
class WriterPreferringMutex {
 public:
  void lock();
  bool try_lock();
  void unlock();

  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();

  /// Writers waiting for the lock, and readers held back; for diagnostics and tests.
  int WaitingWriters() const;
  int WaitingReaders() const;
  /// Blocks until at least this many writers wait and readers are held back; false when `bound`
  /// (a guard against a hang) passed first. For tests that must order threads on the lock.
  bool AwaitWaiting(int writers, int readers, std::chrono::milliseconds bound) const;

 private:
  mutable std::mutex mu_;
  std::condition_variable readersCv_;
  std::condition_variable writersCv_;
  mutable std::condition_variable waitingCv_;  // a writer or reader started to wait
  int readers_ = 0;                            // inside
  bool writer_ = false;                        // inside
  int waitingWriters_ = 0;
  int waitingReaders_ = 0;
};

}  // namespace probex::concurrency

/*
 * Grants the lock to one writer or to a group of readers, with mu_ guarding the flag and the
 * counts. Blocking callers register as waiting, sleep on their side's condition variable, then
 * turn their registration into ownership under the same mutex.
 */
#include "internal/concurrency/writer_preferring_mutex.hpp"

namespace probex::concurrency {

void WriterPreferringMutex::lock() {
  std::unique_lock lock(mu_);
  // Counted before the wait, so the readers' predicate turns false at once and the readers inside
  // can only drain.
  ++waitingWriters_;
  waitingCv_.notify_all();
  writersCv_.wait(lock, [this] { return !writer_ && readers_ == 0; });
  --waitingWriters_;
  writer_ = true;
}

bool WriterPreferringMutex::try_lock() {
  std::lock_guard lock(mu_);
  if (writer_ || readers_ > 0) return false;
  writer_ = true;
  return true;
}

void WriterPreferringMutex::unlock() {
  {
    std::lock_guard lock(mu_);
    writer_ = false;
  }
  // Another writer goes first; readers re-check and wait again while one is waiting.
  writersCv_.notify_one();
  readersCv_.notify_all();
}

void WriterPreferringMutex::lock_shared() {
  std::unique_lock lock(mu_);
  ++waitingReaders_;
  waitingCv_.notify_all();
  readersCv_.wait(lock, [this] { return !writer_ && waitingWriters_ == 0; });
  --waitingReaders_;
  ++readers_;
}

bool WriterPreferringMutex::try_lock_shared() {
  std::lock_guard lock(mu_);
  if (writer_ || waitingWriters_ > 0) return false;
  ++readers_;
  return true;
}

void WriterPreferringMutex::unlock_shared() {
  bool last;
  {
    std::lock_guard lock(mu_);
    // Only the last reader out can make a writer's predicate true, so earlier departures wake
    // nobody.
    last = --readers_ == 0;
  }
  if (last) writersCv_.notify_one();
}

int WriterPreferringMutex::WaitingWriters() const {
  std::lock_guard lock(mu_);
  return waitingWriters_;
}

int WriterPreferringMutex::WaitingReaders() const {
  std::lock_guard lock(mu_);
  return waitingReaders_;
}

bool WriterPreferringMutex::AwaitWaiting(int writers, int readers, std::chrono::milliseconds bound) const {
  std::unique_lock lock(mu_);
  return waitingCv_.wait_for(lock, bound, [&] { return waitingWriters_ >= writers && waitingReaders_ >= readers; });
}

}  // namespace probex::concurrency

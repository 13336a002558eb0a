#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>

namespace korvane::concurrency {

/// A first-in first-out queue between threads, bounded when given a capacity. Senders wait for
/// room, receivers for an item; after Close, sends fail and receivers get what is left, then
/// nothing.
template <class T>
class BlockingQueue {
 public:
  /// Without a capacity the queue never fills, and sends never wait.
  explicit BlockingQueue(std::size_t capacity = std::numeric_limits<std::size_t>::max()) : capacity_(capacity) {}
  BlockingQueue(const BlockingQueue&) = delete;
  BlockingQueue& operator=(const BlockingQueue&) = delete;

  /// Waits for room; false when the queue is closed.
  bool Send(T item) {
    std::unique_lock lock(mu_);
    notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    return PutLocked(std::move(item));
  }

  /// Waits at most `timeout` for room; false when none came in time or the queue is closed.
  bool SendFor(T item, std::chrono::steady_clock::duration timeout) {
    std::unique_lock lock(mu_);
    notFull_.wait_for(lock, timeout, [&] { return closed_ || items_.size() < capacity_; });
    if (items_.size() >= capacity_) return false;
    return PutLocked(std::move(item));
  }

  /// The next item; none once the queue is closed and empty.
  std::optional<T> Receive() {
    std::unique_lock lock(mu_);
    notEmpty_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    notFull_.notify_one();
    return item;
  }

  /// The next item, waiting at most until `deadline`; none when none came in time, or once the
  /// queue is closed and empty.
  std::optional<T> ReceiveUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mu_);
    notEmpty_.wait_until(lock, deadline, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    notFull_.notify_one();
    return item;
  }

  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    notFull_.notify_all();
    notEmpty_.notify_all();
  }

  bool Closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

  std::size_t Size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }

 private:
  bool PutLocked(T item) {
    if (closed_) return false;
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
    return true;
  }

  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable notFull_;
  std::condition_variable notEmpty_;
  std::deque<T> items_;  // guarded by mu_
  bool closed_ = false;  // guarded by mu_
};

}  // namespace korvane::concurrency

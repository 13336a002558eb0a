#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace probex::daemon {

/// A bounded first-in first-out queue between threads. Senders wait for room, receivers for an
/// item; after Close, sends fail and receivers get what is left, then nothing.
template <class T>
class Channel {
 public:
  explicit Channel(std::size_t capacity) : capacity_(capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  /// Waits for room; false when the channel is closed.
  bool Send(T item) {
    std::unique_lock lock(mu_);
    notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    return PutLocked(std::move(item));
  }

  /// Waits at most `timeout` for room; false when none came in time or the channel is closed.
  bool SendFor(T item, std::chrono::steady_clock::duration timeout) {
    std::unique_lock lock(mu_);
    notFull_.wait_for(lock, timeout, [&] { return closed_ || items_.size() < capacity_; });
    if (items_.size() >= capacity_) return false;
    return PutLocked(std::move(item));
  }

  /// The next item; none once the channel is closed and empty.
  std::optional<T> Receive() {
    std::unique_lock lock(mu_);
    notEmpty_.wait(lock, [&] { return closed_ || !items_.empty(); });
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

}  // namespace probex::daemon

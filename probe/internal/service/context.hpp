#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "concurrency/blocking_queue.hpp"

namespace probex::service {

/// What a context wakes when it is cancelled.
struct Wakeable {
  virtual ~Wakeable() = default;
  virtual void Wake() = 0;
};

/// What a waiting caller sleeps on: its own lock and condition. Whoever delivers to the waiter
/// notifies it under the lock; a context wakes it when cancelled. Shared-owned, so tasks that
/// outlive the wait can still deliver.
struct Waiter : Wakeable {
  std::mutex mu;
  std::condition_variable cv;

  void Wake() override {
    std::lock_guard lock(mu);
    cv.notify_all();
  }
};

/// Where tasks deliver their results for a caller that may stop waiting: the common queue, which
/// the caller's context closes when cancelled. Results sent after it is closed are dropped.
template <class T>
struct Inbox : Wakeable {
  korvane::concurrency::BlockingQueue<T> queue;

  void Wake() override { queue.Close(); }
};

class Context;
using ContextPtr = std::shared_ptr<Context>;

/// A cancellation signal that may carry a deadline. A derived context ends when its parent ends,
/// at its own deadline, or when it is cancelled; it never outlasts its parent's deadline.
class Context : public std::enable_shared_from_this<Context> {
 public:
  using Clock = std::chrono::steady_clock;

  /// Never ends unless cancelled.
  static ContextPtr Background();
  /// Ends at `deadline` (or the parent's earlier one), with the parent, or when cancelled.
  static ContextPtr WithDeadline(const ContextPtr& parent, Clock::time_point deadline);
  /// WithDeadline at now + `timeout`; a time-out too large to add gives no deadline of its own.
  static ContextPtr WithTimeout(const ContextPtr& parent, std::chrono::milliseconds timeout);
  /// Ends with the parent or when cancelled.
  static ContextPtr WithCancel(const ContextPtr& parent);

  /// Ends this context and every context derived from it, waking their waiters.
  void Cancel();
  /// Cancelled, or its deadline has passed.
  bool Done() const;
  bool Cancelled() const;
  std::optional<Clock::time_point> Deadline() const { return deadline_; }

  /// The next result in `inbox`, waiting until it comes or the context ends; none when it ended
  /// first. A result that is there counts.
  template <class T>
  std::optional<T> Receive(const std::shared_ptr<Inbox<T>>& inbox) {
    Watch(inbox);
    if (Cancelled()) inbox->queue.Close();
    return deadline_ ? inbox->queue.ReceiveUntil(*deadline_) : inbox->queue.Receive();
  }

  /// Waits on `waiter` (its lock held through `lock`) until `ready()` holds or the context ends;
  /// true when ready. `ready` is checked first, so a result that is there counts.
  template <class Ready>
  bool WaitFor(const std::shared_ptr<Waiter>& waiter, std::unique_lock<std::mutex>& lock, Ready ready) {
    Watch(waiter);
    for (;;) {
      if (ready()) return true;
      if (Done()) return false;
      if (deadline_) {
        waiter->cv.wait_until(lock, *deadline_);
      } else {
        waiter->cv.wait(lock);
      }
    }
  }

 private:
  explicit Context(std::optional<Clock::time_point> deadline) : deadline_(deadline) {}
  static ContextPtr Derive(const ContextPtr& parent, std::optional<Clock::time_point> deadline);
  /// `waiter` is woken when this context is cancelled.
  void Watch(const std::shared_ptr<Wakeable>& waiter);

  const std::optional<Clock::time_point> deadline_;
  mutable std::mutex mu_;
  bool cancelled_ = false;                        // guarded by mu_
  std::vector<std::weak_ptr<Wakeable>> waiters_;  // guarded by mu_
  std::vector<std::weak_ptr<Context>> children_;  // guarded by mu_
};

}  // namespace probex::service

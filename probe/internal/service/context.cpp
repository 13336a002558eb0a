/*
 * Cancellation runs down a tree of contexts: each parent keeps weak references to its children,
 * and Cancel sets a flag, wakes the waiters and then cancels the children. Deadlines need no such
 * push, since Derive gives a child the earlier of its own and its parent's when it is made. The
 * tree keeps no child alive, so callers must hold the pointer they get.
 */
#include "internal/service/context.hpp"

#include <algorithm>

namespace probex::service {
namespace {

template <class T>
void Prune(std::vector<std::weak_ptr<T>>& list) {
  list.erase(std::remove_if(list.begin(), list.end(), [](const std::weak_ptr<T>& w) { return w.expired(); }),
             list.end());
}

}  // namespace

ContextPtr Context::Background() { return ContextPtr(new Context(std::nullopt)); }

ContextPtr Context::WithDeadline(const ContextPtr& parent, Clock::time_point deadline) {
  return Derive(parent, deadline);
}

ContextPtr Context::WithTimeout(const ContextPtr& parent, std::chrono::milliseconds timeout) {
  Clock::time_point now = Clock::now();
  // Compared before adding, because now + timeout would overflow for a huge value:
  // milliseconds::max() ends here and leaves just the parent's deadline, if it has one.
  if (timeout > std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now)) {
    return Derive(parent, std::nullopt);
  }
  return Derive(parent, now + timeout);
}

ContextPtr Context::WithCancel(const ContextPtr& parent) { return Derive(parent, std::nullopt); }

ContextPtr Context::Derive(const ContextPtr& parent, std::optional<Clock::time_point> deadline) {
  if (!parent) return ContextPtr(new Context(deadline));
  if (parent->deadline_ && (!deadline || *parent->deadline_ < *deadline)) deadline = parent->deadline_;
  ContextPtr child(new Context(deadline));
  bool parentCancelled;
  {
    // Check and registration share one lock, so a concurrent Cancel either finds the child in the
    // list or is seen here, and the child is then cancelled below.
    std::lock_guard lock(parent->mu_);
    parentCancelled = parent->cancelled_;
    if (!parentCancelled) {
      Prune(parent->children_);
      parent->children_.push_back(child);
    }
  }
  if (parentCancelled) child->Cancel();
  return child;
}

void Context::Cancel() {
  std::vector<std::weak_ptr<Wakeable>> waiters;
  std::vector<std::weak_ptr<Context>> children;
  {
    std::lock_guard lock(mu_);
    // The first call takes both lists; a repeated one has nothing left to wake.
    if (cancelled_) return;
    cancelled_ = true;
    waiters.swap(waiters_);
    children.swap(children_);
  }
  // Outside our lock: a waiter holds its own lock while it asks whether we are done.
  for (auto& w : waiters) {
    if (auto waiter = w.lock()) waiter->Wake();
  }
  for (auto& c : children) {
    if (auto child = c.lock()) child->Cancel();
  }
}

bool Context::Cancelled() const {
  std::lock_guard lock(mu_);
  return cancelled_;
}

bool Context::Done() const { return Cancelled() || (deadline_ && Clock::now() >= *deadline_); }

void Context::Watch(const std::shared_ptr<Wakeable>& waiter) {
  std::lock_guard lock(mu_);
  if (cancelled_) return;  // Done() already says so; nothing to wake later
  Prune(waiters_);
  for (const auto& w : waiters_) {
    if (w.lock() == waiter) return;
  }
  waiters_.push_back(waiter);
}

}  // namespace probex::service

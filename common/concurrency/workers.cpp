#include "concurrency/workers.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace korvane::concurrency {

struct Workers::State {
  const std::size_t limit;
  const StartThread startThread;
  std::mutex mu;
  std::condition_variable ready;
  std::deque<std::function<void()>> queue;  // guarded by mu
  std::size_t threads = 0;                  // guarded by mu
  std::size_t idle = 0;                     // guarded by mu
  bool closed = false;                      // guarded by mu

  State(std::size_t n, StartThread start) : limit(n == 0 ? 1 : n), startThread(std::move(start)) {}

  static void Loop(std::shared_ptr<State> self) {
    std::unique_lock lock(self->mu);
    for (;;) {
      ++self->idle;
      self->ready.wait(lock, [&] { return self->closed || !self->queue.empty(); });
      --self->idle;
      if (self->queue.empty()) break;  // closed and nothing left
      std::function<void()> job = std::move(self->queue.front());
      self->queue.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // its captures go before the lock is taken again
      lock.lock();
    }
    --self->threads;
  }
};

bool StartDetached(std::function<void()> run) {
  try {
    std::thread(std::move(run)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

Workers::Workers(std::size_t limit, StartThread startThread)
    : state_(std::make_shared<State>(limit, startThread ? std::move(startThread) : StartDetached)) {}

Workers::~Workers() {
  std::lock_guard lock(state_->mu);
  state_->closed = true;
  state_->ready.notify_all();
}

bool Workers::Post(std::function<void()> job) {
  State& s = *state_;
  std::unique_lock lock(s.mu);
  s.queue.push_back(std::move(job));
  // A queued job is picked up by an idle thread, or a new one while under the limit.
  if (s.idle > s.queue.size() - 1 || s.threads >= s.limit) {
    s.ready.notify_one();
    return true;
  }
  if (s.startThread([self = state_] { State::Loop(self); })) {
    ++s.threads;
    return true;
  }
  if (s.threads > 0) return true;  // the running threads will come to it
  // Not a single thread.
  std::function<void()> mine = std::move(s.queue.back());
  s.queue.pop_back();
  lock.unlock();
  return false;  // `mine` goes here, outside the lock
}

std::size_t Workers::Threads() const {
  std::lock_guard lock(state_->mu);
  return state_->threads;
}

}  // namespace korvane::concurrency

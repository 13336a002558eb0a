/*
 * Runs a callback on one thread that sleeps on a condition variable until the next due time or
 * until Stop sets the flag.
 */
#include "internal/daemon/periodic_task.hpp"

namespace probex::daemon {

PeriodicTask::PeriodicTask(std::chrono::steady_clock::duration period, std::function<void()> run)
    : period_(period), run_(std::move(run)), thread_([this] { Loop(); }) {}

PeriodicTask::~PeriodicTask() { Stop(); }

void PeriodicTask::Stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    cv_.notify_all();
  }
  // A callback that calls Stop is on this very thread, and joining itself would fail; the loop
  // then ends after that callback returns.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void PeriodicTask::Loop() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point next = Clock::now() + period_;
  std::unique_lock lock(mu_);
  for (;;) {
    if (cv_.wait_until(lock, next, [&] { return stopped_; })) return;
    // Unlocked during the run so that Stop can set the flag meanwhile.
    lock.unlock();
    run_();
    lock.lock();
    next += period_;
    // One missed tick is held (the next run starts at once); the others are dropped.
    Clock::time_point now = Clock::now();
    // With a period of 10, a run from 10 to 35 leaves next at 20; it moves to 35, and later runs
    // count from there.
    if (next < now) next = now;
  }
}

}  // namespace probex::daemon

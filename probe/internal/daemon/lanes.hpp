#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "concurrency/workers.hpp"

namespace probex::daemon {

/// Work in named lanes: a lane runs its jobs one at a time, in the order they came, and lanes
/// run side by side on a bounded set of threads. A lane whose job hangs holds up only itself;
/// once every thread is held, further lanes wait for one to come free, and a lane goes back in
/// line after each job, so waiting lanes take turns with busy ones.
class Lanes {
 public:
  /// What a job that will not run is told: why.
  using Drop = std::function<void(const std::string& why)>;

  /// `running`: lanes served at once, on threads from `startThread` (the default: std::thread).
  explicit Lanes(std::size_t running, korvane::concurrency::Workers::StartThread startThread = nullptr);
  Lanes(const Lanes&) = delete;
  Lanes& operator=(const Lanes&) = delete;

  /// Queues `job` in `lane`. When no thread can serve the lane, its queued jobs are dropped with
  /// "无法启动任务线程" instead of running on the caller.
  void Post(const std::string& lane, std::function<void()> job, Drop drop = nullptr);
  /// Drops the jobs queued in `lane` (not the one running), in their order.
  void DropQueued(const std::string& lane, const std::string& why);
  /// Drops, in every lane, the jobs queued behind another one (a lane still waiting for a thread
  /// keeps its next job).
  void DropQueuedBehind(const std::string& why);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace probex::daemon

#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace korvane::concurrency {

/// Starts `run` on a detached thread of its own; false when no thread can be started.
bool StartDetached(std::function<void()> run);

/// A bounded set of worker threads over one unbounded queue: work beyond the bound waits its
/// turn and is never dropped. Threads start as work arrives, up to the bound, and are detached:
/// work still queued or running when the owner goes keeps its state alive and finishes.
class Workers {
 public:
  /// How a worker thread is started, as StartDetached (the default) does; tests pass one that
  /// refuses.
  using StartThread = std::function<bool(std::function<void()> run)>;

  explicit Workers(std::size_t limit, StartThread startThread = nullptr);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  /// Queues `job`; false, with the job dropped, when not a single thread runs or can be started.
  /// (Running it on the caller instead would let a hanging job block the caller.)
  [[nodiscard]] bool Post(std::function<void()> job);

  /// Threads started so far (never more than the limit).
  std::size_t Threads() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace korvane::concurrency

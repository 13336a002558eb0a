#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "concurrency/workers.hpp"

namespace probex::daemon {

/// Work in named lanes: a lane runs its jobs one at a time, in the order they came, and lanes
/// run side by side on a bounded set of threads. A lane whose job hangs holds up only itself;
/// once every thread is held, further lanes wait for one to come free.
class Lanes {
 public:
  /// `running`: lanes served at once.
  explicit Lanes(std::size_t running);
  Lanes(const Lanes&) = delete;
  Lanes& operator=(const Lanes&) = delete;

  void Post(const std::string& lane, std::function<void()> job);

 private:
  struct State;
  std::shared_ptr<State> state_;
  korvane::concurrency::Workers workers_;
};

}  // namespace probex::daemon

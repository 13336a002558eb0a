#include "internal/daemon/lanes.hpp"

#include <deque>
#include <map>
#include <mutex>

namespace probex::daemon {

struct Lanes::State {
  std::mutex mu;
  /// Lanes with work, each served by one thread at a time; a lane is here from its first job
  /// until its queue runs empty. Guarded by mu.
  std::map<std::string, std::deque<std::function<void()>>> queues;

  static void Drain(const std::shared_ptr<State>& self, const std::string& lane) {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(self->mu);
        auto it = self->queues.find(lane);
        if (it->second.empty()) {
          self->queues.erase(it);
          return;
        }
        job = std::move(it->second.front());
        it->second.pop_front();
      }
      job();
    }
  }
};

Lanes::Lanes(std::size_t running) : state_(std::make_shared<State>()), workers_(running) {}

void Lanes::Post(const std::string& lane, std::function<void()> job) {
  {
    std::lock_guard lock(state_->mu);
    auto [it, idle] = state_->queues.try_emplace(lane);
    it->second.push_back(std::move(job));
    if (!idle) return;  // the lane's thread comes to it
  }
  workers_.Post([state = state_, lane] { State::Drain(state, lane); });
}

}  // namespace probex::daemon

#include "internal/daemon/lanes.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace probex::daemon {

struct Lanes::State {
  struct Job {
    std::function<void()> run;
    Drop drop;
  };
  State(std::size_t threads, korvane::concurrency::Workers::StartThread start) : workers(threads, std::move(start)) {}

  /// One job of the lane per turn; then the lane goes back in line behind the lanes waiting.
  static void Serve(const std::shared_ptr<State>& self, const std::string& lane);

  korvane::concurrency::Workers workers;
  std::mutex mu;
  /// Lanes with work, each served by one thread at a time; a lane is here from its first job
  /// until its queue runs empty. Guarded by mu.
  std::map<std::string, std::deque<Job>> queues;
  std::set<std::string> running;  // lanes whose job runs now; guarded by mu

  /// Takes the queued jobs of `lane` out (all lanes when null). With `keepNext`, a lane whose job
  /// does not run yet keeps its next one: only jobs behind another are taken.
  std::vector<Job> Take(const std::string* lane, bool keepNext) {
    std::vector<Job> taken;
    std::lock_guard lock(mu);
    for (auto& [name, queue] : queues) {
      if (lane && name != *lane) continue;
      const std::size_t keep = keepNext && !running.count(name) && !queue.empty() ? 1 : 0;
      for (std::size_t i = keep; i < queue.size(); ++i) taken.push_back(std::move(queue[i]));
      queue.resize(keep);  // an emptied lane's turn in line finds it empty and ends it
    }
    return taken;
  }
};

namespace {

void DropAll(std::vector<Lanes::State::Job> jobs, const std::string& why) {
  for (auto& job : jobs) {
    if (job.drop) job.drop(why);
  }
}

}  // namespace

Lanes::Lanes(std::size_t running, korvane::concurrency::Workers::StartThread startThread)
    : state_(std::make_shared<State>(running, std::move(startThread))) {}

void Lanes::Post(const std::string& lane, std::function<void()> job, Drop drop) {
  {
    std::lock_guard lock(state_->mu);
    auto [it, idle] = state_->queues.try_emplace(lane);
    it->second.push_back({std::move(job), std::move(drop)});
    if (!idle) return;  // the lane is in line already
  }
  State::Serve(state_, lane);
}

void Lanes::State::Serve(const std::shared_ptr<State>& self, const std::string& lane) {
  bool posted = self->workers.Post([state = self, lane] {
    std::function<void()> run;
    {
      std::lock_guard lock(state->mu);
      auto it = state->queues.find(lane);
      if (it->second.empty()) {
        state->queues.erase(it);
        return;
      }
      run = std::move(it->second.front().run);
      it->second.pop_front();
      state->running.insert(lane);
    }
    run();
    run = nullptr;  // its captures go before the lane's next turn
    {
      std::lock_guard lock(state->mu);
      state->running.erase(lane);
    }
    Serve(state, lane);
  });
  if (posted) return;
  std::vector<Job> jobs;
  {
    std::lock_guard lock(self->mu);
    auto it = self->queues.find(lane);
    for (auto& job : it->second) jobs.push_back(std::move(job));
    self->queues.erase(it);
  }
  DropAll(std::move(jobs), "无法启动任务线程");
}

void Lanes::DropQueued(const std::string& lane, const std::string& why) { DropAll(state_->Take(&lane, false), why); }

void Lanes::DropQueuedBehind(const std::string& why) { DropAll(state_->Take(nullptr, true), why); }

}  // namespace probex::daemon

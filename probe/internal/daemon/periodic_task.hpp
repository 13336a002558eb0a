#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace probex::daemon {

/// Runs a function every period on its own thread, the first run one period after the start,
/// until stopped. Runs never overlap: a run that overruns its period is followed at once by the
/// next one, and further missed periods are skipped. Stop (or destruction) waits for a run in
/// progress to end.
class PeriodicTask {
 public:
  PeriodicTask(std::chrono::steady_clock::duration period, std::function<void()> run);
  ~PeriodicTask();
  PeriodicTask(const PeriodicTask&) = delete;
  PeriodicTask& operator=(const PeriodicTask&) = delete;

  void Stop();

 private:
  void Loop();

  const std::chrono::steady_clock::duration period_;
  const std::function<void()> run_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;  // guarded by mu_
  std::thread thread_;
};

}  // namespace probex::daemon

#include "os/process_groups.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <ctime>

namespace korvane::os {
namespace {

/// Process groups of the runs under way, for KillRunningGroups. Fixed slots of plain atomics,
/// so a signal handler may walk them; a run that finds no free slot still ends at its deadline.
constexpr int kGroupSlots = 1024;
std::atomic<pid_t> runningGroups[kGroupSlots];
std::atomic<bool> stopping{false};
/// Runs between their spawn and their registration: a shutdown waits for them.
std::atomic<int> spawning{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

void KillRegistered() {
  for (auto& slot : runningGroups) {
    if (pid_t pgid = slot.load(); pgid > 0) ::kill(-pgid, SIGKILL);
  }
}

/// Termination signals held off on this thread while a child is started and registered, so the
/// handler never runs in between here.
class TerminationBlocked {
 public:
  TerminationBlocked() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~TerminationBlocked() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  TerminationBlocked(const TerminationBlocked&) = delete;
  TerminationBlocked& operator=(const TerminationBlocked&) = delete;

 private:
  sigset_t old_;
};

int RegisterGroup(pid_t pgid) {
  for (int i = 0; i < kGroupSlots; ++i) {
    pid_t empty = 0;
    if (runningGroups[i].compare_exchange_strong(empty, pgid)) return i;
  }
  return -1;
}

void OnTerminationSignal(int sig) {
  KillRunningGroups();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

void KillRunningGroups() {
  stopping.store(true);
  KillRegistered();
  // A child started on another thread just now is registered a moment later (and killed by its
  // own run, which sees `stopping`); wait a little for that, then look again.
  for (int i = 0; i < 100 && spawning.load() > 0; ++i) {
    struct timespec ms {
      0, 1'000'000
    };
    ::nanosleep(&ms, nullptr);
  }
  KillRegistered();
}

void KillRunningGroupsOnTermination() {
  struct sigaction sa {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT}) ::sigaction(sig, &sa, nullptr);
}

bool ShuttingDown() { return stopping.load(); }

int RegisteredGroup::Spawn(const std::function<int(pid_t*)>& spawn, pid_t* pid) {
  TerminationBlocked blocked;
  ++spawning;
  int rc = spawn(pid);
  if (rc == 0) slot_ = RegisterGroup(*pid);
  // A shutdown that began while this child started may not have seen its slot.
  if (rc == 0 && stopping.load()) ::kill(-*pid, SIGKILL);
  --spawning;
  return rc;
}

void RegisteredGroup::Unregister() {
  if (slot_ >= 0) runningGroups[slot_].store(0);
  slot_ = -1;
}

}  // namespace korvane::os

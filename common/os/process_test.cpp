#include "os/process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "fork_child.hpp"
#include "os/child.hpp"
#include "os/process_groups.hpp"

namespace korvane::os {
namespace {

using namespace std::chrono_literals;

Result Sh(const std::string& script, Options opts = {}) {
  opts.argv = {"/bin/sh", "-c", script};
  return Run(opts);
}

TEST(ProcessTest, CollectsOutputAndStatus) {
  Result r = Sh("printf 'a\\nb'; echo oops >&2; exit 3", {.captureStderr = true});
  ASSERT_TRUE(r.Started()) << r.startError;
  EXPECT_EQ("a\nb", r.out);
  EXPECT_EQ("oops\n", r.err);
  EXPECT_EQ(3, r.exitStatus);
  EXPECT_FALSE(r.Succeeded());
}

TEST(ProcessTest, ChattyStderrNeverBlocksWhenDiscarded) {
  // Far more than a pipe holds; discarded standard error must not stall the child.
  Result r = Sh(
      "i=0; while [ $i -lt 2000 ]; do echo 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' >&2; "
      "i=$((i+1)); done; echo done",
      {.timeout = 20s});
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ("done\n", r.out);
  EXPECT_EQ("", r.err);
}

TEST(ProcessTest, StdinIsNullOrTheGivenBytes) {
  EXPECT_EQ("0\n", Sh("wc -c").out);
  Result r = Sh("cat", {.input = std::string("token-line\n")});
  EXPECT_EQ("token-line\n", r.out);
}

TEST(ProcessTest, DeadlineKillsTheWholeGroupAndReaps) {
  auto start = std::chrono::steady_clock::now();
  // The grandchild keeps the pipe open; only killing the group ends the wait.
  Result r = Sh("sleep 30 & echo started; wait", {.timeout = 200ms});
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(SIGKILL, r.signal);
  EXPECT_EQ("started\n", r.out);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(ProcessTest, StartFailureAndEnvironment) {
  Result missing = os::Run({.argv = {"/nonexistent/tool", "-l"}});
  EXPECT_FALSE(missing.Started());
  EXPECT_NE(std::string::npos, missing.startError.find("/nonexistent/tool"));

  setenv("PROBEX_TEST_DROPPED", "1", 1);
  Result env = Sh("echo \"$PROBEX_TEST_SET|$PROBEX_TEST_DROPPED\"; pwd",
                  {.env = {{"PROBEX_TEST_SET", "yes"}, {"PROBEX_TEST_DROPPED", std::nullopt}}, .workDir = "/tmp"});
  EXPECT_EQ("yes|\n/tmp\n", env.out);
}

/// Filters `syscallNumber` in the calling thread and the threads and children it starts later:
/// it fails with ENOSYS, as on an older kernel (`listener` null), or waits until the
/// supervisor that reads `*listener` lets it go on.
bool FilterSyscall(int syscallNumber, int* listener) {
  const unsigned action = listener ? SECCOMP_RET_USER_NOTIF : SECCOMP_RET_ERRNO | ENOSYS;
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(syscallNumber), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, action),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  const long rc = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, listener ? SECCOMP_FILTER_FLAG_NEW_LISTENER : 0,
                            &program);
  if (listener) *listener = static_cast<int>(rc);
  return rc >= 0;
}

// Not even a descriptor this process holds without close-on-exec reaches the child, also where
// the kernel has no close_range (before 5.11, or a seccomp filter refusing it).
TEST(ProcessTest, PipesDoNotLeakIntoChildren) {
  for (const bool withCloseRange : {true, false}) {
    for (const bool dieWithParent : {false, true}) {
      std::string error;
      std::optional<Child> copy = testing_support::ForkChild(
          [&] {
            if (!withCloseRange && !FilterSyscall(SYS_close_range, nullptr)) return 2;
            if (::open("/dev/null", O_RDONLY) < 0) return 3;  // leaky
            Result r = os::Run({.argv = {"ls", "/proc/self/fd"},
                                .input = std::string("x"),
                                .captureStderr = true,
                                .dieWithParent = dieWithParent});
            if (!r.Succeeded()) return 4;
            // 0, 1, 2 and the folder ls itself opened.
            return std::count(r.out.begin(), r.out.end(), '\n') == 3 + 1 ? 0 : 5;
          },
          &error);
      ASSERT_TRUE(copy) << error;
      const int status = copy->Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "close_range " << withCloseRange << " dying with parent " << dieWithParent << " status " << status;
    }
  }
}

int gHandledSignals = -1;  // a pipe the test's handler writes to
void RecordSignal(int sig) {
  [[maybe_unused]] auto n = ::write(gHandledSignals, "h", 1);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// A termination signal that reaches a dying-with-parent child between its fork and its exec
// ends it the default way: this process's handler (which would kill the other runs' groups)
// never runs in the child. The child is held in that window by a filter on its chdir.
TEST(ProcessTest, ASignalBeforeTheExecNeverRunsOurHandlerInTheChild) {
  std::string error;
  std::optional<Child> copy = testing_support::ForkChild(
      [] {
        int handled[2];
        if (::pipe2(handled, O_CLOEXEC | O_NONBLOCK) != 0) return 2;
        gHandledSignals = handled[1];
        ::signal(SIGTERM, RecordSignal);
        int listener = -1;
        if (!FilterSyscall(SYS_chdir, &listener)) return 3;
        std::thread supervisor([listener] {
          seccomp_notif request{};
          if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) return;
          ::kill(static_cast<pid_t>(request.pid), SIGTERM);
          seccomp_notif_resp response{};
          response.id = request.id;
          response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
          ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
        });
        Result r = Sh("echo ran", {.workDir = "/", .dieWithParent = true});
        supervisor.join();
        char byte;
        const bool handlerRan = ::read(handled[0], &byte, 1) == 1;
        return !handlerRan && r.out.empty() && (r.signal == SIGTERM || !r.Started()) ? 0 : 1;
      },
      &error);
  ASSERT_TRUE(copy) << error;
  const int status = copy->Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ProcessTest, ADyingWithParentRunFindsItsProgramOnThePath) {
  Result found = os::Run({.argv = {"sh", "-c", "echo found"}, .dieWithParent = true});
  EXPECT_EQ("found\n", found.out);
  Result missing = os::Run({.argv = {"korvane-no-such-tool"}, .dieWithParent = true});
  EXPECT_EQ("korvane-no-such-tool: No such file or directory", missing.startError);
}

TEST(ProcessTest, OutputPastTheLimitKillsTheGroup) {
  // A tool printing without end, and one whose chatter is on standard error.
  for (const char* script : {"yes 'Key: v'", "yes 'Key: v' >&2"}) {
    Result r = Sh(script, {.captureStderr = true, .timeout = 60s, .outputLimit = 1 << 20});
    EXPECT_TRUE(r.overflowed) << script;
    EXPECT_FALSE(r.timedOut) << script;
    EXPECT_FALSE(r.Succeeded()) << script;
    EXPECT_EQ(SIGKILL, r.signal) << script;
    EXPECT_LE(r.out.size() + r.err.size(), size_t{1} << 20) << script;
  }
  Result within = Sh("head -c 1000 /dev/zero", {.outputLimit = 1000});
  EXPECT_TRUE(within.Succeeded());
  EXPECT_EQ(1000u, within.out.size());
}

/// True once `pid` has ended: gone, or a zombie its new parent has yet to reap.
bool Ended(pid_t pid) {
  std::string text;
  try {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    text.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return true;  // gone while it was read
  }
  size_t paren = text.rfind(')');
  return paren == std::string::npos || text.compare(paren + 1, 3, " Z ") == 0;
}

TEST(ProcessTest, AGrandchildHoldingTheOutputNeitherStallsNorOutlivesTheRun) {
  // The child ends at once; its background sleeper keeps the pipe open for a minute.
  Result r = Sh("sleep 60 & echo $!; echo done", {.timeout = 60s});
  EXPECT_TRUE(r.Succeeded());
  EXPECT_FALSE(r.timedOut);
  std::string pidText = r.out.substr(0, r.out.find('\n'));
  EXPECT_EQ(pidText + "\ndone\n", r.out);
  // The sleeper was in the run's group and was killed with it (its parent, init, reaps it).
  pid_t sleeper = std::stoi(pidText);
  // A process descriptor turns readable when the process ends; none can be had once it is gone.
  if (int fd = static_cast<int>(::syscall(SYS_pidfd_open, sleeper, 0)); fd >= 0) {
    pollfd ended{fd, POLLIN, 0};
    ::poll(&ended, 1, 30000);  // the bound only guards against a hang
    ::close(fd);
  }
  EXPECT_TRUE(Ended(sleeper));
}

TEST(ProcessTest, ARunDyingWithItsParentEndsWhenTheParentIsKilled) {
  const std::string pidFile = std::filesystem::temp_directory_path() / ("korvane-orphan-" + std::to_string(::getpid()));
  std::filesystem::remove(pidFile);
  std::string error;
  std::optional<Child> parent = testing_support::ForkChild(
      [&pidFile] {
        Result r = Sh("echo $$ > " + pidFile + ".part && mv " + pidFile + ".part " + pidFile + "; exec sleep 60",
                      {.dieWithParent = true});
        return r.Succeeded() ? 0 : 1;
      },
      &error);
  ASSERT_TRUE(parent) << error;
  pid_t tool = 0;
  for (int i = 0; i < 3000 && tool == 0; ++i) {
    std::ifstream in(pidFile);
    if (!(in >> tool)) std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(tool, 0);
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, tool, 0));
  parent->Kill(SIGKILL);  // no handler, no clean-up: only the kernel can end the tool now
  parent->Wait();
  if (fd >= 0) {
    pollfd ended{fd, POLLIN, 0};
    ::poll(&ended, 1, 30000);  // the bound only guards against a hang
    ::close(fd);
  }
  EXPECT_TRUE(Ended(tool));
  ::kill(tool, SIGKILL);  // a failed run leaves nothing behind either
  std::filesystem::remove(pidFile);
}

TEST(ProcessTest, KillRunningGroupsEndsRunsAndRefusesNewOnes) {
  // A second process, so that the refusal after the kill stays there.
  std::string error;
  std::optional<Child> second = testing_support::ForkChild(
      [] {
        // The run tells the killer through a named pipe that it is under way.
        const std::string started = std::filesystem::temp_directory_path() /
                                    ("korvane-started-" + std::to_string(::getpid()));
        ::mkfifo(started.c_str(), 0600);
        std::thread killer([&started] {
          std::ifstream(started).get();
          KillRunningGroups();
        });
        Result hung = Sh("sleep 60 & echo > " + started + "; sleep 60", {.timeout = 60s});
        killer.join();
        ::unlink(started.c_str());
        Result later = Sh("true");
        return hung.signal == SIGKILL && !hung.timedOut && !later.Started() ? 0 : 1;
      },
      &error);
  ASSERT_TRUE(second) << error;
  const int status = second->Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ProcessTest, InheritOnlyPassesTheNamedVariables) {
  setenv("PROBEX_TEST_KEPT_A", "a", 1);
  setenv("PROBEX_TEST_SECRET", "s", 1);
  Result r = Sh(
      "echo \"$PROBEX_TEST_KEPT_A|$PROBEX_TEST_SECRET|$PROBEX_TEST_SET\"",
      {.env = {{"PROBEX_TEST_SET", "yes"}}, .inheritOnly = std::vector<std::string>{"PATH", "PROBEX_TEST_KEPT_*"}});
  EXPECT_EQ("a||yes\n", r.out);
}

}  // namespace
}  // namespace korvane::os

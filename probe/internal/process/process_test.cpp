#include "internal/process/process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

namespace probex::process {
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
  Result r = Sh("i=0; while [ $i -lt 2000 ]; do echo 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' >&2; "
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
  Result missing = probex::process::Run({.argv = {"/nonexistent/tool", "-l"}});
  EXPECT_FALSE(missing.Started());
  EXPECT_NE(std::string::npos, missing.startError.find("/nonexistent/tool"));

  setenv("PROBEX_TEST_DROPPED", "1", 1);
  Result env = Sh("echo \"$PROBEX_TEST_SET|$PROBEX_TEST_DROPPED\"; pwd",
                  {.env = {{"PROBEX_TEST_SET", "yes"}, {"PROBEX_TEST_DROPPED", std::nullopt}}, .workDir = "/tmp"});
  EXPECT_EQ("yes|\n/tmp\n", env.out);
}

TEST(ProcessTest, PipesDoNotLeakIntoChildren) {
  // Not even a descriptor this process holds without close-on-exec reaches the child.
  int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 0);
  Result r = probex::process::Run({.argv = {"/bin/ls", "/proc/self/fd"}, .input = std::string("x"), .captureStderr = true});
  ASSERT_TRUE(r.Succeeded()) << r.err;
  ::close(leaky);
  // 0, 1, 2 and the folder ls itself opened.
  EXPECT_EQ(3 + 1, std::count(r.out.begin(), r.out.end(), '\n')) << r.out;
}

// The long-lived child: talks through its two pipes, its standard error goes nowhere, and a write
// to a child that has ended fails instead of ending this process.
TEST(ChildTest, TalksThroughPipesAndSurvivesAnEndedChild) {
  std::string error;
  std::optional<Child> child =
      Child::Start({{"/bin/sh", "-c", "echo noise >&2; read line; echo \"got $line\"; exec cat >/dev/null"}, {}}, &error);
  ASSERT_TRUE(child) << error;
  ASSERT_TRUE(child->WriteAll("hello\n"));
  std::string out;
  char buf[64];
  while (out.find('\n') == std::string::npos) {
    ssize_t got = ::read(child->stdoutFd(), buf, sizeof buf);
    ASSERT_GT(got, 0);
    out.append(buf, static_cast<size_t>(got));
  }
  EXPECT_EQ(out, "got hello\n");
  EXPECT_FALSE(child->TryWait());
  child->CloseStdin();
  EXPECT_EQ(DescribeWaitStatus(child->Wait()), "exit status: 0");

  std::optional<Child> ended = Child::Start({{"/bin/true"}, {}}, &error);
  ASSERT_TRUE(ended) << error;
  ended->Wait();
  EXPECT_FALSE(ended->WriteAll(std::string(1 << 16, 'x')));
  EXPECT_EQ(errno, EPIPE);

  EXPECT_FALSE(Child::Start({{"/nonexistent/program"}, {}}, &error));
  EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
}  // namespace probex::process

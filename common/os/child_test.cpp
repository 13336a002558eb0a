#include "os/child.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace korvane::os {
namespace {

// The long-lived child: talks through its two pipes, its standard error goes nowhere, and a write
// to a child that has ended fails instead of ending this process.
TEST(ChildTest, TalksThroughPipesAndSurvivesAnEndedChild) {
  std::string error;
  std::optional<Child> child = Child::Start(
      {{"/bin/sh", "-c", "echo noise >&2; read line; echo \"got $line\"; exec cat >/dev/null"}, {}}, &error);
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

// An owner that lets go of a child still running must not leave a zombie once the child ends.
TEST(ChildTest, AChildThatEndsAfterItsOwnerLetGoIsReaped) {
  std::string error;
  std::optional<Child> child = Child::Start({.argv = {"cat"}}, &error);
  ASSERT_TRUE(child) << error;
  const pid_t pid = child->pid();
  ASSERT_FALSE(child->TryWait());
  child.reset();  // closes cat's input, so it ends a moment later
  WaitForAbandonedChildren();
  errno = 0;
  EXPECT_EQ(-1, ::waitpid(pid, nullptr, WNOHANG));  // no longer ours to wait for: reaped
  EXPECT_EQ(ECHILD, errno);
}

// The standard error file and a deadline on the wait: what the test fixtures build on.
TEST(ChildTest, StandardErrorToAFileAndWaitWithADeadline) {
  const std::string errPath = std::filesystem::temp_directory_path() / ("child-err-" + std::to_string(::getpid()));
  std::string error;
  std::optional<Child> child = Child::Start(
      {.argv = {"/bin/sh", "-c", "echo to-err >&2; echo ready; exec cat"}, .stderrPath = errPath}, &error);
  ASSERT_TRUE(child) << error;
  char ready[6];
  ASSERT_EQ(6, ::read(child->stdoutFd(), ready, sizeof ready));  // standard error is written by then
  EXPECT_EQ(std::nullopt, child->WaitFor(std::chrono::milliseconds(0)));
  child->Kill(SIGKILL);
  std::optional<int> status = child->WaitFor(std::chrono::hours(1));
  ASSERT_TRUE(status);
  EXPECT_EQ("signal: 9 (SIGKILL)", DescribeWaitStatus(*status));
  child->Kill(SIGKILL);  // reaped: nothing to signal, and no other process hit
  std::ifstream err(errPath);
  std::string line;
  std::getline(err, line);
  EXPECT_EQ("to-err", line);
  std::filesystem::remove(errPath);
}

}  // namespace
}  // namespace korvane::os

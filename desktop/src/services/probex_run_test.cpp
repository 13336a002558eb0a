// One-shot runs of the real probe tool: a run given up on leaves no device tool behind, and a
// run printing without end is cut at the output limit.
#include "services/probex_run.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>

#include "fake_devices.hpp"

namespace korvane::services {
namespace {

using namespace std::chrono_literals;

TEST(ProbexRunTest, ATimedOutRunLeavesNoDeviceToolBehind) {
  fake_idevice::FakeDevices world;
  world.Activate();
  // Named for this process too: the check looks at every process of the machine.
  const std::string phone = "hung-phone-one-shot-" + std::to_string(::getpid());
  world.Attach(phone);
  world.Write(phone, "ideviceinfo.hang");
  auto run = RunProbexOnce(PROBEX_BINARY, {.args = {"info", phone, "--timeout", "60s"}, .timeout = 1500ms});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind(), AppError::Kind::Timeout) << run.error().Display();
  EXPECT_TRUE(world.WaitRuns("ideviceinfo -u " + phone, 1, 1s));
  EXPECT_TRUE(fake_idevice::WaitNoProcessWith(phone, 20s));
}

TEST(ProbexRunTest, OutputPastTheLimitFailsTheRun) {
  auto run = RunProbexOnce("/usr/bin/yes", {.args = {"line"}, .timeout = 60s, .outputLimit = 1 << 20});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().Display(), "命令执行失败: 执行 /usr/bin/yes 的输出超过 1048576 字节，已终止");
}

}  // namespace
}  // namespace korvane::services

#include "shell/single_instance.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

namespace korvane::shell {
namespace {

namespace fs = std::filesystem;
using Outcome = InstanceClaim::Outcome;

class SingleInstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("korvane-instance-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    folder_ = (root_ / "data" / "com.korvane.stock-assistant").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  std::string folder_;
};

// The running copy answers once a later start waits on its socket; the later start ends.
TEST_F(SingleInstanceTest, ASecondStartHandsOverToTheFirst) {
  fs::create_directories(folder_);
  fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  InstanceClaim first = ClaimInstance(folder_);
  ASSERT_EQ(first.outcome, Outcome::First) << first.error;
  ASSERT_TRUE(first.requests.valid());
  struct stat st {};
  ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::atomic<int> presented = 0;
  for (int start = 0; start < 2; ++start) {
    std::future<InstanceClaim> second = std::async(std::launch::async, [&] { return ClaimInstance(folder_); });
    pollfd waiting{first.requests.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 60'000), 1);  // the bound only guards against a hang
    AnswerLaterStarts(first.requests.get(), [&] { ++presented; });
    const InstanceClaim got = second.get();
    EXPECT_EQ(got.outcome, Outcome::HandedOver) << got.error;
    EXPECT_FALSE(got.lock.valid());
    EXPECT_EQ(presented, start + 1);
  }
}

// Once the running copy is gone, the next start is the first again, over what it left behind;
// so is a start that was waiting when it ended.
TEST_F(SingleInstanceTest, TheLockGoesWithTheCopyThatHeldIt) {
  std::optional<InstanceClaim> first = ClaimInstance(folder_);
  ASSERT_EQ(first->outcome, Outcome::First);
  std::future<InstanceClaim> waiting = std::async(std::launch::async, [&] { return ClaimInstance(folder_); });
  pollfd asked{first->requests.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&asked, 1, 60'000), 1);
  first.reset();  // ends without answering
  InstanceClaim next = waiting.get();
  EXPECT_EQ(next.outcome, Outcome::First) << next.error;
  EXPECT_TRUE(next.requests.valid());
}

TEST_F(SingleInstanceTest, ARunningCopyThatNeverAnswersIsReported) {
  InstanceClaim first = ClaimInstance(folder_);
  ASSERT_EQ(first.outcome, Outcome::First);
  InstanceClaim second = ClaimInstance(folder_, 200);
  EXPECT_EQ(second.outcome, Outcome::Unanswered);
  EXPECT_EQ(second.error, "it did not answer");
}

}  // namespace
}  // namespace korvane::shell

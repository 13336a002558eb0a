/*
 * Checks saving, loading, expiry and clearing of the login file on a real file system. The code
 * under test keeps nothing in memory, so the tests steer it through HOME, the bytes of the file
 * and the `now` argument, which replaces the clock where exact times matter. Files come either
 * from SaveAuth or, for contents it would not produce, straight from the fixture's Write. HOME
 * belongs to the whole process, so the fixture puts it back after each test.
 */
#include "services/storage.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "fork_child.hpp"
#include "os/child.hpp"
#include "test_folder.hpp"

namespace korvane::storage {
namespace {

namespace fs = std::filesystem;

// Points HOME at a fresh temporary folder for the test.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = testing_support::NewTestFolder("korvane-home");
    const char* old = std::getenv("HOME");
    oldHome_ = old ? old : "";
    ::setenv("HOME", home_.c_str(), 1);
  }
  // Owner rights are given back first so that remove_all can enter the folder. The error_code
  // forms matter because some tests never create the folder, and a throw here would hide their
  // result.
  void TearDown() override {
    ::setenv("HOME", oldHome_.c_str(), 1);
    std::error_code ec;
    fs::permissions(home_ / ".veltrane", fs::perms::owner_all, ec);
    fs::remove_all(home_, ec);
  }
  // Spelled out instead of taken from GetTokenFile, so a changed location fails the tests, and
  // asking for the path does not create the folder.
  fs::path File() const { return home_ / ".veltrane" / "auth_token.json"; }
  std::string Read() const {
    std::ifstream in(File(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Goes round SaveAuth: no temporary file, no rename and no owner-only rights, just the given
  // bytes replacing the old ones.
  void Write(const std::string& text) const {
    fs::create_directories(File().parent_path());
    std::ofstream(File(), std::ios::binary) << text;
  }

  fs::path home_;
  std::string oldHome_;
};

TEST_F(StorageTest, SaveWritesExactBytesOwnerOnly) {
  // VerifyData takes expire_time, nick_name, token in that order, while the file follows the order
  // of AuthStorage's table. The quote is escaped, the Chinese text stays as it is, and no line
  // break ends the file.
  ASSERT_TRUE(SaveAuth({7200, "店员\"A", "tok"}, 1700000000));
  EXPECT_EQ(Read(),
            "{\n  \"token\": \"tok\",\n  \"nick_name\": \"店员\\\"A\",\n  \"expire_time\": 7200,\n  \"login_time\": "
            "1700000000\n}");
  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  // The file's 0600 comes from mkstemp and survives the rename; the folder's 0700 comes from the
  // mkdir in GetTokenFile.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(File().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Replacing keeps owner-only rights and leaves no temporary file behind.
  ASSERT_TRUE(SaveAuth({60, "b", "t2"}, 5));
  EXPECT_NE(Read().find("\"t2\""), std::string::npos);
  // One entry means the rename used up the temporary file, which is made in this same folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(File().parent_path()), fs::directory_iterator()), 1);
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StorageTest, ExpiryEdges) {
  ASSERT_TRUE(SaveAuth({100, "n", "t"}, 1000));
  // 1099 - 1000 = 99, the last whole second below the lifetime of 100. At 1100 the difference is
  // 100, which is no longer below it.
  auto valid = LoadAuth(1099);
  ASSERT_TRUE(valid);
  EXPECT_EQ(valid.value().token, "t");
  EXPECT_EQ(valid.value().expire_time, 100);
  // The clock set back: still valid while the negative difference is below expire_time.
  EXPECT_TRUE(LoadAuth(10));

  // Exactly expire_time later the login has run out and the file goes.
  auto gone = LoadAuth(1100);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Display(), "配置错误: 登录已过期，请重新登录");
  EXPECT_FALSE(fs::exists(File()));
  // The expired load deleted the file, so the same call now reports a missing login instead of an
  // expired one.
  EXPECT_EQ(LoadAuth(1100).error().Display(), "配置错误: 未找到登录信息");

  // With a lifetime of 0 the test is 0 < 0, so the login has run out at the moment it is saved.
  ASSERT_TRUE(SaveAuth({0, "n", "t"}, 1000));
  EXPECT_FALSE(LoadAuth(1000));
  // The difference wraps instead of overflowing.
  Write(R"({"token":"t","nick_name":"n","expire_time":10,"login_time":-9223372036854775808})");
  // The largest value minus the smallest is 2^64 - 1 in unsigned arithmetic, which reads as -1
  // when signed. As -1 < 10, the login counts as valid.
  EXPECT_TRUE(LoadAuth(9223372036854775807));
}

// LoadAuth deletes the file only when a readable record has expired. Read and parse errors return
// earlier and leave it alone.
TEST_F(StorageTest, UnreadableFilesStayInPlace) {
  Write("");
  EXPECT_EQ(LoadAuth(0).error().Display(), "JSON 解析错误: EOF while parsing a value at line 1 column 0");
  Write("{\n  \"token\": \"t\",\n  \"nick_name\": \"n\",\n  \"expire_time\": 5\n}");
  EXPECT_EQ(LoadAuth(0).error().Display(), "JSON 解析错误: missing field `login_time` at line 5 column 1");
  Write(R"({"token":"t","token":"u"})");
  // Column 20 is the closing quote of the second "token" key, so a repeated key is refused before
  // its value is read.
  EXPECT_EQ(LoadAuth(0).error().Display(), "JSON 解析错误: duplicate field `token` at line 1 column 20");
  Write(R"(["t","n",5])");
  EXPECT_EQ(LoadAuth(0).error().Display(),
            "JSON 解析错误: invalid length 3, expected struct AuthStorage with 4 elements at line 1 column 11");
  // The byte 0xff never occurs in UTF-8. The check before the parser catches it, hence an Io error
  // and not a JSON one.
  Write("\xff");
  EXPECT_EQ(LoadAuth(0).error().kind(), AppError::Kind::Io);
  EXPECT_TRUE(fs::exists(File()));

  // The array form and extra keys load.
  Write(R"(["t","n",5,0])");
  EXPECT_TRUE(LoadAuth(1));
  Write(R"({"x":[1],"login_time":0,"expire_time":5,"nick_name":"n","token":"t"} )");
  EXPECT_TRUE(LoadAuth(1));
}

TEST_F(StorageTest, ClearAndMissingFolder) {
  EXPECT_EQ(LoadAuth().error().Display(), "配置错误: 未找到登录信息");
  // Even a load that finds nothing creates the folder, because GetTokenFile does so on the way to
  // the path.
  EXPECT_TRUE(fs::is_directory(home_ / ".veltrane"));
  EXPECT_TRUE(ClearAuth());
  ASSERT_TRUE(SaveAuth({100, "n", "t"}));
  EXPECT_TRUE(ClearAuth());
  EXPECT_FALSE(fs::exists(File()));
  EXPECT_TRUE(ClearAuth());
}

TEST_F(StorageTest, FolderThatCannotBeMade) {
  // No one can make folders under /proc, root included.
  ::setenv("HOME", "/proc/no-such-home", 1);
  Status saved = SaveAuth({1, "n", "t"});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().kind(), AppError::Kind::Io);

  // The failure named is the one that stopped the parents, not the missing folder after it.
  ::setenv("HOME", "/sys/korvane-no-such-home/inner", 1);
  // create_directories fails on the parents first. Going on to mkdir would report a missing folder
  // and hide the refusal.
  Status refused = SaveAuth({1, "n", "t"});
  ASSERT_FALSE(refused.ok());
  const std::string text = refused.error().Display();
  EXPECT_TRUE(text.find("Operation not permitted") != std::string::npos ||
              text.find("Permission denied") != std::string::npos)
      << text;
}

// Only a regular file of sane size is read; anything else is an unreadable file, at once.
TEST_F(StorageTest, OddLoginFilesAreUnreadable) {
  // Saving first creates the folder in which each case then places its own entry.
  ASSERT_TRUE(SaveAuth({100, "n", "t"}));
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* reason;
  };
  // Opening a FIFO without a writer can block, /dev/zero never ends, and 2 MiB is over the size
  // limit. Each must come back as an error.
  const Case cases[] = {
      {"symlink to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "Invalid argument"},
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(0, ::mkfifo(p.c_str(), 0600)); }, "Invalid argument"},
      {"2 MiB file", [](const fs::path& p) { std::ofstream(p) << std::string(2 << 20, ' '); }, "File too large"},
  };
  for (const Case& c : cases) {
    // Removes the entry itself, so for the symlink /dev/zero is left untouched.
    fs::remove(File());
    c.make(File());
    auto loaded = LoadAuth(0);
    ASSERT_FALSE(loaded) << c.what;
    EXPECT_EQ(loaded.error().kind(), AppError::Kind::Io) << c.what;
    EXPECT_NE(loaded.error().Display().find(c.reason), std::string::npos) << c.what << ": " << loaded.error().Display();
    EXPECT_TRUE(fs::exists(fs::symlink_status(File()))) << c.what;
  }
}

TEST_F(StorageTest, NoHome) {
  // Neither HOME nor the account database names a home: run as a user that has no entry.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to take a user id without an account";
  // Looks for a user id without an account, because an entry in the account database could supply
  // a home even with HOME empty.
  uid_t nobody = 40000;
  while (::getpwuid(nobody) != nullptr) ++nobody;
  std::string error;
  // Giving up root cannot be undone, so it happens in a child process, which reports its result
  // through the exit status.
  std::optional<os::Child> child = testing_support::ForkChild(
      [nobody] {
        ::setenv("HOME", "", 1);
        // The group has to change first, since after setuid the process has no right to do it.
        // Status 2 tells this failed setup from a wrong answer, which is 1.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) return 2;
        auto file = GetTokenFile();
        return !file && file.error().Display() == "配置错误: 无法获取用户目录" ? 0 : 1;
      },
      &error);
  ASSERT_TRUE(child) << error;
  const int status = child->Wait();
  // A child killed by a signal has no exit status to read, so this is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace korvane::storage

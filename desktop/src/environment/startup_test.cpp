/*
 * Tests the start-up environment phase and the .env loader with real files and the real process
 * environment. The fixture builds a temporary folder tree, clears the keys in use and points the
 * search at folders inside that tree. The tests then check variables, messages and return values.
 * The environment belongs to the whole process, so a value left by one test would reach the next.
 */
#include "environment/startup.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <korvane/build_settings.hpp>

#include "environment/env_file.hpp"
#include "test_folder.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Cleared before and after each test. A key loaded by a test file has to be listed here: the
// loader keeps values that already exist, so a leftover K1 would win over the K1 in the next file.
const char* const kKeys[] = {
    "API_ENV", "API_PROD_BASE_URL", "API_DEV_BASE_URL", "API_TIMEOUT", "K1", "K2", "K3", "K4", "K5", "K6", "K7",
    "FROM"};

// A private folder tree and a clean environment for each test.
class EnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing_support::NewTestFolder("korvane-env");
    // Three levels deep, so that `../.env` and `../../.env` seen from `work` are a/b/.env and
    // a/.env, still inside root_.
    fs::create_directories(root_ / "a" / "b" / "work");
    fs::create_directories(root_ / "config" / "korvane-stock-assistant");
    for (const char* key : kKeys) ::unsetenv(key);
  }
  void TearDown() override {
    for (const char* key : kKeys) ::unsetenv(key);
    fs::remove_all(root_);
  }
  // Parent folders must exist already. The temporary stream closes at the end of its statement,
  // before a loader opens the file; binary mode keeps bytes such as \r\n as given. Writing the
  // same name again replaces the content.
  fs::path Write(const fs::path& rel, const std::string& content) {
    std::ofstream(root_ / rel, std::ios::binary) << content;
    return root_ / rel;
  }
  EnvSearch Search() { return {(root_ / "a" / "b" / "work").string(), (root_ / "config").string()}; }
  // `<unset>` keeps a missing variable apart from one set to the empty string, as `K4=` does.
  static std::string Get(const char* key) {
    const char* v = std::getenv(key);
    return v == nullptr ? "<unset>" : v;
  }

  fs::path root_;
};

// After whitespace and outside quotes, `#` starts a comment: K1 loses its tail, while K5 keeps
// `a#b`. For K3 the file holds a backslash and an `n`, which the loader turns into a real line
// break.
TEST_F(EnvTest, LoaderReadsTheUsualForms) {
  fs::path file = Write("x.env",
                        "# comment\n"
                        "\n"
                        "K1=plain value   # trailing comment\n"
                        "export K2 = 'single # kept'\n"
                        "K3=\"double\\nline \\\"q\\\"\"\n"
                        "K4=\r\n"
                        "K5=a#b\n");
  ASSERT_TRUE(LoadEnvFile(file.string()).ok());
  EXPECT_EQ(Get("K1"), "plain value");
  EXPECT_EQ(Get("K2"), "single # kept");
  EXPECT_EQ(Get("K3"), "double\nline \"q\"");
  EXPECT_EQ(Get("K4"), "");
  EXPECT_EQ(Get("K5"), "a#b");
}

TEST_F(EnvTest, LoaderNeverOverridesAndStopsAtTheFirstBadLineKeepingWhatItSet) {
  ::setenv("K2", "from process", 1);
  fs::path file = Write("x.env", "K1=one\nK2=two\nthis line is bad\nK3=three\n");
  Status st = LoadEnvFile(file.string());
  ASSERT_FALSE(st.ok());
  // The index is a position within the bad line, counted from 0, not a line number: after `this `
  // comes position 5, the `l` where `=` was needed.
  EXPECT_EQ(EnvFileErrorText(st.error()), "Error parsing line: 'this line is bad', error at line index: 5");
  EXPECT_EQ(Get("K1"), "one");
  EXPECT_EQ(Get("K2"), "from process");
  EXPECT_EQ(Get("K3"), "<unset>");

  // Bytes that are not UTF-8 end the load as a read failure.
  file = Write("y.env", "K4=four\nK5=caf\xE9\nK6=six\n");
  // 0xE9 would start a three-byte UTF-8 sequence, but a line break follows. K4 has taken effect by
  // then; the bad line and the rest have not.
  st = LoadEnvFile(file.string());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(EnvFileErrorText(st.error()), "stream did not contain valid UTF-8");
  EXPECT_EQ(Get("K4"), "four");
  EXPECT_EQ(Get("K5"), "<unset>");
  EXPECT_EQ(Get("K6"), "<unset>");
}

TEST_F(EnvTest, LoaderRejectsUnclosedQuotes) {
  // In order: an open double quote, an open single quote, text after a closing quote, an empty
  // key.
  for (const char* line : {"K1=\"open\n", "K1='open\n", "K1=\"a\" junk\n", "=v\n"}) {
    fs::path file = Write("x.env", line);
    EXPECT_FALSE(LoadEnvFile(file.string()).ok()) << line;
  }
}

TEST_F(EnvTest, FirstLoadableWorkingFolderFileWinsAndNoDefaultsAreSet) {
  Write("a/b/work/.env", "K1=near\n");
  Write("a/b/.env", "K1=up\nK2=up\n");
  Write("config/korvane-stock-assistant/.env", "K3=user\n");
  std::ostringstream out, err;
  EXPECT_TRUE(LoadEnvironment(Search(), out, err));
  EXPECT_EQ(out.str(), "✅ 开发环境：已加载环境配置文件: \"" + (root_ / "a/b/work/.env").string() + "\"\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(Get("K1"), "near");
  // K2 stands only in the parent folder's file, so its absence shows that the search stopped at
  // the first file that loaded.
  EXPECT_EQ(Get("K2"), "<unset>");
  EXPECT_EQ(Get("K3"), "<unset>");
  EXPECT_EQ(Get("API_TIMEOUT"), "<unset>");
  EXPECT_EQ(Get("API_ENV"), "<unset>");
}

TEST_F(EnvTest, AFileThatFailsIsReportedAndTheNextCandidateLoads) {
  Write("a/b/work/.env", "K1=first\nbroken\n");
  Write("a/.env", "FROM=grandparent\n");
  std::ostringstream out, err;
  EXPECT_TRUE(LoadEnvironment(Search(), out, err));
  // `broken` ends after 6 characters without a `=`, hence index 6. The absent a/b/.env is passed
  // over without a warning.
  EXPECT_EQ(err.str(), "⚠️  警告: .env 文件存在但加载失败: \"" + (root_ / "a/b/work/.env").string() +
                           "\", 错误: Error parsing line: 'broken', error at line index: 6\n");
  EXPECT_EQ(out.str(), "✅ 开发环境：已加载环境配置文件: \"" + (root_ / "a/.env").string() + "\"\n");
  EXPECT_EQ(Get("K1"), "first");  // set before the bad line
  EXPECT_EQ(Get("FROM"), "grandparent");
}

TEST_F(EnvTest, UserFileLoadsWhenNoWorkingFolderFileDoes) {
  fs::path user = Write("config/korvane-stock-assistant/.env", "FROM=user\n");
  std::ostringstream out, err;
  EXPECT_TRUE(LoadEnvironment(Search(), out, err));
  EXPECT_EQ(out.str(), "✅ 生产环境：已加载用户配置文件: \"" + user.string() + "\"\n");
  EXPECT_EQ(Get("FROM"), "user");
  EXPECT_EQ(Get("API_ENV"), "<unset>");
}

TEST_F(EnvTest, DefaultsFillOnlyWhatIsUnsetWhenNoFileLoads) {
  fs::path user = Write("config/korvane-stock-assistant/.env", "oops\n");
  ::setenv("API_TIMEOUT", "25", 1);
  std::ostringstream out, err;
  // The only file present fails, so the defaults apply, but API_TIMEOUT keeps the 25 set
  // beforehand instead of the default 10.
  EXPECT_FALSE(LoadEnvironment(Search(), out, err));
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "⚠️  警告: 用户配置文件存在但加载失败: \"" + user.string() +
                           "\", 错误: Error parsing line: 'oops', error at line index: 4\n");
  EXPECT_EQ(Get("API_ENV"), "prod");
  EXPECT_EQ(Get("API_PROD_BASE_URL"), build::kApiProdOrigin);
  EXPECT_EQ(Get("API_DEV_BASE_URL"), build::kApiDevOrigin);
  EXPECT_EQ(Get("API_TIMEOUT"), "25");
}

TEST_F(EnvTest, UserConfigFolderComesFromXdgOrTheHomeFolder) {
  // These two variables are not in kKeys, so TearDown does not touch them. The destructor puts
  // them back even when an ASSERT leaves the test early; the members must read them before the
  // first setenv below.
  struct Restore {
    std::optional<std::string> home = Saved("HOME"), xdg = Saved("XDG_CONFIG_HOME");
    static std::optional<std::string> Saved(const char* key) {
      const char* v = std::getenv(key);
      return v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void Put(const char* key, const std::optional<std::string>& v) {
      v ? ::setenv(key, v->c_str(), 1) : ::unsetenv(key);
    }
    ~Restore() {
      Put("HOME", home);
      Put("XDG_CONFIG_HOME", xdg);
    }
  } restore;
  ::setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
  EXPECT_EQ(EnvSearch::System().userConfigDir, "/x/cfg");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  ::setenv("HOME", "/h", 1);
  EXPECT_EQ(EnvSearch::System().userConfigDir, "/h/.config");
  // Without HOME the account database still names the home folder.
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_TRUE(pw != nullptr && pw->pw_dir[0] != '\0');
  EXPECT_EQ(EnvSearch::System().userConfigDir, std::string(pw->pw_dir) + "/.config");
}

TEST_F(EnvTest, NoFileAnywhereGivesTheFourDefaults) {
  std::ostringstream out, err;
  // With nullopt there is no user file to try, only the working-folder candidates.
  EXPECT_FALSE(LoadEnvironment({(root_ / "a/b/work").string(), std::nullopt}, out, err));
  EXPECT_EQ(out.str() + err.str(), "");
  EXPECT_EQ(Get("API_ENV"), "prod");
  EXPECT_EQ(Get("API_TIMEOUT"), "10");
  EXPECT_EQ(std::string(build::kApiProdOrigin).size(), 26u);
  EXPECT_EQ(std::string(build::kApiDevOrigin).size(), 26u);
}

}  // namespace
}  // namespace korvane

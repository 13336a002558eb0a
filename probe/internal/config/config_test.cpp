/*
 * Exercises the settings file through real files in a temporary home folder: defaults, exact bytes
 * and permissions, merging of file and memory, malformed or odd files, token precedence and
 * concurrent writers. Each test gets its own home, and every Config from Make() points at it but
 * starts with empty memory, so a second one stands in for a new process that shares only the file.
 * Tests write the file directly to play another program's change.
 */
#include "internal/config/config.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include <korvane/build_settings.hpp>

#include "fork_child.hpp"
#include "os/child.hpp"

namespace probex::config {
namespace {

namespace fs = std::filesystem;

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/probex-config-XXXXXX";
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a string literal.
    home_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(home_); }

  // The home path is captured by value, so the Config does not depend on the fixture's string.
  Config Make() {
    return Config([home = home_] { return std::optional<std::string>(home); });
  }
  std::string FilePath() const { return home_ + "/.probex/probex.json"; }
  std::string ReadFile() const {
    std::ifstream in(FilePath(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void WriteFile(const std::string& content) const {
    fs::create_directories(home_ + "/.probex");
    std::ofstream(FilePath(), std::ios::binary) << content;
  }
  mode_t FileMode() const {
    struct stat st {};
    stat(FilePath().c_str(), &st);
    return st.st_mode & 0777;
  }

  std::string home_;
};

TEST_F(ConfigTest, NoFileGivesDefaultsAndCreatesOnlyTheFolder) {
  Config cfg = Make();
  // This first read already creates the folder while resolving the path; the missing file then
  // counts as a successful load with an empty token.
  EXPECT_EQ("", cfg.GetDefaultToken());
  EXPECT_EQ(korvane::build::kApiProdOrigin, cfg.GetAPIHost());
  EXPECT_EQ(std::string(korvane::build::kApiProdOrigin) + "/xw/api/qz/desktop/QuerySku", cfg.GetAPIEndpoint());
  EXPECT_TRUE(fs::is_directory(home_ + "/.probex"));
  EXPECT_FALSE(fs::exists(FilePath()));
  EXPECT_EQ(FilePath(), cfg.GetConfigPath());
}

TEST_F(ConfigTest, SettersWriteExactBytesOwnerOnly) {
  Config cfg = Make();
  ASSERT_EQ(nullptr, cfg.SetDefaultToken("  tok<&>en  "));
  EXPECT_EQ("{\n  \"default_token\": \"  tok\\u003c\\u0026\\u003een  \",\n  \"api_host\": \"\"\n}", ReadFile());
  EXPECT_EQ(0600u, FileMode());
  ASSERT_EQ(nullptr, cfg.SetAPIHost("http://127.0.0.1:8080/"));
  EXPECT_EQ(
      "{\n  \"default_token\": \"  tok\\u003c\\u0026\\u003een  \",\n  \"api_host\": \"http://127.0.0.1:8080/\"\n}",
      ReadFile());
  // Host and path are joined as they are, so a host ending in a slash gives a double slash.
  EXPECT_EQ("http://127.0.0.1:8080//xw/api/qz/desktop/QuerySku", cfg.GetAPIEndpoint());
  EXPECT_EQ("  tok<&>en  ", Make().GetDefaultToken());
}

TEST_F(ConfigTest, ExistingWideFileBecomesOwnerOnly) {
  WriteFile(R"({"default_token":"old","api_host":""})");
  chmod(FilePath().c_str(), 0644);
  Config cfg = Make();
  ASSERT_EQ(nullptr, cfg.Load());
  // The host does not change, but the setter still writes: a new 0600 file is renamed over the old
  // one, which is how the 0644 mode disappears.
  ASSERT_EQ(nullptr, cfg.SetAPIHost(""));
  EXPECT_EQ(0600u, FileMode());
  EXPECT_EQ("old", cfg.GetDefaultToken());
  EXPECT_EQ(korvane::build::kApiProdOrigin, cfg.GetAPIHost());
  // No temporary files are left beside it; the writers' lock file stays.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(home_ + "/.probex")) names.insert(e.path().filename().string());
  EXPECT_EQ((std::set<std::string>{"probex.json", "probex.json.lock"}), names);
}

TEST_F(ConfigTest, PartialFileKeepsValuesInMemory) {
  Config cfg = Make();
  ASSERT_EQ(nullptr, cfg.SetDefaultToken("secret"));
  // The token is missing here and "extra" is unknown: loading touches just the two known keys and
  // ignores the rest.
  WriteFile(R"({"api_host":"https://h.example","extra":1})");
  EXPECT_EQ("secret", cfg.GetDefaultToken());  // absent key keeps the value in memory
  EXPECT_EQ("https://h.example", cfg.GetAPIHost());
  EXPECT_EQ("", Make().GetDefaultToken());  // a new process has nothing in memory

  fs::remove(FilePath());
  EXPECT_EQ("", cfg.GetDefaultToken());              // a deleted file empties the token ...
  EXPECT_EQ("https://h.example", cfg.GetAPIHost());  // ... and keeps the host
}

TEST_F(ConfigTest, MalformedFileIsReportedAndKeptUntilOverwritten) {
  // One case for each way to be rejected: not JSON, JSON that is not an object, and a known key
  // with a value that is not a string.
  for (const char* bad : {"{not json", "[1]", R"({"default_token": 5})"}) {
    WriteFile(bad);
    Config cfg = Make();
    auto err = cfg.Load();
    ASSERT_NE(nullptr, err) << bad;
    // rfind with position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(0u, err->Text().rfind("解析配置文件失败: ", 0)) << err->Text();
    EXPECT_EQ(bad, ReadFile());
    // The getter ignores the load error and returns what is in memory, which is still empty in
    // this new Config.
    EXPECT_EQ("", cfg.GetDefaultToken());
  }
}

TEST_F(ConfigTest, NoHomeOrNoFolderFallsBackToWorkingFolder) {
  // With no home folder known, the path falls back before any folder is touched.
  EXPECT_EQ("probex.json", Config([] { return std::optional<std::string>(); }).GetConfigPath());
  // A folder that cannot be created, even by root.
  EXPECT_EQ("probex.json", Config([] { return std::optional<std::string>("/proc/no-such-home"); }).GetConfigPath());
}

TEST_F(ConfigTest, ResolveTokenPrefersFlagThenEnvironmentThenFile) {
  Config cfg = Make();
  ASSERT_EQ(nullptr, cfg.SetDefaultToken("from-file"));
  // A variable inherited from the shell running the tests would otherwise win over the file.
  unsetenv("PROBEX_TOKEN");
  EXPECT_EQ("from-flag", ResolveToken("from-flag", cfg));
  EXPECT_EQ("from-file", ResolveToken("", cfg));
  setenv("PROBEX_TOKEN", "from-env", 1);
  EXPECT_EQ("from-env", ResolveToken("", cfg));
  EXPECT_EQ("from-flag", ResolveToken("from-flag", cfg));
  // A variable that is set but empty counts as absent, so the file's token is used again.
  setenv("PROBEX_TOKEN", "", 1);
  EXPECT_EQ("from-file", ResolveToken("", cfg));
  unsetenv("PROBEX_TOKEN");
}

// A second writer's change made between our read and our write survives: each setter reads
// the file afresh under the lock file.
TEST_F(ConfigTest, SettersInTwoProcessesAtOnceLoseNoUpdate) {
  // Repeated because a lost update depends on how the two processes happen to interleave.
  for (int round = 0; round < 40; ++round) {
    WriteFile(R"({"default_token": "", "api_host": ""})");
    std::vector<korvane::os::Child> writers;
    // Both children are started before either is waited for, so that their updates can overlap.
    for (int which = 0; which < 2; ++which) {
      std::string error;
      std::optional<korvane::os::Child> child = korvane::testing_support::ForkChild(
          [&] {
            // Each child changes a different key and starts with empty memory. Without the fresh
            // read under the lock, the later writer would put its own empty value over the other's
            // change.
            Config cfg = Make();
            errors::ErrorPtr err = which == 0 ? cfg.SetDefaultToken("t" + std::to_string(round))
                                              : cfg.SetAPIHost("h" + std::to_string(round));
            return err ? 1 : 0;
          },
          &error);
      ASSERT_TRUE(child) << error;
      writers.push_back(std::move(*child));
    }
    for (korvane::os::Child& writer : writers) {
      // The raw wait status is checked for a normal exit first, since a child killed by a signal
      // has no exit code.
      const int status = writer.Wait();
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Config cfg = Make();
    ASSERT_EQ(nullptr, cfg.Load());
    // In round 7 the file must hold both "t7" and "h7". The in-memory getters are used because
    // GetAPIHost() would replace an empty host with the default and blur a lost update.
    ASSERT_EQ("t" + std::to_string(round), cfg.DefaultToken()) << "round " << round;
    ASSERT_EQ("h" + std::to_string(round), cfg.APIHost()) << "round " << round;
  }
}

// Only a regular file of sane size is read; anything else is an unreadable file, at once.
TEST_F(ConfigTest, OddFilesAreUnreadableNotHangsOrAborts) {
  // The makers below create only the last path element, so the folder has to exist first.
  fs::create_directories(home_ + "/.probex");
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    std::string reason;
  };
  // The reasons are the system's texts for EINVAL and EFBIG. The large file is well-formed JSON
  // with 2 << 20 = 2097152 filler bytes, so its size alone gets it refused.
  const Case cases[] = {
      {"symlink to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, "Invalid argument"},
      {"FIFO", [](const std::string& p) { ASSERT_EQ(0, ::mkfifo(p.c_str(), 0600)); }, "Invalid argument"},
      {"folder", [](const std::string& p) { fs::create_directory(p); }, "Invalid argument"},
      {"2 MiB file",
       [](const std::string& p) { std::ofstream(p) << R"({"default_token":")" << std::string(2 << 20, 'x') << "\"}"; },
       "File too large"},
  };
  for (const Case& c : cases) {
    // remove_all copes with each kind left by the previous case, a folder included, and removes a
    // symlink itself rather than its target.
    fs::remove_all(FilePath());
    c.make(FilePath());
    Config cfg = Make();
    errors::ErrorPtr err = cfg.Load();
    ASSERT_NE(nullptr, err) << c.what;
    EXPECT_EQ("读取配置文件失败: open " + FilePath() + ": " + c.reason, err->Text()) << c.what;
    EXPECT_EQ("", cfg.GetDefaultToken()) << c.what;
  }
  fs::remove_all(FilePath());
}

}  // namespace
}  // namespace probex::config

// Runs the real probex built by this project, with a private HOME.
#include "services/probex_settings.hpp"
#include "services/probex_locator.hpp"
#include "test_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <korvane/build_settings.hpp>
#include <nlohmann/json.hpp>

namespace korvane::services {
namespace {

namespace fs = std::filesystem;

// Fixture for tests that start the real tool. The tool keeps its settings under HOME, so a new
// folder per test means no stored host or token at the start, and no test touches the settings of
// the person running it.
class ProbexSettingsTest : public ::testing::Test {
 protected:
  // API_ENV and PROBEX_PATH are cleared because values inherited from the calling shell would
  // otherwise choose the host or the program in the locator test.
  void SetUp() override {
    home_ = testing_support::NewTestFolder("korvane-probex");
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("API_ENV");
    ::unsetenv("PROBEX_PATH");
  }
  void TearDown() override { fs::remove_all(home_); }

  // Parses with exceptions turned off, so a missing or broken file gives a discarded value instead
  // of a throw. Indexing that value by key does throw, so call this after a successful save.
  nlohmann::json Stored() {
    std::ifstream in(home_ / ".probex" / "probex.json");
    std::ostringstream ss;
    ss << in.rdbuf();
    return nlohmann::json::parse(ss.str(), nullptr, false);
  }

  std::string StoredHost() {
    std::ifstream in(home_ / ".probex" / "probex.json");
    std::ostringstream ss;
    ss << in.rdbuf();
    nlohmann::json j = nlohmann::json::parse(ss.str(), nullptr, false);
    return j.is_object() && j.contains("api_host") ? j["api_host"].get<std::string>() : "<none>";
  }

  fs::path home_;
};

TEST_F(ProbexSettingsTest, SetsTheHostInTheToolsFile) {
  ASSERT_TRUE(SetProbexApiHost("https://h.example", PROBEX_BINARY).ok());
  EXPECT_EQ(StoredHost(), "https://h.example");
  ASSERT_TRUE(SetProbexApiHost("", PROBEX_BINARY).ok());
  EXPECT_EQ(StoredHost(), "");
}

// Outside values never become flags, and the token never shows on a command line.
TEST_F(ProbexSettingsTest, ValuesThatLookLikeFlagsAreStoredAsGiven) {
  // The token begins with a dash and holds a blank, yet travels on standard input as one line.
  // SetProbexToken adds a line break after it, which must not show up in the stored value.
  ASSERT_TRUE(SetProbexApiHost("http://h.example:8080/-x", PROBEX_BINARY).ok());
  ASSERT_TRUE(SetProbexToken("-tok en-", PROBEX_BINARY).ok());
  EXPECT_EQ(Stored()["default_token"], "-tok en-");
  EXPECT_EQ(StoredHost(), "http://h.example:8080/-x");
}

// What the tool could not use is refused before it runs, and the stored values stay.
TEST_F(ProbexSettingsTest, ValuesTheToolCannotUseAreRefused) {
  // Both values are stored first, so a refused call that wrote anyway would be seen in the last
  // two checks of the refusals.
  ASSERT_TRUE(SetProbexApiHost("https://kept.example", PROBEX_BINARY).ok());
  ASSERT_TRUE(SetProbexToken("kept", PROBEX_BINARY).ok());
  // Each host fails ParseHttpOrigin: no scheme, a wrong scheme, no host name, or a blank or line
  // break inside. The whole message is compared, so an error from the tool's own output would not
  // pass.
  for (const char* host : {"--help", "h.example", "ftp://h.example", "https://", "https://h .example",
                           "https://h.example\nx", "javascript:alert(1)"}) {
    Status st = SetProbexApiHost(host, PROBEX_BINARY);
    ASSERT_FALSE(st.ok()) << host;
    EXPECT_EQ(st.error().Display(), std::string("命令执行失败: 设置 api-host 失败: 不是 http(s) 地址: ") + host);
  }
  // A carriage return counts as a line break too, and its place does not matter: at the end, in
  // the middle or alone.
  for (const char* token : {"first\nsecond", "tok\r", "\n"}) {
    Status st = SetProbexToken(token, PROBEX_BINARY);
    ASSERT_FALSE(st.ok()) << token;
    EXPECT_EQ(st.error().Display(), "命令执行失败: 设置 token 失败: token 不能含有换行符");
  }
  EXPECT_EQ(Stored()["default_token"], "kept");
  EXPECT_EQ(StoredHost(), "https://kept.example");
  // The check only accepts or refuses. Capitals in the scheme, the IPv6 brackets and the final
  // slash are stored unchanged.
  ASSERT_TRUE(SetProbexApiHost("HTTP://[::1]:9/", PROBEX_BINARY).ok());
  EXPECT_EQ(StoredHost(), "HTTP://[::1]:9/");
}

TEST_F(ProbexSettingsTest, FailuresCarryTheirCause) {
  // The path appears once in the message because RunProbexOnce cuts the launcher's own "<program>:
  // " from the reason before adding its wording.
  Status missing = SetProbexApiHost("http://h", "/nonexistent/probex");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Display(), "命令执行失败: 执行 /nonexistent/probex 失败: No such file or directory");

  // A home the tool cannot write to: its standard error comes back.
  ::setenv("HOME", "/dev/null", 1);
  // /dev/null is not a folder, so nothing can be created beneath it, even by root. The tool starts
  // and exits with a failure, which takes the RunConfig branch that appends standard error to the
  // prefix.
  Status failed = SetProbexApiHost("http://h", PROBEX_BINARY);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().Display().starts_with("命令执行失败: 设置 api-host 失败: Error: 设置API Host失败: "))
      << failed.error().Display();
  Status token = SetProbexToken("t", PROBEX_BINARY);
  ASSERT_FALSE(token.ok());
  EXPECT_TRUE(token.error().Display().starts_with("命令执行失败: 设置 token 失败: Error: 设置默认token失败: "))
      << token.error().Display();
}

TEST_F(ProbexSettingsTest, AHungToolIsStoppedAtTheTimeLimit) {
  fs::path script = home_ / "hang";
  // The temporary stream closes at the end of this statement, so the script is flushed and no
  // longer open for writing when it is started.
  std::ofstream(script) << "#!/bin/sh\nsleep 30\n";
  fs::permissions(script, fs::perms::owner_all);
  auto start = std::chrono::steady_clock::now();
  Status st = SetProbexApiHost("http://h", script.string(), std::chrono::milliseconds(200));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind(), AppError::Kind::Timeout);
  // SecondsText turns 200 ms into "0" + "." + "200" and drops the trailing zeros, giving "0.2".
  EXPECT_EQ(st.error().Display(), "操作超时: 执行 " + script.string() + " 超过 0.2 秒未结束，已终止");
  // The bound lies below the script's 30 seconds, so passing proves the run was cut short, and
  // lies well above the limit plus the two-second grace before the kill.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(ProbexSettingsTest, ApiEnvChoosesTheBuiltInHost) {
  const std::string prod = build::kApiProdOrigin, dev = build::kApiDevOrigin;
  EXPECT_EQ(ProbexApiHostFor(std::nullopt), prod);
  EXPECT_EQ(ProbexApiHostFor("prod"), prod);
  // The comparison with "prod" is exact: capitals select development, and so does a variable that
  // is set but empty.
  for (const char* v : {"PROD", "dev", ""}) EXPECT_EQ(ProbexApiHostFor(std::string(v)), dev) << v;
}

TEST_F(ProbexSettingsTest, ChosenServersBaseUrlWinsWhenSet) {
  const std::string prod = build::kApiProdOrigin, dev = build::kApiDevOrigin;
  const std::string p = "http://127.0.0.1:8001", d = "http://127.0.0.1:8002";
  struct Case {
    std::optional<std::string> env, prodBase, devBase;
    std::string want;
  };
  // Only the base URL of the chosen environment counts. One that is missing or empty falls back to
  // the built-in host of that same environment, as the last three rows show.
  for (const Case& c : std::vector<Case>{
           {std::nullopt, p, d, p},
           {"prod", p, d, p},
           {"dev", p, d, d},
           {"dev", p, std::nullopt, dev},  // the other environment's URL is never taken
           {"prod", std::nullopt, d, prod},
           {"dev", p, "", dev},
       }) {
    EXPECT_EQ(ProbexApiHostFor(c.env, c.prodBase, c.devBase), c.want) << c.env.value_or("(unset)");
  }
}

TEST_F(ProbexSettingsTest, AutoSetRunsTheToolFoundByTheLocator) {
  ResetProbexPathForTesting();  // the path another test kept is not this one
  ::setenv("PROBEX_PATH", PROBEX_BINARY, 1);
  ::setenv("API_ENV", "dev", 1);
  ::unsetenv("API_DEV_BASE_URL");
  // The one-argument SetProbexApiHost is used here, so the path comes from GetProbexPath. The
  // reset has to come before this call, or a path kept earlier would be run.
  ASSERT_TRUE(AutoSetProbexApiHost().ok());
  EXPECT_EQ(StoredHost(), build::kApiDevOrigin);
  ::setenv("API_DEV_BASE_URL", "http://127.0.0.1:9", 1);
  // The base URL is read again on each call, so it takes effect without another reset. SetUp does
  // not clear this variable, so the test removes it itself.
  ASSERT_TRUE(AutoSetProbexApiHost().ok());
  EXPECT_EQ(StoredHost(), "http://127.0.0.1:9");
  ::unsetenv("API_DEV_BASE_URL");
}

// Needs no fixture, because the function only writes to the stream it is given. The first line
// carries the prefix that Display puts before the error's text.
TEST(ProbexHostWarningTest, AProbeToolThatCannotBeStartedGivesTwoWarningLines) {
  std::ostringstream err;
  WarnProbexHostFailed(AppError::CommandFailed("执行 /x/probex 失败: No such file or directory"), err);
  EXPECT_EQ(err.str(),
            "⚠️  probex 配置失败: 命令执行失败: 执行 /x/probex 失败: No such file or directory\n"
            "   这可能是因为 probex 尚未安装，稍后可通过界面安装\n");
}

}  // namespace
}  // namespace korvane::services

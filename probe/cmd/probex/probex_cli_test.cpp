// Runs the real probex binary with a private HOME and checks texts, exit codes and the file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <korvane/build_settings.hpp>

#include "os/process.hpp"

namespace {

namespace fs = std::filesystem;
using korvane::os::Options;
using korvane::os::Result;

// Taken from the build settings, so the expected host texts follow the configured origin instead
// of repeating it as a literal.
const std::string kProd = korvane::build::kApiProdOrigin;

// Shared by the config group help and the set-token usage text. The root help spells out its own
// list, because there --help and --version are sorted in among these flags.
const std::string kGlobalFlags =
    "      --config string    配置文件路径 (默认 $HOME/.probex.yaml)\n"
    "      --daemon           以守护进程模式运行 (通过 stdin/stdout 接收 JSON 命令)\n"
    "      --device string    指定设备 UDID\n"
    "      --json             以 JSON 格式输出\n"
    "      --no-color         禁用颜色输出\n"
    "  -q, --quiet            静默模式\n"
    "      --timeout string   操作超时时间 (default \"10s\")\n"
    "      --token string     API token (用于SKU查询，优先级高于配置文件中的默认token)\n"
    "  -v, --verbose          详细输出\n"
    "      --watch            监听设备插入/拔出事件并主动推送 (需配合 --daemon 使用)\n";

// Compared byte for byte with standard output, so a change to a command, a flag, a default or the
// column spacing has to be made here too.
const std::string kRootHelp =
    "📱 probex - iOS 设备信息命令行工具\n"
    "\n"
    "probex 是一个用于通过 USB 连接获取苹果 iPhone/iPad 设备硬件与电池信息的工具。\n"
    "\n"
    "✨ 支持的功能：\n"
    "• 自动识别连接的 iOS 设备\n"
    "• 获取设备基本信息（型号、系统版本等）\n"
    "• 获取存储容量和使用情况\n"
    "• 获取电池健康和充电状态\n"
    "• 支持人类可读和 JSON 两种输出格式\n"
    "\n"
    "🚀 快速开始：\n"
    "  probex list                   # 列出所有连接的设备\n"
    "  probex info                   # 显示设备基本信息\n"
    "  probex info --verbose         # 显示详细信息（含存储和电池）\n"
    "  probex storage                # 显示存储使用情况\n"
    "  probex battery                # 显示电池健康状态\n"
    "\n"
    "📋 高级用法：\n"
    "  probex storage --json         # JSON 格式输出\n"
    "  probex battery <UDID>         # 查询指定设备\n"
    "  probex --device 0000... info  # 指定设备查询\n"
    "  probex --timeout 30s list     # 自定义超时时间\n"
    "\n"
    "❓ 需要帮助？\n"
    "  probex --help                 # 显示帮助信息\n"
    "  probex <command> --help       # 显示命令帮助\n"
    "  probex version                # 查看版本信息\n"
    "\n"
    "Usage:\n"
    "  probex [flags]\n"
    "  probex [command]\n"
    "\n"
    "Available Commands:\n"
    "  battery     显示电池信息\n"
    "  config      管理应用配置\n"
    "  doctor      检查依赖和环境\n"
    "  help        Help about any command\n"
    "  info        显示设备信息\n"
    "  list        列出所有连接的设备\n"
    "  storage     显示存储信息\n"
    "  version     显示版本信息\n"
    "\n"
    "Flags:\n"
    "      --config string    配置文件路径 (默认 $HOME/.probex.yaml)\n"
    "      --daemon           以守护进程模式运行 (通过 stdin/stdout 接收 JSON 命令)\n"
    "      --device string    指定设备 UDID\n"
    "  -h, --help             help for probex\n"
    "      --json             以 JSON 格式输出\n"
    "      --no-color         禁用颜色输出\n"
    "  -q, --quiet            静默模式\n"
    "      --timeout string   操作超时时间 (default \"10s\")\n"
    "      --token string     API token (用于SKU查询，优先级高于配置文件中的默认token)\n"
    "  -v, --verbose          详细输出\n"
    "      --version          version for probex\n"
    "      --watch            监听设备插入/拔出事件并主动推送 (需配合 --daemon 使用)\n"
    "\n"
    "Use \"probex [command] --help\" for more information about a command.\n";

// Built from kGlobalFlags, which must stay defined above it: namespace-scope objects in one source
// file are initialised in order of definition.
const std::string kSetTokenUsage =
    "Usage:\n"
    "  probex config set-token <token> [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for set-token\n"
    "\n"
    "Global Flags:\n" +
    kGlobalFlags;

// Each test gets a new fixture object and so a fresh folder, used both as HOME and as working
// folder. Configuration therefore cannot leak between tests, while successive runs inside one test
// do see the same file.
class ProbexCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/probex-cli-XXXXXX";
    home_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(home_); }

  // Runs the binary once, with `input` as its standard input, and returns the exit status with
  // both output streams kept apart. A run is given at most 20 seconds.
  Result Probex(std::vector<std::string> args, std::optional<std::string> input = std::nullopt) {
    // The list is taken by value, so putting the program in front leaves the caller's copy as it
    // was; the case loops still print c.args[0] as the first real argument.
    args.insert(args.begin(), PROBEX_BINARY);
    Options opts{.argv = args,
                 .input = std::move(input),
                 .captureStderr = true,
                 .timeout = std::chrono::seconds(20),
                 .env = {{"HOME", home_}, {"PROBEX_TOKEN", std::nullopt}},
                 .workDir = home_};
    return korvane::os::Run(opts);
  }
  std::string ConfigFile() const { return home_ + "/.probex/probex.json"; }
  // Returns the raw bytes, with no JSON parsing, so layout and escaping are checked as well. A
  // file that cannot be opened reads as an empty string.
  std::string ReadConfig() const {
    std::ifstream in(ConfigFile(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The exact file layout: two-space indent, token before host, no newline at the end. Values are
  // pasted in unescaped, so a caller must pass them in the form JSON stores them.
  std::string FileBytes(const std::string& token, const std::string& host = "") const {
    return "{\n  \"default_token\": \"" + token + "\",\n  \"api_host\": \"" + host + "\"\n}";
  }

  std::string home_;
};

// Without --daemon, --watch alone starts nothing: it gives the same help and status 0 as an empty
// command line.
TEST_F(ProbexCliTest, RootPrintsHelpWithoutDaemon) {
  for (auto args : std::vector<std::vector<std::string>>{{}, {"--watch"}, {"--help"}, {"-h"}, {"help"}}) {
    Result r = Probex(args);
    EXPECT_EQ(0, r.exitStatus);
    EXPECT_EQ(kRootHelp, r.out) << args.size();
    EXPECT_EQ("", r.err);
  }
}

TEST_F(ProbexCliTest, ConfigGroupHelp) {
  Result r = Probex({"config"});
  EXPECT_EQ(0, r.exitStatus);
  EXPECT_EQ(
      "管理应用配置，包括设置默认token、API host等配置项\n"
      "\n"
      "Usage:\n"
      "  probex config [command]\n"
      "\n"
      "Examples:\n"
      "  probex config set-token <token>    # 设置默认token\n"
      "  probex config get-token            # 查看当前默认token\n"
      "  probex config clear-token          # 清除默认token\n"
      "  probex config set-api-host <host>  # 设置API Host\n"
      "  probex config get-api-host         # 查看当前API Host\n"
      "  probex config path                 # 显示配置文件路径\n"
      "\n"
      "Available Commands:\n"
      "  clear-token  清除默认token\n"
      "  get-api-host 查看当前API Host\n"
      "  get-token    查看当前默认token\n"
      "  path         显示配置文件路径\n"
      "  set-api-host 设置API Host\n"
      "  set-token    设置默认token\n"
      "\n"
      "Flags:\n"
      "  -h, --help   help for config\n"
      "\n"
      "Global Flags:\n" +
          kGlobalFlags +
          "\n"
          "Use \"probex config [command] --help\" for more information about a command.\n",
      r.out);
  // The help command and an unknown sub-command of config both lead to this same text. An unknown
  // command at the top level is an error instead, as ParserErrors expects.
  EXPECT_EQ(r.out, Probex({"help", "config"}).out);
  EXPECT_EQ(r.out, Probex({"config", "nosuch"}).out);
}

// Parser errors exit with 1 and leave standard output empty. Note the last case: --version is
// known only to the root, so combining it with a sub-command makes it an unknown flag.
TEST_F(ProbexCliTest, ParserErrors) {
  struct Case {
    std::vector<std::string> args;
    // The start of the expected error output, not necessarily all of it. The set-token cases add a
    // newline to the usage text, so they also require the blank line after it.
    std::string err;
  } cases[] = {
      {{"config", "set-token"}, "Error: accepts 1 arg(s), received 0\n" + kSetTokenUsage + "\n"},
      {{"config", "set-token", "a", "b"}, "Error: accepts 1 arg(s), received 2\n" + kSetTokenUsage + "\n"},
      {{"config", "get-token", "extra"}, "Error: unknown command \"extra\" for \"probex config get-token\"\n"},
      {{"nosuch"}, "Error: unknown command \"nosuch\" for \"probex\"\nRun 'probex --help' for usage.\n"},
      {{"--nosuch", "version"}, "Error: unknown flag: --nosuch\n"},
      {{"version", "-x"}, "Error: unknown shorthand flag: 'x' in -x\n"},
      {{"version", "--timeout"}, "Error: flag needs an argument: --timeout\n"},
      {{"version", "--json=maybe"},
       "Error: invalid argument \"maybe\" for \"--json\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax\n"},
      {{"--version", "config"}, "Error: unknown flag: --version\n"},
  };
  for (const auto& c : cases) {
    Result r = Probex(c.args);
    EXPECT_EQ(1, r.exitStatus) << c.args[0];
    EXPECT_EQ("", r.out) << c.args[0];
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: 0 on a match, npos otherwise.
    EXPECT_EQ(0u, r.err.rfind(c.err, 0)) << r.err;
  }
}

// Follows one token through the file and back to the display. Each set-token replaces the value
// that the following get-token reads, so the order of the runs matters.
TEST_F(ProbexCliTest, TokenRoundTrip) {
  Result set = Probex({"config", "set-token", "0123456789abcdef0123456789abcdef"});
  EXPECT_EQ(0, set.exitStatus);
  EXPECT_EQ("✓ 默认token已设置成功\n配置文件路径: " + ConfigFile() + "\n", set.out);
  EXPECT_EQ(FileBytes("0123456789abcdef0123456789abcdef"), ReadConfig());
  // Zeroed so that a failed stat leaves the mode at 0 and the check below fails, instead of
  // comparing leftover memory.
  struct stat st {};
  stat(ConfigFile().c_str(), &st);
  // The mask drops the file-type bits. The file holds a token, so only its owner may read or write
  // it.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // The lambda is called on the spot, which keeps the folder's own stat buffer out of the test's
  // scope.
  EXPECT_EQ(0755u, [&] {
    struct stat d {};
    stat((home_ + "/.probex").c_str(), &d);
    return d.st_mode & 0777;
  }());

  // Of the 32 characters only the first eight are shown, followed by dots. The eight-character
  // token set next is the boundary: it is printed whole, without dots.
  EXPECT_EQ("默认token: 01234567...\n配置文件路径: " + ConfigFile() + "\n", Probex({"config", "get-token"}).out);
  Probex({"config", "set-token", "12345678"});
  EXPECT_EQ("默认token: 12345678\n配置文件路径: " + ConfigFile() + "\n", Probex({"config", "get-token"}).out);
  // An empty token is accepted and stored as an empty string, which get-token then reports as not
  // set.
  Probex({"config", "set-token", ""});
  EXPECT_EQ(FileBytes(""), ReadConfig());
  EXPECT_EQ("未设置默认token\n\n使用以下命令设置:\n  probex config set-token <token>\n",
            Probex({"config", "get-token"}).out);
}

TEST_F(ProbexCliTest, TokenFromStandardInputOrAfterDoubleDash) {
  // A lone "-" means the token comes from standard input. Only the first line is used and its
  // ending is removed, both the carriage return and the newline, so the "ignored" line never
  // reaches the file.
  EXPECT_EQ(0, Probex({"config", "set-token", "-"}, "secret-from-stdin\r\nignored\n").exitStatus);
  EXPECT_EQ(FileBytes("secret-from-stdin"), ReadConfig());
  // Empty input is a failure, unlike an empty argument. The file must still hold the earlier
  // token, which shows that nothing was written.
  Result empty = Probex({"config", "set-token", "-"}, "");
  EXPECT_EQ(1, empty.exitStatus);
  EXPECT_EQ(FileBytes("secret-from-stdin"), ReadConfig());

  // After "--" a value that begins with a dash is taken as the argument and not parsed as flags.
  EXPECT_EQ(0, Probex({"config", "set-token", "--", "-dash-token"}).exitStatus);
  EXPECT_EQ(FileBytes("-dash-token"), ReadConfig());
  // Flags may stand on either side of the sub-command names.
  EXPECT_EQ(0, Probex({"--verbose", "config", "-q", "set-token", "x<y", "--timeout", "5s"}).exitStatus);
  EXPECT_EQ(FileBytes("x\\u003cy"), ReadConfig());
}

// With no token stored the command returns without a prompt, so the first run needs no input.
// Otherwise it asks, and a refusal is still a normal exit with status 0.
TEST_F(ProbexCliTest, ClearTokenAsksFirst) {
  EXPECT_EQ("未设置默认token，无需清除\n", Probex({"config", "clear-token"}).out);
  const std::string prompt = "确定要清除默认token吗？(y/N): ";
  struct Case {
    std::string answer;
    // True where the answer counts as consent. "Y" and "  y more" do, so case, leading spaces and
    // later words do not matter, but "yes" does not. An empty line and the end of input both count
    // as no.
    bool clears;
  } cases[] = {{"yes\n", false}, {"n\n", false}, {"\n", false}, {"", false}, {"Y\n", true}, {"  y more\n", true}};
  for (const auto& c : cases) {
    // Stored again for every case, since a case that cleared the token would leave the next one
    // nothing to ask about.
    Probex({"config", "set-token", "tok"});
    Result r = Probex({"config", "clear-token"}, c.answer);
    EXPECT_EQ(0, r.exitStatus);
    EXPECT_EQ(prompt + (c.clears ? "✓ 默认token已清除\n" : "操作已取消\n"), r.out) << c.answer;
    EXPECT_EQ(FileBytes(c.clears ? "" : "tok"), ReadConfig()) << c.answer;
  }
}

TEST_F(ProbexCliTest, ApiHostCommands) {
  // No file exists yet, so this shows the defaults: the production origin, and the endpoint built
  // from it.
  Result def = Probex({"config", "get-api-host"});
  EXPECT_EQ("API Host: " + kProd + "\n状态: 使用默认Host\n完整Endpoint: " + kProd +
                "/xw/api/qz/desktop/QuerySku\n配置文件路径: " + ConfigFile() + "\n",
            def.out);

  // The host is kept exactly as typed, and the endpoint is host plus path. The trailing slash
  // therefore stays in the file and gives "9//xw" in the printed endpoint.
  Result set = Probex({"config", "set-api-host", "http://127.0.0.1:9/"});
  EXPECT_EQ(0, set.exitStatus);
  EXPECT_EQ(
      "✓ API Host已设置成功\n新Host: http://127.0.0.1:9/\n完整Endpoint: "
      "http://127.0.0.1:9//xw/api/qz/desktop/QuerySku\n"
      "配置文件路径: " +
          ConfigFile() + "\n",
      set.out);
  EXPECT_EQ(FileBytes("", "http://127.0.0.1:9/"), ReadConfig());
  EXPECT_NE(std::string::npos, Probex({"config", "get-api-host"}).out.find("状态: 使用自定义Host\n"));

  // Naming the production origin explicitly is still reported as the default, so the status
  // depends on the value and not on whether a host was ever set.
  Probex({"config", "set-api-host", kProd});
  EXPECT_NE(std::string::npos, Probex({"config", "get-api-host"}).out.find("状态: 使用默认Host\n"));
  // Stored first, so that the host change after it can show that the token survives.
  Probex({"config", "set-token", "keep"});
  Probex({"config", "set-api-host", ""});
  EXPECT_EQ(FileBytes("keep", ""), ReadConfig());  // the setter writes both keys
}

// Both commands share the text of the failed write and differ only in the prefix. "Not a
// directory" is the system's message for a path that runs through a plain file. The expected text
// ends at "Usage:", so the usage that follows is not compared.
TEST_F(ProbexCliTest, SaveFailuresCarryTheCommandsPrefix) {
  // ".probex" is a file, so nothing can be written below it.
  std::ofstream(home_ + "/.probex") << "not a folder";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"config", "set-token", "t"},
       "Error: 设置默认token失败: 写入配置文件失败: open " + ConfigFile() + ": Not a directory\nUsage:\n"},
      {{"config", "set-api-host", "h"},
       "Error: 设置API Host失败: 写入配置文件失败: open " + ConfigFile() + ": Not a directory\nUsage:\n"},
  };
  for (const auto& c : cases) {
    Result r = Probex(c.args);
    // The second argument labels a failure, because the first is "config" in both cases.
    EXPECT_EQ(1, r.exitStatus) << c.args[1];
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0u, r.err.rfind(c.err, 0)) << r.err;
  }
}

// Asking for the path does not create the file; the status changes only after set-token has
// written it.
TEST_F(ProbexCliTest, PathReportsWhetherTheFileExists) {
  EXPECT_EQ("配置文件路径: " + ConfigFile() + "\n状态: 配置文件不存在（将在首次设置时创建）\n",
            Probex({"config", "path"}).out);
  Probex({"config", "set-token", "t"});
  EXPECT_EQ("配置文件路径: " + ConfigFile() + "\n状态: 配置文件已存在\n", Probex({"config", "path"}).out);
}

// Build time and platform differ between builds, so only the line count and fixed markers are
// checked. The version itself is written out and must match the one built into the binary.
TEST_F(ProbexCliTest, VersionLines) {
  // Counts newline characters, so a last line without one would not be included.
  auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
  Result plain = Probex({"version"});
  EXPECT_EQ(0, plain.exitStatus);
  EXPECT_EQ(4, lines(plain.out));
  EXPECT_EQ(0u, plain.out.rfind("probex v1.2.3\n构建时间: ", 0));
  EXPECT_NE(std::string::npos, plain.out.find("\n平台: linux/"));
  // The verbose flag works on either side of the command and adds two lines. The last list also
  // shows that -q does not silence the output and that an extra argument is accepted.
  for (auto args :
       std::vector<std::vector<std::string>>{{"version", "-v"}, {"-v", "version"}, {"-q", "version", "-v", "x"}}) {
    Result verbose = Probex(args);
    EXPECT_EQ(6, lines(verbose.out));
    EXPECT_NE(std::string::npos, verbose.out.find("\n编译器: "));
    EXPECT_NE(std::string::npos, verbose.out.find("\n处理器数量: "));
  }
  // The root flag prints a single line containing the word "version", unlike the first line of the
  // version command.
  EXPECT_EQ("probex version v1.2.3\n", Probex({"--version"}).out);
}

}  // namespace

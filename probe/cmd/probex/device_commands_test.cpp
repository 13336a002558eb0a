// Runs the real probex against the fake device tools: whole outputs of the device commands and
// of doctor, compared with golden files after masking the times.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "fake_devices.hpp"
#include "fake_platform.hpp"
#include "os/process.hpp"

namespace {

namespace fs = std::filesystem;
using fake_idevice::FakeDevices;
using korvane::os::Options;
using korvane::os::Result;
using namespace std::chrono_literals;

constexpr char kShortHint[] =
    "未找到连接的设备\n"
    "请确保:\n"
    "1. 设备已通过 USB 连接到电脑\n"
    "2. 设备已信任此电脑\n";

// Shared opening of the longer hints of info and list; each appends its own closing part.
constexpr char kTroubleshootingStart[] =
    "❌ 未找到连接的设备\n"
    "\n"
    "🔍 排查步骤:\n"
    "  1. 设备已通过 USB 数据线连接到电脑\n"
    "  2. 设备已解锁并信任此电脑\n"
    "  3. iTunes/访达能够识别设备\n"
    "  4. libimobiledevice 工具已安装\n"
    "\n";

// Two phones whose readings finish in a known order: B's device tool answers later.
constexpr char kA[] = "00008020-000A11112222333E";
constexpr char kB[] = "00008020-000B44445555666E";

// Reads in binary so that bytes compare exactly. A file that cannot be opened gives an empty
// string, not an error.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

/// Times vary from run to run: RFC 3339 texts and the local "date time" of info.
std::string MaskTimes(const std::string& s) {
  // The fraction and either form of zone belong to the match, so a time ending in ".5+08:00" is
  // masked whole and leaves no digits behind.
  static const std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?(Z|[+-]\d\d:\d\d))");
  static const std::regex local(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  // The order of the two passes does not matter: one pattern needs a T between date and time, the
  // other a space, so neither can take the other's text.
  return std::regex_replace(std::regex_replace(s, rfc3339, "<time>"), local, "<local time>");
}

/// Compares with testdata/<name>.txt; PROBEX_UPDATE_GOLDEN=1 rewrites the file instead.
void ExpectGolden(const std::string& name, const std::string& actual) {
  fs::path file = fs::path(PROBEX_TESTDATA) / (name + ".txt");
  // Rewriting returns before any comparison, so a run with the variable set to 1 checks nothing
  // here. Any other value still compares.
  if (const char* update = std::getenv("PROBEX_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(file, std::ios::binary) << actual;
    return;
  }
  // A failed ASSERT leaves only this function. The calling test goes on, so a loop over goldens
  // still tries the remaining ones.
  ASSERT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(Slurp(file), actual) << "golden " << name;
}

// Drives the real program as a child process. SetUp makes the home folder, Probex builds the
// environment and runs, and Ok adds the demand for exit status 0 and an empty standard error. The
// fake phones belong to the fixture, so a test attaches them and sets their delays or failures
// before it runs a command.
class DeviceCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fake_.Root() + "/home";
    fs::create_directories(home_);
  }

  // The program path is put in front of `args`, so tests list just the arguments. A run that
  // cannot start or exceeds 30 seconds is recorded as a failure here, but the result is still
  // returned and the caller's own checks run too.
  Result Probex(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {},
                std::string binary = PROBEX_BINARY) {
    args.insert(args.begin(), binary);
    std::map<std::string, std::optional<std::string>> all = {
        {"HOME", home_},
        {"PATH", fake_idevice::ToolDir()},
        {"FAKE_IDEVICE_DIR", fake_.DevicesDir()},
        {"FAKE_IDEVICE_LOG", fake_.LogPath()},
        {"PROBEX_TOOL_ENV", "FAKE_IDEVICE_*"},
        {"PROBEX_TOKEN", std::nullopt},
        {"TZ", "UTC"},
    };
    // Entries of `env` win over the defaults by name: passing PATH replaces the search path while
    // HOME and the others stay as set above.
    for (auto& [k, v] : env) all[k] = v;
    Options opts{.argv = args, .captureStderr = true, .timeout = 30s, .env = all, .workDir = fake_.WorkDir()};
    Result r = korvane::os::Run(opts);
    EXPECT_TRUE(r.Started()) << r.startError;
    EXPECT_FALSE(r.timedOut);
    return r;
  }

  /// Runs and expects success with nothing on standard error; returns standard output, times masked.
  std::string Ok(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {}) {
    // `args` is copied because the failure messages below still read args[0]; `env` is not needed
    // again and is moved.
    Result r = Probex(args, std::move(env));
    EXPECT_EQ(0, r.exitStatus) << args[0] << ": " << r.err;
    EXPECT_EQ("", r.err) << args[0];
    return MaskTimes(r.out);
  }

  // The 400 ms are a head start for kA's reading. The goldens with two phones fix one order, so
  // too short a delay could make them fail on a loaded machine.
  void AttachTwo() {
    fake_.Attach(kA, "iphone7");
    fake_.Attach(kB, "iphone-a12");
    fake_.Write(kB, "ideviceinfo.delay_ms", "400");
  }

  /// The usage text of a device command, as the parser prints it after an error.
  std::string UsageOf(const std::string& command) {
    // Taken from the program's own help, so the error tests hold no second copy of the usage text.
    // If "Usage:" were missing, find would give npos and substr would throw std::out_of_range,
    // which fails the test.
    Result help = Probex({command, "--help"});
    return help.out.substr(help.out.find("Usage:"));
  }

  FakeDevices fake_;
  std::string home_;
};

// Having no phone is not an error: Ok demands exit status 0 and an empty standard error
// throughout. For battery, storage and info the hint stays the same plain text under --json, while
// list prints a JSON object there.
TEST_F(DeviceCommandsTest, NoDeviceHints) {
  for (const char* command : {"battery", "storage"}) {
    for (bool json : {false, true}) {
      std::vector<std::string> args = {command};
      if (json) args.push_back("--json");
      EXPECT_EQ(kShortHint, Ok(args)) << command << json;
    }
  }
  std::string infoHint = std::string(kTroubleshootingStart) + "💡 提示: 运行 'probex list' 检查设备状态\n";
  EXPECT_EQ(infoHint, Ok({"info"}));
  EXPECT_EQ(infoHint, Ok({"info", "--json"}));
  EXPECT_EQ(std::string(kTroubleshootingStart) +
                "💡 提示:\n"
                "  - 如果首次连接，请在设备上点击'信任'\n"
                "  - 尝试重新插拔 USB 数据线\n"
                "  - 检查设备是否出现在 iTunes 或访达中\n"
                "\n"
                "📱 安装 libimobiledevice:\n"
                "  macOS: brew install libimobiledevice\n"
                "  Ubuntu: apt install libimobiledevice-utils\n"
                "  CentOS: yum install libimobiledevice\n",
            Ok({"list", "extra", "args"}));
  // With no phone list gives an empty array, unlike battery, whose `devices` turns to null when no
  // phone could be read.
  EXPECT_EQ("{\n  \"timestamp\": \"<time>\",\n  \"devices\": [],\n  \"count\": 0\n}\n", Ok({"list", "--json"}));
}

TEST_F(DeviceCommandsTest, CommandHelp) {
  for (const char* command : {"list", "info", "battery", "storage", "doctor"}) {
    // Going through Ok means that help must exit with 0 and print on standard output, not standard
    // error.
    ExpectGolden(std::string("help_") + command, Ok({command, "--help"}));
  }
}

// Covers two kinds of failure: a text that is no duration, refused with type 8 before a tool runs,
// and a valid duration that is too short, which ends with type 2 once work has begun.
TEST_F(DeviceCommandsTest, TimeoutErrors) {
  fake_.Attach(kA);
  // A bare "5" is refused for want of a unit, although "0" is accepted without one further down.
  // 9999999999h has a proper form but is about 3.6e22 nanoseconds, more than a signed 64-bit count
  // can hold.
  struct Case {
    std::vector<std::string> args;
  } invalid[] = {{{"battery", "--json", "--timeout", "5"}},
                 {{"storage", "--timeout", "5x"}},
                 {{"info", "--timeout", ""}},
                 {{"--timeout", "9999999999h", "battery", "--json"}},
                 {{"list", "--timeout", "abc"}}};
  for (const auto& c : invalid) {
    Result r = Probex(c.args);
    EXPECT_EQ(1, r.exitStatus);
    EXPECT_EQ("", r.out);
    // The usage printed is that of the command, which is the first argument unless the flag stands
    // before it. In {"--timeout", "9999999999h", "battery", "--json"} the command is at index 2.
    EXPECT_EQ("Error: 无效的超时时间格式 (code: 0, type: 8)\n" +
                  UsageOf(c.args[0] == "--timeout" ? c.args[2] : c.args[0]) + "\n",
              r.err);
  }
  // Refused before any device is touched (the usage runs above touch none either).
  EXPECT_EQ(0, fake_.CountRuns(""));

  // Zero (or negative) leaves no time: the listing is still running at the deadline.
  fake_.Write("", "idevice_id.delay_ms", "300");
  for (const char* zero : {"0", "-1s"}) {
    Result r = Probex({"battery", "--json", "--timeout", zero});
    EXPECT_EQ(1, r.exitStatus);
    EXPECT_EQ("", r.out);
    // rfind from position 0 can match only at the very start, so a result of 0 means that the
    // error begins with this text. The usage after it is left unchecked.
    EXPECT_EQ(0u, r.err.rfind("Error: 扫描设备超时 (code: 0, type: 2)\nUsage:", 0)) << r.err;
  }
  // A named phone is read without a scan, so the delay on idevice_id does not help here; the
  // reading itself has to be slow. The message then names the phone instead of the scan.
  fake_.Write(kA, "ideviceinfo.delay_ms", "300");
  Result one = Probex({"info", kA, "--timeout", "0"});
  EXPECT_EQ(1, one.exitStatus);
  EXPECT_EQ(0u, one.err.rfind(std::string("Error: 获取设备 ") + kA + " 信息超时 (code: 0, type: 2)\n", 0)) << one.err;
  // A long time-out is fine, given before or after the command.
  EXPECT_NE(std::string::npos, Ok({"--timeout", "1m30s", "info", "--json"}).find(kA));
}

// The short and the long form of the verbose flag are mixed over the runs, so both spellings are
// covered. The first text of each pair is the golden file's name without its ending.
TEST_F(DeviceCommandsTest, OnePhoneGoldens) {
  fake_.Attach(kA, "iphone7");
  const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      {"one_list", {"list"}},
      {"one_list_verbose", {"list", "-v"}},
      {"one_list_json", {"list", "--json"}},
      {"one_info", {"info"}},
      {"one_info_verbose", {"info", "--verbose"}},
      {"one_info_json", {"info", "--json"}},
      {"one_battery", {"battery"}},
      {"one_battery_verbose", {"battery", "-v"}},
      {"one_battery_json", {"battery", "--json"}},
      {"one_battery_json_verbose", {"battery", "--json", "--verbose"}},
      {"one_storage", {"storage"}},
      {"one_storage_verbose", {"storage", "-v"}},
      {"one_storage_json", {"storage", "--json"}},
      {"one_storage_json_verbose", {"storage", "--json", "-v"}},
  };
  for (const auto& [golden, args] : runs) ExpectGolden(golden, Ok(args));
}

TEST_F(DeviceCommandsTest, TwoPhoneTextGoldens) {
  AttachTwo();
  const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      {"two_list", {"list"}},
      {"two_info", {"info"}},
      {"two_battery", {"battery"}},
      {"two_storage", {"storage"}},
  };
  for (const auto& [golden, args] : runs) ExpectGolden(golden, Ok(args));
}

TEST_F(DeviceCommandsTest, TwoPhoneJsonGoldens) {
  AttachTwo();
  const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      {"two_list_json", {"list", "--json"}},
      {"two_info_json", {"info", "--json"}},
      {"two_battery_json", {"battery", "--json"}},
      {"two_storage_json", {"storage", "--json"}},
  };
  for (const auto& [golden, args] : runs) ExpectGolden(golden, Ok(args));
}

// The order of the runs matters. The first list comes before set-token, while no token exists; the
// later runs then add sources one by one and show that the flag wins over the environment, and the
// environment over the stored configuration.
TEST_F(DeviceCommandsTest, SkuFieldsAndTokenChoice) {
  fake_.Attach(kA, "iphone7");
  korvane::fake::FakePlatform server;
  server.AddSku({{"sku_id", "10086"},
                 {"sku_code", "MNH12"},
                 {"color_en", "Jet Black"},
                 {"a_number", "A1660"},
                 {"product_name", "iPhone 7"},
                 {"color_cn", "亮黑色"},
                 {"storage", "128GB"}});
  for (const char* token : {"from-config", "from-env", "from-flag"}) server.AddToken(token);
  // Each run is a new process, so the address has to be stored; later runs share this test's HOME
  // and find the server through it.
  ASSERT_EQ(0, Probex({"config", "set-api-host", server.BaseUrl()}).exitStatus);

  // No token anywhere: no lookup, no SKU fields.
  EXPECT_EQ(std::string::npos, Ok({"list", "--json"}).find("skuid"));
  // Asked of the server as well, because missing fields alone would not show that no request was
  // sent.
  EXPECT_TRUE(server.RequestsTo("QuerySku").empty());

  ASSERT_EQ(0, Probex({"config", "set-token", "from-config"}).exitStatus);
  ExpectGolden("sku_info", Ok({"info"}));
  ExpectGolden("sku_battery_json", Ok({"battery", "--json"}));
  // The output of this run and the next is not compared. What counts is the token that arrives at
  // the server, which is read back below.
  Ok({"list"}, {{"PROBEX_TOKEN", "from-env"}});
  Ok({"storage", "--token", "from-flag", kA}, {{"PROBEX_TOKEN", "from-env"}});
  std::vector<std::string> tokens, codes;
  for (const auto& req : server.RequestsTo("QuerySku")) {
    tokens.push_back(req.form.at("token"));
    codes.push_back(req.form.at("sku_code"));
  }
  // One phone and four runs with a token give four requests, in the order of the runs: info and
  // battery use the stored token, list the one from the environment, storage the one from its
  // flag.
  EXPECT_EQ((std::vector<std::string>{"from-config", "from-config", "from-env", "from-flag"}), tokens);
  EXPECT_EQ((std::vector<std::string>(4, "MNH12")), codes);
}

// `count` is the number of phones found, not of readings printed. With kB failing, one batteryInfo
// is left and `count` stays 2; with both failing, `devices` is null and `count` is still 2. Both
// runs exit with 0, as Ok checks.
TEST_F(DeviceCommandsTest, BatteryJsonDropsDevicesThatCannotBeRead) {
  AttachTwo();
  fake_.Write(kB, "ideviceinfo-q-com.apple.mobile.battery.fail");
  std::string out = Ok({"battery", "--json"});
  EXPECT_EQ(1u, [&] {
    size_t n = 0;
    // The ++p steps past the match just found; without it find would return the same position
    // again and the loop would not end.
    for (size_t p = 0; (p = out.find("\"batteryInfo\"", p)) != std::string::npos; ++p) ++n;
    return n;
  }());
  EXPECT_EQ(std::string::npos, out.find(kB));
  EXPECT_NE(std::string::npos, out.find("\"count\": 2\n}\n"));

  fake_.Write(kA, "ideviceinfo-q-com.apple.mobile.battery.fail");
  EXPECT_EQ("{\n  \"timestamp\": \"<time>\",\n  \"version\": \"v1.2.3\",\n  \"devices\": null,\n  \"count\": 2\n}\n",
            Ok({"battery", "--json"}));
  // The text report says so and goes on with the next phone.
  ExpectGolden("two_battery_unreadable", Ok({"battery"}));
}

TEST_F(DeviceCommandsTest, OnlyTheFirstUdidIsRead) {
  AttachTwo();
  std::string out = Ok({"battery", "--json", kA, kB});
  EXPECT_NE(std::string::npos, out.find(kA));
  EXPECT_EQ(std::string::npos, out.find(kB));
  // A kB missing from the output could also be a reading that was dropped. The run log shows that
  // the tool was not started for it at all.
  EXPECT_EQ(0, fake_.CountRuns(std::string("ideviceinfo -u ") + kB));
  EXPECT_EQ(0, fake_.CountRuns("idevice_id"));  // a named device is read without a scan
}

// A UDID the tool does not know gets the "not found" texts, never a near-empty record.
TEST_F(DeviceCommandsTest, ANamedDeviceThatIsNotAttachedIsNotFound) {
  // Two phones are attached, so the error must come from the unknown name and not from an empty
  // list.
  AttachTwo();
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // For info the long text is the same with and without --json; battery and storage give one short
  // line.
  const Case cases[] = {
      {{"info", "NOT-ATTACHED"},
       "❌ 设备 NOT-ATTACHED 未找到\n\n💡 请检查:\n  • UDID 是否正确\n  • 设备是否连接\n  • 运行 'probex list' "
       "查看可用设备"},
      {{"info", "--json", "NOT-ATTACHED"},
       "❌ 设备 NOT-ATTACHED 未找到\n\n💡 请检查:\n  • UDID 是否正确\n  • 设备是否连接\n  • 运行 'probex list' "
       "查看可用设备"},
      {{"battery", "--json", "NOT-ATTACHED"}, "设备 NOT-ATTACHED 未找到"},
      {{"storage", "NOT-ATTACHED"}, "设备 NOT-ATTACHED 未找到"},
  };
  for (const Case& c : cases) {
    Result r = Probex(c.args);
    EXPECT_EQ(1, r.exitStatus) << c.args[0];
    EXPECT_EQ("", r.out) << c.args[0];
    EXPECT_TRUE(r.err.starts_with("Error: " + c.error + "\n")) << r.err;
  }
}

/// A folder holding one `ideviceinfo` that runs `script`; the other tools stay the fakes.
std::string HostileTools(const std::string& root, const std::string& script) {
  fs::path dir = fs::path(root) / "hostile-tools";
  fs::create_directories(dir);
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before it is made executable and run.
  std::ofstream(dir / "ideviceinfo") << "#!/bin/sh\n" << script << "\n";
  fs::permissions(dir / "ideviceinfo", fs::perms::owner_all);
  // The order decides: this folder hides the fake ideviceinfo, the fakes supply the other tools,
  // and the system folders supply what a script calls, such as `yes`.
  return dir.string() + ":" + fake_idevice::ToolDir() + ":/usr/bin:/bin";
}

TEST_F(DeviceCommandsTest, AToolPrintingWithoutEndFailsTheRun) {
  std::string path = HostileTools(fake_.Root(), "exec yes 'Key: v'");
  // The 60 s given here are longer than the 30 s that Probex allows, so the program's own time-out
  // cannot end this run. Either the output limit does, or the run is reported as timed out.
  Result r = Probex({"info", "P1", "--timeout", "60s"}, {{"PATH", path}});
  EXPECT_EQ(1, r.exitStatus);
  EXPECT_EQ("", r.out);
  // Only the first 300 characters are shown on failure, since standard error could be very long if
  // the tool's output ended up there.
  EXPECT_TRUE(r.err.starts_with("Error: 设备工具输出超出上限")) << r.err.substr(0, 300);
}

TEST_F(DeviceCommandsTest, ATimedOutCommandLeavesNoToolBehind) {
  // Named for this process too: the check looks at every process of the machine.
  const std::string phone = "hung-phone-timeout-" + std::to_string(::getpid());
  fake_.Attach(phone);
  fake_.Write(phone, "ideviceinfo.hang");
  // The tool hangs, so it is the 300 ms limit that has to end the run, long before the 30 s of
  // Probex.
  Result r = Probex({"info", phone, "--timeout", "300ms"});
  EXPECT_EQ(1, r.exitStatus);
  EXPECT_NE(std::string::npos, r.err.find("超时")) << r.err;
  EXPECT_TRUE(fake_idevice::WaitNoProcessWith(phone, 20s));
}

TEST_F(DeviceCommandsTest, ToolsGetNoTokenAndPrintNoControlCharacters) {
  // The script prints its own environment as the phone's values, so the report itself shows which
  // variables reached the tool. One that is unset or empty reads "none".
  std::string path = HostileTools(fake_.Root(),
                                  "echo \"DeviceName: token=${PROBEX_TOKEN:-none} "
                                  "renderer=${WEBKIT_DISABLE_DMABUF_RENDERER:-none}\"\n"
                                  "echo \"BuildVersion: lib=${LD_LIBRARY_PATH:-none} msg=${LOCPATH:-none}\"\n"
                                  "printf 'ProductVersion: \\033[31mRED\\177\\n'");
  // No phone P1 is attached; the script answers for whatever UDID it is asked about.
  Result r = Probex({"info", "P1"}, {{"PATH", path},
                                     {"PROBEX_TOKEN", "secret-token"},
                                     {"LD_LIBRARY_PATH", "/opt/imd/lib"},
                                     {"LOCPATH", "/opt/imd/locale"},
                                     {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}});
  EXPECT_EQ(0, r.exitStatus) << r.err;
  // Neither the login token nor the window's settings (the desktop program's environment) reach them.
  EXPECT_NE(std::string::npos, r.out.find("token=none renderer=none")) << r.out;
  // Tools under their own prefix find their libraries and locale data.
  EXPECT_NE(std::string::npos, r.out.find("lib=/opt/imd/lib msg=/opt/imd/locale")) << r.out;
  // Searches the whole output, in case the token shows up somewhere other than in the device name.
  EXPECT_EQ(std::string::npos, r.out.find("secret-token"));
  // Octal 033 is ESC and 177 is DEL. Each becomes one "?", while the printable rest of the escape,
  // "[31m", stays.
  EXPECT_NE(std::string::npos, r.out.find(" ?[31mRED?\n")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find('\x1b'));
}

// A phone's name may hold terminal escapes (a title, a screen clear, carriage return and
// backspace), 8-bit controls and bytes that are no UTF-8: every text output shows them as "?".
TEST_F(DeviceCommandsTest, EveryTextOutputFiltersThePhonesValues) {
  // P1 has to be attached here, because list scans for phones before it reads them; the script
  // then supplies the values.
  fake_.Attach("P1", "iphone7");
  std::string path = HostileTools(fake_.Root(),
                                  "printf 'DeviceName: \\033]0;title\\007X\\033[2J\\rY\\bZ\\302\\233W\\377\\n'\n"
                                  "printf 'ProductVersion: 1\\302\\2332\\n'");
  // One "?" stands for each filtered character, not for each byte: the pair 302 233 is U+009B and
  // gives one, and the stray byte 377 gives one as well.
  const std::string shown = "?]0;title?X?[2J?Y?Z?W?";
  for (std::vector<std::string> args : {std::vector<std::string>{"battery", "P1"},
                                        {"storage", "P1"},
                                        {"info", "P1", "--verbose"},
                                        {"list", "--verbose"}}) {
    Result r = Probex(args, {{"PATH", path}});
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(0, r.exitStatus) << r.err;
    for (char c : std::string("\x1b\a\r\b\xff")) {
      EXPECT_EQ(std::string::npos, r.out.find(c)) << int(c) << r.out;
    }
    // U+009B is looked for as a pair, since either of its bytes can also belong to a printable
    // character.
    EXPECT_EQ(std::string::npos, r.out.find("\xc2\x9b")) << r.out;
    // The commands show the values in different places. Battery and storage put the name in a
    // heading, info is checked on the version, where U+009B between 1 and 2 gives "1?2", and list
    // keeps the first nine bytes of the name, "?]0;title", before its dots.
    const std::string wanted = args[0] == "battery"   ? "\n电池信息 - " + shown + "\n"
                               : args[0] == "storage" ? "\n存储信息 - " + shown + "\n"
                               : args[0] == "info"    ? " 1?2\n"
                                                      : "?]0;title...";
    EXPECT_NE(std::string::npos, r.out.find(wanted)) << r.out;
  }
}

// The phone goes away between the listing and its battery query: the tool says it is not found.
// The reader's message goes before the tool's record (which keeps its type), and the console
// prints that head once.
TEST_F(DeviceCommandsTest, ABatteryQueryOfAPhoneThatWentAwayPrintsTheReadersHeadOnce) {
  fake_.Attach("P1", "iphone7");
  fake_.Write("P1", "ideviceinfo-q-com.apple.mobile.battery.fail");
  fake_.Write("P1", "ideviceinfo-q-com.apple.mobile.battery.stderr", "ERROR: Device P1 not found!\n");
  // Ok holds even here: a battery reading that fails is part of the text report, with exit status
  // 0 and nothing on standard error.
  EXPECT_EQ(
      "❌ 获取电池信息失败 > : 设备未找到 (code: 0, type: 4)\n"
      "💡 可能原因: 设备权限不足或诊断服务不可用\n",
      Ok({"battery", "P1"}));
}

// A name of more than 12 bytes keeps at most nine and gains three dots. U5 shows the back-off with
// wide characters: "ab" and two emoji would take ten bytes, so one emoji is kept, six bytes in
// all.
TEST_F(DeviceCommandsTest, ListShortensLongNamesOnCharacterBoundaries) {
  struct Phone {
    const char* udid;
    const char* name;
    const char* productType;
  } phones[] = {
      {"U1", "abcdefghijkl", "iPhone15,4"},    // 12 bytes: whole; "iPhone 15" is 9 bytes: cut
      {"U2", "abcdefghijklm", "iPhone14,7"},   // 13 bytes: cut after 9; "iPhone 14" cut too
      {"U3", "张三的手机号码", "iPhone12,1"},  // 3-byte characters: 9 bytes are three whole ones
      {"U4", "a张三的手机", "iPhone9,1"},      // byte 9 splits "的": back off to "a张三"
      {"U5", "ab😀😀😀", "X"},                    // 4-byte characters
  };
  for (const auto& p : phones) {
    fake_.Attach(p.udid, "iphone7");
    // Starts from the iphone7 record and changes two lines of it. The rest stays, which is why all
    // rows show the same system version.
    std::string info = Slurp(fs::path(fake_.DevicesDir()) / p.udid / "ideviceinfo.txt");
    // The name is used as a replacement format, in which $ has a meaning of its own, so names in
    // the table must not contain one.
    info = std::regex_replace(info, std::regex("DeviceName: [^\n]*"), std::string("DeviceName: ") + p.name);
    info = std::regex_replace(info, std::regex("ProductType: [^\n]*"), std::string("ProductType: ") + p.productType);
    fake_.Write(p.udid, "ideviceinfo.txt", info);
  }
  std::string out = Ok({"list"});
  // Rows come in the order the readings finish; compare them sorted.
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // A header, five rows, an empty line and the total make eight. This is an ASSERT because the
  // indexes below reach up to 7.
  ASSERT_EQ(8u, lines.size()) << out;
  EXPECT_EQ("UDID  设备名称          机型        系统版本", lines[0]);
  std::vector<std::string> rows(lines.begin() + 1, lines.begin() + 6);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ((std::vector<std::string>{
                "U1    abcdefghijkl  iPhon...  13.3.1",
                "U2    abcdefghi...  iPhon...  13.3.1",
                "U3    张三的...        iPhon...  13.3.1",
                "U4    a张三...        iPhon...  13.3.1",
                "U5    ab😀...        X         13.3.1",
            }),
            rows);
  EXPECT_EQ("", lines[6]);
  EXPECT_EQ("找到 5 个设备", lines[7]);
}

/// Replaces the value of the top-level line "key: value" in one of the phone's tool outputs.
void SetKey(FakeDevices& fake, const std::string& udid, const std::string& file, const std::string& key,
            const std::string& value) {
  std::string text = Slurp(fs::path(fake.DevicesDir()) / udid / file);
  // The captured line start is put back by $1, so a longer or indented key that ends in the same
  // word is left alone. A key that is not in the file changes nothing and raises no error. `key`
  // is used as a pattern, so it must hold no special characters.
  text = std::regex_replace(text, std::regex("(^|\n)" + key + ": [^\n]*"), "$1" + key + ": " + value);
  fake.Write(udid, file, text);
}

TEST_F(DeviceCommandsTest, StorageStatusByUsage) {
  constexpr char kDisk[] = "ideviceinfo-q-com.apple.disk_usage.txt";
  // The rows show that a limit belongs to the worse level. 201000000 bytes free means 799000000
  // used, 79.9 %, which is still good; 200000000 free is exactly 80 % and already asks for
  // cleaning up.
  struct Row {
    const char* available;  // of a 1,000,000,000-byte disk
    const char* status;
  } rows[] = {
      {"201000000", "状态: 良好"},                        // 79.9 %
      {"200000000", "状态: 空间不足 (建议清理)"},         // 80.0 %
      {"50000000", "状态: 空间严重不足 (需要立即清理)"},  // 95.0 %
  };
  fake_.Attach(kA);
  SetKey(fake_, kA, kDisk, "TotalDiskCapacity", "1000000000");
  SetKey(fake_, kA, kDisk, "TotalSystemCapacity", "0");
  for (const auto& r : rows) {
    SetKey(fake_, kA, kDisk, "TotalDataAvailable", r.available);
    std::string out = Ok({"storage", "-v", kA});
    EXPECT_NE(std::string::npos, out.find("\n存储状态\n--------------------\n" + std::string(r.status) + "\n")) << out;
    // No system size: no line in the main section, while the byte counts still show 0.
    EXPECT_EQ(std::string::npos, out.find("系统占用:"));
    // This label has "(字节)" before its colon, so the search for "系统占用:" above cannot match it by
    // accident.
    EXPECT_NE(std::string::npos, out.find("\n系统占用(字节):" + std::string(12, ' ') + "0 字节\n")) << out;
  }
}

TEST_F(DeviceCommandsTest, InfoStatusLinesAndIgnoredDeviceFlag) {
  fake_.Attach(kA);
  SetKey(fake_, kA, "ideviceinfo.txt", "ActivationState", "Unactivated");
  // SetKey changes only a line that is there, so this key is appended instead. The file is read
  // back after SetKey has written it, which keeps both changes.
  fake_.Write(kA, "ideviceinfo.txt",
              Slurp(fs::path(fake_.DevicesDir()) / kA / "ideviceinfo.txt") + "PasscodeEnabled: true\n");
  std::string out = Ok({"info"});
  EXPECT_NE(std::string::npos, out.find("\n设备状态:" + std::string(16, ' ') + "未激活\n")) << out;
  EXPECT_NE(std::string::npos, out.find("\n信任状态:" + std::string(16, ' ') + "已锁定\n")) << out;
  // --device is read by nothing.
  EXPECT_EQ(out, Ok({"--device", "0000-OTHER", "info"}));
}

// Runs a copy of the program from a folder that the test arranges, and masks the paths of the
// tools, the program and the working folder, so that the goldens do not depend on where the test
// runs.
class DoctorTest : public DeviceCommandsTest {
 protected:
  /// probex copied into a folder of its own, so its program folder can be arranged.
  std::string CopyProbex(const std::string& dir) {
    fs::create_directories(dir);
    // Without options copy_file throws when the target exists, so call this once for each folder.
    fs::copy_file(PROBEX_BINARY, dir + "/probex");
    return dir + "/probex";
  }
  std::string Mask(std::string s, const std::string& exeDir) {
    auto replace = [&](const std::string& from, const std::string& to) {
      // The search starts from the beginning after each replacement, so `to` must not contain
      // `from`, and `from` must not be empty; either would keep the loop running for good.
      for (size_t p; (p = s.find(from)) != std::string::npos;) s.replace(p, from.size(), to);
    };
    // The order counts when one path lies inside another: the longer one has to be masked first,
    // or its beginning is replaced and the rest stays.
    replace(fake_idevice::ToolDir(), "<tools>");
    replace(exeDir, "<exe>");
    replace(fake_.WorkDir(), "<cwd>");
    return s;
  }
};

TEST_F(DoctorTest, ToolsOnTheSearchPath) {
  std::string exeDir = fake_.Root() + "/prog";
  std::string probex = CopyProbex(exeDir);
  Result r = Probex({"doctor", "ignored"}, {}, probex);
  EXPECT_EQ(0, r.exitStatus) << r.err;
  EXPECT_EQ("", r.err);
  ExpectGolden("doctor_system_tools", Mask(r.out, exeDir));
}

TEST_F(DoctorTest, ToolsInTheProgramsOwnFolder) {
  std::string exeDir = fake_.Root() + "/prog";
  std::string probex = CopyProbex(exeDir);
  fs::path tools = fs::path(exeDir) / "assets/windows/amd64";
  fs::create_directories(tools);
  for (const char* tool : {"idevice_id", "ideviceinfo", "idevicediagnostics"}) {
    fs::copy_file(fs::path(fake_idevice::ToolDir()) / tool, tools / (std::string(tool) + ".exe"));
  }
  std::string empty = fake_.Root() + "/empty";
  fs::create_directories(empty);
  // PATH names an empty folder, so success means that the tools were found beside the program,
  // under assets/windows/amd64 and with the .exe ending.
  Result r = Probex({"doctor"}, {{"PATH", empty}}, probex);
  EXPECT_EQ(0, r.exitStatus) << r.err;
  ExpectGolden("doctor_bundled_tools", Mask(r.out, exeDir));
}

TEST_F(DoctorTest, MissingToolsFail) {
  std::string exeDir = fake_.Root() + "/prog";
  std::string probex = CopyProbex(exeDir);
  std::string empty = fake_.Root() + "/empty";
  fs::create_directories(empty);
  // The same empty search path as in the test above, but with no assets folder beside the program,
  // so all three tools are missing.
  Result r = Probex({"doctor"}, {{"PATH", empty}}, probex);
  EXPECT_EQ(1, r.exitStatus);
  // The report still goes to standard output when doctor fails; the list of missing files is on
  // standard error.
  ExpectGolden("doctor_missing_tools", Mask(r.out, exeDir));
  EXPECT_EQ(0u, r.err.rfind("Error: 缺少必要的依赖文件:\n"
                            "  - idevice_id (未找到)\n"
                            "  - ideviceinfo (未找到)\n"
                            "  - idevicediagnostics (未找到)\n"
                            "\n"
                            "请参考 assets/README.md 安装依赖\n"
                            "Usage:\n"
                            "  probex doctor [flags]\n",
                            0))
      << r.err;
}

}  // namespace

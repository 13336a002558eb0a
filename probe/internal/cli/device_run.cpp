/*
 * Runs the commands that work on attached devices. NewDeviceCommand builds a command whose run
 * calls RunDeviceCommand, which sets up a scanner with token and time-out, gets one named device
 * or scans for all, and passes the list to the JSON or text output of the DeviceCommandDef. The
 * remaining functions supply what such outputs need: hints, JSON printing, timestamps and device
 * handles that are disconnected together.
 */
#include "internal/cli/device_run.hpp"

#include <chrono>

#include "internal/cli/duration.hpp"
#include "internal/config/config.hpp"
#include "internal/logger/logger.hpp"
#include "internal/mobiledevice/default_manager.hpp"
#include "internal/service/context.hpp"
#include "internal/service/scanner.hpp"
#include "pkg/errors/phone_error.hpp"

namespace probex::cli {
namespace {

using errors::ErrorPtr;
using types::DeviceInfo;

// A flag that is not defined, or is not a boolean, reads as false, so the caller needs no check of
// its own.
bool BoolFlag(Command& cmd, std::string_view name) {
  Flag* f = cmd.LookupFlag(name);
  return f && f->isBool && f->boolTarget && *f->boolTarget;
}

// An undefined flag reads as an empty text. For "timeout" ParseDuration then reports an error, so
// a command built without its own time-out flag depends on inheriting one.
std::string TextFlag(Command& cmd, std::string_view name) {
  Flag* f = cmd.LookupFlag(name);
  return f && !f->isBool && f->textTarget ? *f->textTarget : std::string();
}

/// The deadline of the device choice, then the scanner: released in that order on every way out.
struct RunScope {
  std::unique_ptr<service::Scanner> scanner;
  service::ContextPtr deadline;
  ~RunScope() {
    // Still null when the run ends before the deadline is made, for example on a malformed
    // time-out.
    if (deadline) deadline->Cancel();
    scanner->Close();
  }
};

}  // namespace

const char kShortHint[] =
    "未找到连接的设备\n"
    "请确保:\n"
    "1. 设备已通过 USB 连接到电脑\n"
    "2. 设备已信任此电脑\n";

std::string TroubleshootingHint(bool forList) {
  std::string out =
      "❌ 未找到连接的设备\n"
      "\n"
      "🔍 排查步骤:\n"
      "  1. 设备已通过 USB 数据线连接到电脑\n"
      "  2. 设备已解锁并信任此电脑\n"
      "  3. iTunes/访达能够识别设备\n"
      "  4. libimobiledevice 工具已安装\n"
      "\n";
  if (!forList) return out + "💡 提示: 运行 'probex list' 检查设备状态\n";
  return out +
         "💡 提示:\n"
         "  - 如果首次连接，请在设备上点击'信任'\n"
         "  - 尝试重新插拔 USB 数据线\n"
         "  - 检查设备是否出现在 iTunes 或访达中\n"
         "\n"
         "📱 安装 libimobiledevice:\n"
         "  macOS: brew install libimobiledevice\n"
         "  Ubuntu: apt install libimobiledevice-utils\n"
         "  CentOS: yum install libimobiledevice\n";
}

ErrorPtr PrintDeviceOutput(std::ostream& out, json::Value entries, size_t count) {
  json::Value doc = json::Value::object();
  doc["timestamp"] = NowText();
  doc["version"] = kVersion;
  doc["devices"] = std::move(entries);
  doc["count"] = count;
  return PrintJSON(out, doc);
}

ErrorPtr PrintJSON(std::ostream& out, const json::Value& value) {
  std::string text, err;
  if (!json::Encode(value, json::Style::Indented, &text, &err)) {
    return errors::NewPhoneError(errors::ErrorTypeUnspecified, "JSON 序列化失败", errors::New(err));
  }
  out << text << '\n';
  return nullptr;
}

std::string NowText() { return json::FormatTime(std::chrono::system_clock::now()); }

Connections::~Connections() {
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) (*it)->Disconnect();
}

errors::Result<std::shared_ptr<mobiledevice::MobileDevice>> Connections::Open(const std::string& udid) {
  errors::Result<std::shared_ptr<mobiledevice::MobileDevice>> device = mobiledevice::GetManager().Connect(udid);
  if (!device.ok()) return device.error();
  // A null handle is turned into an error even though Connect reported success, so `open_` holds
  // no null pointer and the destructor can call Disconnect without a check.
  if (!device.value()) return errors::ErrorPtr(errors::New("device is nil"));
  open_.push_back(device.value());
  return device;
}

std::unique_ptr<Command> NewDeviceCommand(GlobalOptions& options, DeviceCommandTexts texts, DeviceCommandDef def,
                                          bool ownTimeoutFlag) {
  // The flags' values live as long as the command; the run reads them by name.
  struct Flags {
    bool json = false;
    bool verbose = false;
    std::string timeout;
  };
  // The flag set stores raw pointers into this struct. After this function returns, the copy
  // captured by `cmd->run` owns it, so replacing `run` would leave those pointers dangling.
  auto flags = std::make_shared<Flags>();
  auto cmd = std::make_unique<Command>();
  cmd->use = std::move(texts.use);
  cmd->shortText = std::move(texts.shortText);
  cmd->longText = std::move(texts.longText);
  cmd->example = std::move(texts.example);
  cmd->args = ArbitraryArgs();
  cmd->Flags().Bool(&flags->json, "json", 0, false, "以 JSON 格式输出");
  cmd->Flags().Bool(&flags->verbose, "verbose", 'v', false, "显示详细信息");
  if (ownTimeoutFlag) cmd->Flags().String(&flags->timeout, "timeout", 0, "10s", "操作超时时间 (例如: 30s, 1m)");
  // `options` is captured by reference: it has to outlive the command, and its token is read when
  // the command runs, not when it is built.
  cmd->run = [&options, flags, def = std::move(def)](Command& self, const std::vector<std::string>& args) {
    return RunDeviceCommand(self, options, args, def);
  };
  return cmd;
}

ErrorPtr RunDeviceCommand(Command& cmd, const GlobalOptions& options, const std::vector<std::string>& args,
                          const DeviceCommandDef& def) {
  logger::Debug("执行 {} 命令", def.name);
  // The 10 seconds hold until SetScanTimeout below replaces them with the parsed flag.
  RunScope run{service::NewScanner({.scanTimeout = std::chrono::seconds(10)}), nullptr};

  std::string token = config::ResolveToken(options.token);
  if (!token.empty()) {
    run.scanner->SetAPIToken(token);
    logger::Debug("已设置API token");
  }

  const bool asJSON = BoolFlag(cmd, "json");
  const bool verbose = BoolFlag(cmd, "verbose");

  errors::Result<std::chrono::nanoseconds> timeout = ParseDuration(TextFlag(cmd, "timeout"));
  if (!timeout.ok()) {
    return errors::NewPhoneError(errors::ErrorTypeInvalidInput, "无效的超时时间格式", timeout.error());
  }
  // Whole milliseconds, rounded up so that a positive time-out never becomes none at all.
  auto limit = std::chrono::ceil<std::chrono::milliseconds>(timeout.value());
  // The scanner and the context get the same limit: "1500us" gives 2 ms to both, and "1ns" gives 1
  // ms.
  run.scanner->SetScanTimeout(limit);
  run.deadline = service::Context::WithTimeout(service::Context::Background(), limit);

  std::vector<DeviceInfo> devices;
  // Words after the first are ignored, and a command with byUDID false ignores them all and scans.
  if (def.byUDID && !args.empty()) {
    const std::string& udid = args[0];
    errors::Result<DeviceInfo> found = run.scanner->GetDeviceByUDID(run.deadline, udid);
    if (!found.ok()) {
      auto phoneError = std::dynamic_pointer_cast<errors::PhoneError>(found.error());
      // The cast gives null for an error that is not a PhoneError. Only a scan-type PhoneError is
      // replaced by the command's own message, and only if it has one; other errors pass through
      // unchanged.
      if (phoneError && phoneError->Type() == errors::ErrorTypeScan && def.notAttached) return def.notAttached(udid);
      return found.error();
    }
    devices.push_back(std::move(found).value());
  } else {
    errors::Result<std::vector<DeviceInfo>> scanned = run.scanner->ScanDevices(run.deadline);
    if (!scanned.ok()) return scanned.error();
    devices = std::move(scanned).value();
  }

  std::ostream& out = cmd.io().out;
  // Only a scan can lead here, as the lookup by UDID has added one device or returned. Finding no
  // device is a success, so the hint goes to the normal output and no error is returned.
  if (devices.empty() && def.emptyHint) {
    out << *def.emptyHint;
    return nullptr;
  }
  return asJSON ? def.json(out, devices, verbose) : def.text(out, devices, verbose);
}

}  // namespace probex::cli

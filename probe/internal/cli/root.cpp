#include "internal/cli/root.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "internal/cli/text.hpp"
#include "internal/daemon/daemon.hpp"
#include "internal/logger/logger.hpp"
#include "internal/mobiledevice/default_manager.hpp"
#include "internal/sku/sku.hpp"
#include "os/hardening.hpp"
#include "os/process_groups.hpp"

namespace probex::cli {
namespace {

constexpr Example kQuickStart[] = {
    {"probex list", "列出所有连接的设备"},
    {"probex info", "显示设备基本信息"},
    {"probex info --verbose", "显示详细信息（含存储和电池）"},
    {"probex storage", "显示存储使用情况"},
    {"probex battery", "显示电池健康状态"},
};
constexpr Example kAdvanced[] = {
    {"probex storage --json", "JSON 格式输出"},
    {"probex battery <UDID>", "查询指定设备"},
    {"probex --device 0000... info", "指定设备查询"},
    {"probex --timeout 30s list", "自定义超时时间"},
};
constexpr Example kHelp[] = {
    {"probex --help", "显示帮助信息"},
    {"probex <command> --help", "显示命令帮助"},
    {"probex version", "查看版本信息"},
};

std::string RootLongText() {
  size_t column = std::max({ExampleColumn(kQuickStart), ExampleColumn(kAdvanced), ExampleColumn(kHelp)});
  return "📱 probex - iOS 设备信息命令行工具\n"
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
         "🚀 快速开始：\n" +
         ExampleLines(kQuickStart, column) +
         "\n\n"
         "📋 高级用法：\n" +
         ExampleLines(kAdvanced, column) +
         "\n\n"
         "❓ 需要帮助？\n" +
         ExampleLines(kHelp, column);
}

}  // namespace

std::unique_ptr<Command> NewRootCommand(GlobalOptions& options) {
  auto root = std::make_unique<Command>();
  root->use = "probex";
  root->shortText = "iOS 设备信息命令行工具 📱";
  root->longText = RootLongText();
  root->version = kVersion;
  root->args = nullptr;  // unknown words are refused as unknown commands

  FlagSet& flags = root->PersistentFlags();
  flags.String(&options.config, "config", 0, "", "配置文件路径 (默认 $HOME/.probex.yaml)");
  flags.Bool(&options.verbose, "verbose", 'v', false, "详细输出");
  flags.Bool(&options.quiet, "quiet", 'q', false, "静默模式");
  flags.String(&options.device, "device", 0, "", "指定设备 UDID");
  flags.String(&options.timeout, "timeout", 0, "10s", "操作超时时间");
  flags.Bool(&options.json, "json", 0, false, "以 JSON 格式输出");
  flags.Bool(&options.noColor, "no-color", 0, false, "禁用颜色输出");
  flags.String(&options.token, "token", 0, "", "API token (用于SKU查询，优先级高于配置文件中的默认token)");
  flags.Bool(&options.daemon, "daemon", 0, false, "以守护进程模式运行 (通过 stdin/stdout 接收 JSON 命令)");
  flags.Bool(&options.watch, "watch", 0, false, "监听设备插入/拔出事件并主动推送 (需配合 --daemon 使用)");

  root->persistentPreRun = [&options](Command&, const std::vector<std::string>&) -> errors::ErrorPtr {
    if (options.quiet && options.verbose) options.quiet = false;
    return nullptr;
  };
  root->run = [&options](Command& cmd, const std::vector<std::string>&) -> errors::ErrorPtr {
    if (!options.daemon) {
      cmd.io().out << cmd.HelpString();
      return nullptr;
    }
    // Standard output is the daemon's wire: diagnostics go to standard error.
    logger::GetLogger().SetOutput(logger::FdWriter(2));
    int status = daemon::Run(options.token, options.watch);
    // Nobody waits for the tools still running any more.
    korvane::os::KillRunningGroups();
    // Late device readings may still run on their own threads: end here, before any static
    // object is destroyed under them.
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(status);
  };

  root->AddCommand(NewBatteryCommand(options));
  root->AddCommand(NewConfigCommand());
  root->AddCommand(NewListCommand(options));
  root->AddCommand(NewDoctorCommand());
  root->AddCommand(NewInfoCommand(options));
  root->AddCommand(NewVersionCommand(options));
  root->AddCommand(NewStorageCommand(options));
  return root;
}

int Main(int argc, char** argv) {
  // Process-wide set-up, before any thread starts.
  korvane::os::IgnoreSigpipe();
  // The token lives in this process's memory.
  korvane::os::DisableCoreDumps();
  korvane::os::KillRunningGroupsOnTermination();
  sku::GlobalInit();
  std::ios::sync_with_stdio(false);
  // The device manager is chosen once, before any command runs.
  mobiledevice::GetManager();
  GlobalOptions options;
  std::unique_ptr<Command> root = NewRootCommand(options);
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = root->Execute(args, IO{std::cin, std::cout, std::cerr});
  // A command that gave up waiting (its --timeout) leaves no tool behind.
  korvane::os::KillRunningGroups();
  std::cout.flush();
  return status;
}

}  // namespace probex::cli

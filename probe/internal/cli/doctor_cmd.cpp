/*
 * Prints a diagnosis of the environment: platform, required tools, assets folders and a final
 * validation. RunDoctor takes its data from the assets module as maps and reads them through small
 * lookup helpers that turn a missing key into null, false or an empty text. The first three
 * sections merely inform; the result of ValidateAssets alone decides whether the command fails.
 */
#include <ostream>

#include "internal/assets/assets.hpp"
#include "internal/cli/root.hpp"
#include "internal/cli/text.hpp"

namespace probex::cli {
namespace {

using errors::ErrorPtr;
using Report = std::map<std::string, assets::ReportValue>;

// Null means either that the key is absent or that its value holds another type than T. The
// pointer refers into `report`, so it must not outlive that map.
template <class T>
const T* Get(const Report& report, const std::string& key) {
  auto it = report.find(key);
  return it == report.end() ? nullptr : std::get_if<T>(&it->second);
}

bool Flag(const Report& report, const std::string& key) {
  const bool* b = Get<bool>(report, key);
  return b && *b;
}

std::string Text(const Report& report, const std::string& key) {
  const std::string* s = Get<std::string>(report, key);
  return s ? *s : std::string();
}

std::string Entry(const std::map<std::string, std::string>& info, const std::string& key) {
  auto it = info.find(key);
  return it == info.end() ? std::string() : it->second;
}

void PrintAssetsDir(std::ostream& out, const Report& dirs) {
  out << (Flag(dirs, "current_dir_assets") ? "✅ 当前目录 assets:  " + Text(dirs, "current_dir_assets_path")
                                           : std::string("⚠️  当前目录 assets:  未找到"))
      << "\n";
  out << (Flag(dirs, "exec_dir_assets") ? "✅ 程序目录 assets:  " + Text(dirs, "exec_dir_assets_path")
                                        : std::string("⚠️  程序目录 assets:  未找到"))
      << "\n";
  // Without the platform folder the count and the file list have no meaning, so the section ends
  // after the optional error text.
  if (!Flag(dirs, "platform_assets_exists")) {
    out << "❌ 平台依赖目录:    未找到\n";
    if (std::string err = Text(dirs, "platform_assets_error"); !err.empty()) out << "   错误: " << err << "\n";
    return;
  }
  out << "✅ 平台依赖目录:    " << Text(dirs, "platform_assets_path") << "\n";
  // Kept as a pointer to tell "no count" from a count of zero: an empty folder prints 0 and no
  // list, an unreadable one takes the branch below.
  const std::int64_t* count = Get<std::int64_t>(dirs, "platform_assets_file_count");
  if (!count) {
    // The folder is there but could not be listed.
    out << "   包含文件数:      无法读取\n";
    return;
  }
  out << "   包含文件数:      " << *count << "\n";
  const auto* files = Get<std::vector<std::string>>(dirs, "platform_assets_files");
  if (files && !files->empty()) {
    out << "   文件列表:\n";
    for (const std::string& name : *files) out << "     - " << name << "\n";
  }
}

ErrorPtr RunDoctor(Command& cmd, const std::vector<std::string>&) {
  std::ostream& out = cmd.io().out;
  const std::string rule(20, '-');
  std::map<std::string, std::string> info = assets::GetAssetInfo();

  out << "📋 环境诊断\n" << std::string(50, '=') << "\n";
  out << "\n🖥️  平台信息\n"
      << rule << "\n"
      << "操作系统:      " << Entry(info, "platform") << "\n"
      << "架构:          " << Entry(info, "arch") << "\n"
      << "程序目录:      " << Entry(info, "executable_dir") << "\n"
      << "工作目录:      " << Entry(info, "working_dir") << "\n";

  out << "\n📦 依赖文件状态\n" << rule << "\n";
  for (const char* tool : assets::kRequiredTools) {
    std::string entry = Entry(info, tool);
    // The colon is joined before padding, so it stays next to the name and the blanks follow it.
    std::string name = PadRight(std::string(tool) + ":", 20);
    // The comparison depends on this exact wording in the map; with another text for a tool that
    // was not found, the line would get the ✅ mark.
    if (entry == "未找到") {
      out << "❌ " << name << " " << entry << "\n";
    } else {
      out << "✅ " << name << " " << entry << (assets::IsBundled(tool) ? " (打包依赖)" : " (系统依赖)") << "\n";
    }
  }

  out << "\n📁 Assets 目录状态\n" << rule << "\n";
  PrintAssetsDir(out, assets::GetAssetsDirInfo());

  out << "\n🔍 依赖验证\n" << rule << "\n";
  // The error is shown in the report and also returned, which makes the command fail. The closing
  // tips are therefore printed only after a successful validation.
  if (ErrorPtr err = assets::ValidateAssets()) {
    out << "❌ " << err->Text() << "\n";
    return err;
  }
  out << "✅ 所有依赖文件正常\n"
      << "\n💡 提示\n"
      << rule << "\n"
      << "• 打包依赖：程序自带依赖文件，无需系统安装\n"
      << "• 系统依赖：使用系统中已安装的依赖\n"
      << "• 如需打包依赖，请参考 assets/README.md\n";
  return nullptr;
}

}  // namespace

std::unique_ptr<Command> NewDoctorCommand() {
  auto cmd = std::make_unique<Command>();
  cmd->use = "doctor";
  cmd->shortText = "检查依赖和环境";
  cmd->longText = "检查依赖文件和环境配置，诊断问题。";
  // Extra words are accepted, and RunDoctor ignores them.
  cmd->args = ArbitraryArgs();
  cmd->run = RunDoctor;
  return cmd;
}

}  // namespace probex::cli

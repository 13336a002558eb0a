/*
 * Builds the `config` command group, whose sub-commands show or change the default token and the
 * API host and print the path of the configuration file. NewConfigCommand ties every run function
 * to its name, help texts and argument check. The run functions obtain their configuration through
 * config::GetConfig() and write to the stream of the running command tree. An error from a setter
 * is returned with a prefix naming the failed operation, while a cancelled or needless clearing
 * counts as success.
 */
#include <sys/stat.h>

#include <cerrno>
#include <istream>
#include <ostream>
#include <sstream>

#include "internal/cli/root.hpp"
#include "internal/cli/text.hpp"
#include "internal/config/config.hpp"

namespace probex::cli {
namespace {

using errors::ErrorPtr;
using Args = std::vector<std::string>;

constexpr Example kConfigExamples[] = {
    {"probex config set-token <token>", "设置默认token"}, {"probex config get-token", "查看当前默认token"},
    {"probex config clear-token", "清除默认token"},       {"probex config set-api-host <host>", "设置API Host"},
    {"probex config get-api-host", "查看当前API Host"},   {"probex config path", "显示配置文件路径"},
};

std::unique_ptr<Command> NewCommand(std::string use, std::string shortText, std::string longText, ArgsFn args,
                                    RunFn run) {
  auto cmd = std::make_unique<Command>();
  cmd->use = std::move(use);
  cmd->shortText = std::move(shortText);
  cmd->longText = std::move(longText);
  cmd->args = std::move(args);
  cmd->run = std::move(run);
  return cmd;
}

// "-" in place of the token: one line from standard input, so the token never has to appear
// on a command line, where other users of the machine can read it.
ErrorPtr ReadTokenLine(std::istream& in, std::string* token) {
  // getline succeeds when it has read at least one character, so a last line without a line feed
  // ("abc" from a pipe) is accepted. Input that ends at once leaves the token empty and gives the
  // error.
  if (!std::getline(in, *token) && token->empty()) {
    return errors::New("从标准输入读取token失败: 没有输入");
  }
  // getline strips the line feed but keeps the carriage return of a CRLF line; "abc\r" becomes
  // "abc" here, as the '\r' would otherwise be stored with the token.
  if (!token->empty() && token->back() == '\r') token->pop_back();
  return nullptr;
}

// Reading args[0] relies on the ExactArgs(1) check given to this command in NewConfigCommand.
ErrorPtr RunSetToken(Command& cmd, const Args& args) {
  std::string token = args[0];
  if (token == "-") {
    if (ErrorPtr err = ReadTokenLine(cmd.io().in, &token)) return err;
  }
  config::Config& cfg = config::GetConfig();
  if (ErrorPtr err = cfg.SetDefaultToken(token)) return errors::Wrapf("设置默认token失败: ", err);
  cmd.io().out << "✓ 默认token已设置成功\n"
               << "配置文件路径: " << cfg.GetConfigPath() << "\n";
  return nullptr;
}

ErrorPtr RunGetToken(Command& cmd, const Args&) {
  config::Config& cfg = config::GetConfig();
  cfg.Load();
  std::string token = cfg.DefaultToken();
  std::ostream& out = cmd.io().out;
  if (token.empty()) {
    out << "未设置默认token\n\n使用以下命令设置:\n  probex config set-token <token>\n";
    return nullptr;
  }
  // A 12-byte token is shown as its first 8 bytes and "...", while one of 8 bytes or fewer is
  // printed whole.
  std::string shown = token.size() > 8 ? std::string(TruncateBytes(token, 8)) + "..." : token;
  out << "默认token: " << shown << "\n"
      << "配置文件路径: " << cfg.GetConfigPath() << "\n";
  return nullptr;
}

ErrorPtr RunClearToken(Command& cmd, const Args&) {
  config::Config& cfg = config::GetConfig();
  cfg.Load();
  std::ostream& out = cmd.io().out;
  // With nothing to clear, the command ends before the question, so it does not wait for input.
  if (cfg.DefaultToken().empty()) {
    out << "未设置默认token，无需清除\n";
    return nullptr;
  }
  // The question has no line feed, so it is flushed to be visible before getline blocks.
  out << "确定要清除默认token吗？(y/N): " << std::flush;
  std::string line, answer;
  std::getline(cmd.io().in, line);
  // Extraction skips blanks and takes the first word: " y " confirms, "yes" does not. An empty
  // line or the end of input leaves `answer` empty, which cancels.
  std::istringstream(line) >> answer;
  if (answer != "y" && answer != "Y") {
    out << "操作已取消\n";
    return nullptr;
  }
  if (ErrorPtr err = cfg.ClearDefaultToken()) return errors::Wrapf("清除默认token失败: ", err);
  out << "✓ 默认token已清除\n";
  return nullptr;
}

ErrorPtr RunPath(Command& cmd, const Args&) {
  std::string path = config::GetConfig().GetConfigPath();
  struct stat st;
  // errno is read only once stat has failed, since a successful call does not set it meaningfully.
  // ENOENT alone counts as missing; another failure such as EACCES takes the "已存在" branch.
  bool missing = ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
  cmd.io().out << "配置文件路径: " << path << "\n"
               << (missing ? "状态: 配置文件不存在（将在首次设置时创建）" : "状态: 配置文件已存在") << "\n";
  return nullptr;
}

ErrorPtr RunSetAPIHost(Command& cmd, const Args& args) {
  config::Config& cfg = config::GetConfig();
  // The host is set first, so that the endpoint printed below is asked for after the change.
  if (ErrorPtr err = cfg.SetAPIHost(args[0])) return errors::Wrapf("设置API Host失败: ", err);
  cmd.io().out << "✓ API Host已设置成功\n"
               << "新Host: " << args[0] << "\n"
               << "完整Endpoint: " << cfg.GetAPIEndpoint() << "\n"
               << "配置文件路径: " << cfg.GetConfigPath() << "\n";
  return nullptr;
}

ErrorPtr RunGetAPIHost(Command& cmd, const Args&) {
  config::Config& cfg = config::GetConfig();
  std::string host = cfg.GetAPIHost();
  // The status comes from comparing values, so a host set explicitly to the default one is still
  // reported as the default.
  bool isDefault = host == config::DefaultAPIHost();
  cmd.io().out << "API Host: " << host << "\n"
               << (isDefault ? "状态: 使用默认Host" : "状态: 使用自定义Host") << "\n"
               << "完整Endpoint: " << host << config::kSkuPath << "\n"
               << "配置文件路径: " << cfg.GetConfigPath() << "\n";
  return nullptr;
}

}  // namespace

std::unique_ptr<Command> NewConfigCommand() {
  // The null run makes `config` a pure group that prints its help; the work is done by the
  // sub-commands added below.
  auto config = NewCommand("config", "管理应用配置", "管理应用配置，包括设置默认token、API host等配置项", nullptr,
                           nullptr);
  config->example = ExampleLines(kConfigExamples, ExampleColumn(kConfigExamples));
  config->AddCommand(NewCommand("set-token <token>", "设置默认token",
                                "设置默认的API token，设置后在查询SKU时可以省略token参数", ExactArgs(1), RunSetToken));
  config->AddCommand(NewCommand("get-token", "查看当前默认token", "查看当前设置的默认token（仅显示前8个字符）",
                                NoArgs(), RunGetToken));
  config->AddCommand(NewCommand("clear-token", "清除默认token", "清除已设置的默认token", NoArgs(), RunClearToken));
  config->AddCommand(NewCommand("path", "显示配置文件路径", "显示配置文件的完整路径", NoArgs(), RunPath));
  config->AddCommand(
      NewCommand("set-api-host <host>", "设置API Host",
                 "设置SKU查询API的Host地址。路径部分固定为 /xw/api/qz/desktop/QuerySku。如果不设置，默认使用 " +
                     config::DefaultAPIHost(),
                 ExactArgs(1), RunSetAPIHost));
  config->AddCommand(NewCommand("get-api-host", "查看当前API Host", "查看当前设置的API Host地址和完整的Endpoint",
                                NoArgs(), RunGetAPIHost));
  return config;
}

}  // namespace probex::cli

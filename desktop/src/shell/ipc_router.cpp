#include "shell/ipc_router.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

#include <utility>

namespace korvane::shell {
namespace {

CommandReply BadArg(const std::string& op, const char* key, const char* expected) {
  return CommandReply::Reject("invalid args `" + std::string(key) + "` for command `" + op + "`: expected " + expected);
}

const nlohmann::json* Field(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

std::string NewChannelKey() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::abort();  // no key, no bridge: never run with a guessable one
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
}

std::string BridgeWithKey(std::string_view bridgeSource, const std::string& key) {
  std::string out(bridgeSource);
  if (std::size_t at = out.find(kChannelKeyPlaceholder); at != std::string::npos) {
    out.replace(at, kChannelKeyPlaceholder.size(), key);
  }
  return out;
}

bool FromOwnBridge(const nlohmann::json& message, const std::string& key) {
  if (!message.is_object() || key.empty()) return false;
  auto it = message.find("key");
  if (it == message.end() || !it->is_string()) return false;
  const std::string& given = it->get_ref<const std::string&>();
  if (given.size() != key.size()) return false;
  unsigned char diff = 0;  // the same time whatever matches
  for (std::size_t i = 0; i < key.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ key[i]);
  return diff == 0;
}

nlohmann::ordered_json ReplyEnvelope(const CommandReply& reply) {
  nlohmann::ordered_json env;
  env["ok"] = reply.ok;
  if (reply.ok) {
    env["value"] = reply.value;
  } else {
    env["error"] = reply.error;
  }
  return env;
}

void IpcRouter::Handle(const nlohmann::json& message, AnswerFn answer) {
  const nlohmann::json* cmd = Field(message, "cmd");
  if (cmd == nullptr || !cmd->is_string()) {
    answer(CommandReply::Reject("invalid IPC message: expected {cmd, args}"));
    return;
  }
  std::string name = cmd->get<std::string>();
  const nlohmann::json* args = Field(message, "args");
  nlohmann::json argValue = args == nullptr ? nlohmann::json() : *args;

  if (IsFrameworkOperation(name)) {
    // Nothing of a refused operation runs.
    if (!deps_.capability->Allows(name)) {
      answer(CommandReply::Reject(AclDeniedText(name)));
      return;
    }
    answer(RunOperation(name, argValue));
    return;
  }

  CommandCall call{name, std::move(argValue), false, deps_.events};
  if (!deps_.commands || !deps_.commands(std::move(call), answer)) {
    answer(CommandReply::Reject("command " + name + " not found"));
  }
}

CommandReply IpcRouter::RunOperation(const std::string& op, const nlohmann::json& args) {
  if (op == "plugin:event|listen" || op == "plugin:event|unlisten") {
    const nlohmann::json* event = Field(args, "event");
    if (event == nullptr || !event->is_string()) return BadArg(op, "event", "a string");
    const char* idKey = op == "plugin:event|listen" ? "handler" : "eventId";
    const nlohmann::json* id = Field(args, idKey);
    if (id == nullptr || !id->is_number_integer()) return BadArg(op, idKey, "an integer");
    if (deps_.events == nullptr) return CommandReply::Reject("events are not available");
    if (op == "plugin:event|listen") {
      deps_.events->Listen(event->get<std::string>(), id->get<int64_t>());
      return CommandReply::Value(id->get<int64_t>());
    }
    deps_.events->Unlisten(event->get<std::string>(), id->get<int64_t>());
    return CommandReply::Value();
  }
  if (op == "plugin:event|emit" || op == "plugin:event|emit_to") {
    const nlohmann::json* event = Field(args, "event");
    if (event == nullptr || !event->is_string()) return BadArg(op, "event", "a string");
    const nlohmann::json* payload = Field(args, "payload");
    if (deps_.events == nullptr) return CommandReply::Reject("events are not available");
    // One window: every target is this window.
    Status st = deps_.events->Emit(event->get<std::string>(),
                                   payload == nullptr ? nlohmann::ordered_json() : nlohmann::ordered_json(*payload));
    return st.ok() ? CommandReply::Value() : CommandReply::Reject(st.error().Display());
  }
  if (op == "plugin:opener|open") {
    const nlohmann::json* target = Field(args, "target");
    if (target == nullptr || !target->is_string()) return BadArg(op, "target", "a string");
    std::string text = target->get<std::string>();
    if (!OpenerAllows(text)) return CommandReply::Reject("Not allowed to open " + text);
    if (!deps_.open) return CommandReply::Reject("opening is not available");
    Status st = deps_.open(text);
    return st.ok() ? CommandReply::Value() : CommandReply::Reject(st.error().Display());
  }
  if (op == "plugin:app|name") return CommandReply::Value(std::string(deps_.identity.name));
  if (op == "plugin:app|version") return CommandReply::Value(std::string(deps_.identity.version));
  if (op == "plugin:app|identifier") return CommandReply::Value(std::string(deps_.identity.identifier));
  return CommandReply::Reject("Command " + op + " is not provided by this program");
}

}  // namespace korvane::shell

#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/app_identity.hpp"
#include "shell/capability.hpp"
#include "shell/command.hpp"
#include "shell/event_hub.hpp"

namespace korvane::shell {

/// Answers one call; may be called on any thread, exactly once per call.
using AnswerFn = std::function<void(CommandReply)>;
/// The program's command handler: takes the calls it knows (answering each once) and declines
/// the rest by returning false.
using CommandSink = std::function<bool(CommandCall call, AnswerFn answer)>;
/// Opens an address with the system's default handler.
using OpenFn = std::function<Status(const std::string& target)>;

/// The reply as the page receives it: {"ok":true,"value":...} or {"ok":false,"error":"text"},
/// so a rejection reaches the page as the bare text.
nlohmann::ordered_json ReplyEnvelope(const CommandReply& reply);

/// The placeholder in the page bridge's source that the shell replaces with its channel key.
inline constexpr std::string_view kChannelKeyPlaceholder = "@KORVANE_CHANNEL_KEY@";

/// A fresh channel key: 32 hexadecimal digits from the system's random source.
std::string NewChannelKey();

/// The bridge source with its channel key filled in.
std::string BridgeWithKey(std::string_view bridgeSource, const std::string& key);

/// Whether a page message comes from the bridge the shell put into the top-level page: only
/// that script knows the key, and it keeps it out of reach of every frame. Messages from any
/// other frame (which can post to the handler too) are left unanswered.
bool FromOwnBridge(const nlohmann::json& message, const std::string& key);

/// Routes the page's messages: framework operations (checked against the capability first) and
/// the program's commands.
class IpcRouter {
 public:
  struct Deps {
    const Capability* capability = &Capability::MainWindow();
    CommandSink commands;
    EventHub* events = nullptr;
    OpenFn open;
    AppIdentity identity;
  };
  explicit IpcRouter(Deps deps) : deps_(std::move(deps)) {}

  /// One message of the page, {"cmd": name, "args": object}. Called on the main thread; the
  /// answer may come later from another thread.
  void Handle(const nlohmann::json& message, AnswerFn answer);

 private:
  CommandReply RunOperation(const std::string& op, const nlohmann::json& args);

  Deps deps_;
};

}  // namespace korvane::shell

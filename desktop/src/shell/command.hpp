#pragma once

#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "error/app_error.hpp"

namespace korvane {

/// Delivers an event to the listeners of that name in every window. Safe from any thread.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  /// Fails only when the payload cannot be written or the delivery fails.
  virtual Status Emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;
};

/// One call of a command by the page.
struct CommandCall {
  std::string name;
  /// The argument object as parsed by the framework (keys in byte order, a repeated key keeps
  /// its last value); null when the call carried no JSON.
  nlohmann::json args;
  /// The call carried raw bytes instead of a JSON object.
  bool bytesPayload = false;
  /// The application handle, for commands that emit events.
  EventEmitter* app = nullptr;
};

/// A command's answer: a JSON value that resolves the page's call, or a text that rejects it.
struct CommandReply {
  bool ok = true;
  nlohmann::ordered_json value;  ///< null for a command that returns nothing
  std::string error;             ///< the rejection text, as the page receives it

  static CommandReply Value(nlohmann::ordered_json v = nullptr) { return {true, std::move(v), {}}; }
  static CommandReply Reject(std::string text) { return {false, nullptr, std::move(text)}; }
  /// Rejects with the error's display text, nothing added.
  static CommandReply Fail(const AppError& err) { return Reject(err.Display()); }
};

/// A command handler. Task commands run on their own thread and may block.
using CommandHandler = std::function<CommandReply(const CommandCall& call)>;

}  // namespace korvane

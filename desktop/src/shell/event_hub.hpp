#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "shell/command.hpp"

namespace korvane::shell {

/// Runs a task on the window's main thread; safe from any thread.
using PostFn = std::function<void(std::function<void()>)>;
/// Evaluates a script in the window's page; called on the main thread only.
using ScriptFn = std::function<void(const std::string& script)>;

/// The page's event listeners and the program's emit. Listeners are registered by the page's
/// listen calls; an emit reaches every listener of its name that exists when it is sent.
class EventHub : public EventEmitter {
 public:
  EventHub(PostFn post, ScriptFn runScript) : post_(std::move(post)), runScript_(std::move(runScript)) {}

  void Listen(const std::string& event, int64_t handlerId);
  void Unlisten(const std::string& event, int64_t handlerId);
  /// Drops every listener (the page that registered them is gone).
  void Clear();

  /// Writes the payload as JSON and hands it to the listeners on the main thread. Any thread.
  Status Emit(const std::string& event, const nlohmann::ordered_json& payload) override;

  /// The script that calls the page's handlers `ids` with one event.
  static std::string DeliveryScript(const std::string& event, const std::set<int64_t>& ids,
                                    const std::string& payloadJson);

 private:
  PostFn post_;
  ScriptFn runScript_;
  std::mutex mu_;
  std::map<std::string, std::set<int64_t>> listeners_;
};

}  // namespace korvane::shell

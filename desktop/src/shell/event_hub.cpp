/*
 * Keeps a set of handler ids per event name and turns an emit into one script that calls them in
 * the page. Emit serializes on the calling thread, copies the ids under the mutex and posts the
 * finished script, so the lock is not held while the task is posted.
 */
#include "shell/event_hub.hpp"

namespace korvane::shell {

void EventHub::Listen(const std::string& event, int64_t handlerId) {
  std::lock_guard lock(mu_);
  listeners_[event].insert(handlerId);
}

void EventHub::Unlisten(const std::string& event, int64_t handlerId) {
  std::lock_guard lock(mu_);
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  it->second.erase(handlerId);
  if (it->second.empty()) listeners_.erase(it);
}

void EventHub::Clear() {
  std::lock_guard lock(mu_);
  listeners_.clear();
}

std::string EventHub::DeliveryScript(const std::string& event, const std::set<int64_t>& ids,
                                     const std::string& payloadJson) {
  // JSON texts are valid script literals, so names and payloads go in as JSON.
  std::string eventJson = nlohmann::json(event).dump();
  std::string script = "(() => { const k = window.__KORVANE__; if (!k) return;";
  for (int64_t id : ids) {
    std::string idText = std::to_string(id);
    script += " k.__deliver(" + idText + ", {event: " + eventJson + ", id: " + idText + ", payload: " + payloadJson +
              "});";
  }
  return script + " })();";
}

Status EventHub::Emit(const std::string& event, const nlohmann::ordered_json& payload) {
  std::string payloadJson;
  try {
    // dump throws on text that is not valid UTF-8. Trying payload and name here turns that into a
    // returned error before anything is posted.
    payloadJson = payload.dump();
    (void)nlohmann::json(event).dump();  // the name must be writable too
  } catch (const nlohmann::json::exception& e) {
    return JsonError{e.what()};
  }
  std::set<int64_t> ids;
  {
    std::lock_guard lock(mu_);
    auto it = listeners_.find(event);
    if (it != listeners_.end()) ids = it->second;
  }
  if (ids.empty()) return Unit{};
  // The task owns its copies of the runner and the script, so it does not touch the hub when it
  // runs. An Unlisten after the ids were copied does not remove its id from this script.
  post_([run = runScript_, script = DeliveryScript(event, ids, payloadJson)] { run(script); });
  return Unit{};
}

}  // namespace korvane::shell

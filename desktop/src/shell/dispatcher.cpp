#include "shell/dispatcher.hpp"

#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace korvane {
namespace {

// A handler that throws still answers: the page's call never hangs.
CommandReply RunGuarded(const CommandHandler& handler, const CommandCall& call) {
  try {
    return handler(call);
  } catch (const std::exception& e) {
    return CommandReply::Reject(std::string("command ") + call.name + " failed: " + e.what());
  } catch (...) {
    return CommandReply::Reject("command " + call.name + " failed");
  }
}

}  // namespace

const CommandEntry* Dispatcher::Find(std::string_view name) const {
  for (const CommandEntry& entry : table_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

bool Dispatcher::Dispatch(CommandCall call, CommandAnswer answer) const {
  const CommandEntry* entry = Find(call.name);
  if (entry == nullptr) return false;
  if (entry->mode == RunMode::AtOnce) {
    answer(RunGuarded(entry->handler, call));
    return true;
  }
  // The worker owns its copies of everything it touches. When not a single thread can be started
  // the call is refused rather than run here, on the window's thread.
  auto answerOnce = std::make_shared<CommandAnswer>(std::move(answer));
  const std::string name = call.name;
  const bool posted = (entry->mode == RunMode::DeviceTask ? deviceTasks_ : tasks_)
                          .Post([handler = entry->handler, call = std::move(call), answerOnce] {
                            (*answerOnce)(RunGuarded(handler, call));
                          });
  if (!posted) (*answerOnce)(CommandReply::Reject("command " + name + " failed: no thread to run it"));
  return true;
}

}  // namespace korvane

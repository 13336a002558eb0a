#include "shell/dispatcher.hpp"

#include <exception>
#include <memory>
#include <system_error>
#include <thread>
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
  // A thread per task: handlers block for long and watch tasks never end, so a fixed pool
  // could starve. The thread owns its copies of everything it touches.
  auto task = std::make_shared<std::pair<CommandCall, CommandAnswer>>(std::move(call), std::move(answer));
  try {
    std::thread([handler = entry->handler, task] { task->second(RunGuarded(handler, task->first)); }).detach();
  } catch (const std::system_error& e) {
    // No thread to be had: the page's call is still answered, never left hanging.
    task->second(CommandReply::Reject("command " + task->first.name + " failed: " + e.what()));
  }
  return true;
}

}  // namespace korvane

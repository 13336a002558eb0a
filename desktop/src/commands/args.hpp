#pragma once

// Reading one argument of a page call, with the framework's rejection texts.

#include <optional>
#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "shell/command.hpp"

namespace korvane {

/// The argument `key` of the call read as T, or nullopt with the rejection text for the page:
/// "invalid args `key` for command `name`: " followed by the cause (missing key, bytes payload,
/// or the reader's message without a position).
template <class T>
std::optional<T> ReadArg(const CommandCall& call, std::string_view key, std::string* rejection) {
  const std::string k(key);
  const std::string prefix = "invalid args `" + k + "` for command `" + call.name + "`: ";
  if (call.bytesPayload) {
    *rejection = prefix + "command " + call.name + " expected a value for key " + k +
                 " but the IPC call used a bytes payload";
    return std::nullopt;
  }
  if (!call.args.is_object() || !call.args.contains(k)) {
    *rejection = prefix + "command " + call.name + " missing required key " + k;
    return std::nullopt;
  }
  auto read = json::FromValue<T>(call.args.at(k));
  if (!read) {
    *rejection = prefix + read.error().json()->message;
    return std::nullopt;
  }
  return std::move(read).value();
}

}  // namespace korvane

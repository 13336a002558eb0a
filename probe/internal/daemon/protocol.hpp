#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"
#include "pkg/json/writer.hpp"

namespace probex::daemon {

/// Command names of the line protocol.
namespace cmd {
inline constexpr char kList[] = "list";
inline constexpr char kInfo[] = "info";
inline constexpr char kBattery[] = "battery";
inline constexpr char kStorage[] = "storage";
inline constexpr char kPing[] = "ping";
inline constexpr char kQuit[] = "quit";
}  // namespace cmd

/// One request line. Absent or null texts read as empty; `params` is kept as sent (null when
/// absent).
struct Request {
  std::string ID;
  std::string Cmd;
  std::string UDID;
  std::string Token;
  json::Value Params;

  /// `params` is an object whose `refresh` is the JSON value true.
  bool WantsRefresh() const;
};

/// Decodes one input line (line end already removed). Fails for anything but one JSON object
/// whose `id`, `cmd`, `udid` and `token`, when present and not null, are texts; other keys are
/// ignored. The error's text is the reader's description of the fault.
errors::Result<Request> DecodeRequest(std::string_view line);

/// One reply line.
struct Response {
  std::string ID;
  bool Success = false;
  json::Value Data;   ///< null on failure
  std::string Error;  ///< left out of the line when empty

  static Response Ok(std::string id, json::Value data);
  static Response Fail(std::string id, std::string error);
};

json::Value ToJson(const Response& r);

/// The two watch events.
inline constexpr char kDeviceAttached[] = "device_attached";
inline constexpr char kDeviceDetached[] = "device_detached";

/// One event line: the event name, when it was built (whole seconds) and its data.
struct DeviceEvent {
  std::string Event;
  std::string Timestamp;
  json::Value Data;
};

json::Value ToJson(const DeviceEvent& e);

/// RFC 3339 local time in whole seconds, as event lines carry it.
std::string EventTime(std::chrono::system_clock::time_point when);

/// The compact line for a value (no line end), or the writer's error text.
errors::Result<std::string> EncodeLine(const json::Value& value);

}  // namespace probex::daemon

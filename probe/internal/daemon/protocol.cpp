/*
 * Turns request lines into Request values, and responses and events into compact JSON lines.
 * DecodeRequest parses the line, insists on an object and passes each text field through ReadText,
 * stopping at the first fault. On the way out, ToJson builds the object and EncodeLine makes it
 * text. Faults come back as error results, including the parser's exceptions.
 */
#include "internal/daemon/protocol.hpp"

#include <exception>

namespace probex::daemon {
namespace {

const char* TypeName(const json::Value& v) { return v.type_name(); }

/// A text field: absent or null is empty; anything but a text is a decoding fault.
errors::ErrorPtr ReadText(const json::Value& obj, const char* key, std::string* out) {
  auto it = obj.find(key);
  // Returns with the target untouched, which leaves the empty string of a fresh Request.
  if (it == obj.end() || it->is_null()) return nullptr;
  if (!it->is_string()) {
    return errors::New(std::string("cannot read ") + TypeName(*it) + " into text field \"" + key + "\"");
  }
  *out = it->get<std::string>();
  return nullptr;
}

}  // namespace

bool Request::WantsRefresh() const {
  if (!Params.is_object()) return false;
  auto it = Params.find("refresh");
  // The type is tested before the value is taken, so 1 or "true" counts as no refresh rather than
  // a fault.
  return it != Params.end() && it->is_boolean() && it->get<bool>();
}

errors::Result<Request> DecodeRequest(std::string_view line) {
  json::Value doc;
  try {
    // The whole line must be one value: an empty line or a second object after the first throws
    // here.
    doc = json::Value::parse(line.begin(), line.end());
  } catch (const std::exception& e) {
    return errors::New(e.what());
  }
  if (!doc.is_object()) return errors::New(std::string("cannot read ") + TypeName(doc) + " as a request object");
  Request req;
  for (auto [key, field] : {std::pair{"id", &req.ID}, {"cmd", &req.Cmd}, {"udid", &req.UDID}, {"token", &req.Token}}) {
    if (errors::ErrorPtr err = ReadText(doc, key, field)) return err;
  }
  // Kept without a type check; WantsRefresh copes with params that are not an object.
  if (auto it = doc.find("params"); it != doc.end()) req.Params = *it;
  return req;
}

Response Response::Ok(std::string id, json::Value data) { return Response{std::move(id), true, std::move(data), ""}; }

Response Response::Fail(std::string id, std::string error) {
  return Response{std::move(id), false, nullptr, std::move(error)};
}

json::Value ToJson(const Response& r) {
  json::Value v = json::Value::object();
  v["id"] = r.ID;
  v["success"] = r.Success;
  // Written on failure too, as null, whereas an empty error leaves its key out.
  v["data"] = r.Data;
  json::PutOmitEmpty(v, "error", r.Error);
  return v;
}

json::Value ToJson(const DeviceEvent& e) {
  json::Value v = json::Value::object();
  v["event"] = e.Event;
  v["timestamp"] = e.Timestamp;
  v["data"] = e.Data;
  return v;
}

std::string EventTime(std::chrono::system_clock::time_point when) {
  // Floor cuts the fraction instead of rounding: 1700000000.123 s becomes 1700000000 s.
  return json::FormatTime(std::chrono::floor<std::chrono::seconds>(when));
}

errors::Result<std::string> EncodeLine(const json::Value& value) {
  std::string out, err;
  if (!json::Encode(value, json::Style::Compact, &out, &err)) return errors::New(err);
  return out;
}

}  // namespace probex::daemon

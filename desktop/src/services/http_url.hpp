#pragma once

// Reading an absolute http(s) address into the parts that decide which server it reaches.

#include <optional>
#include <string>

namespace korvane::services {

/// Scheme, host and port of an http(s) address; the port is the scheme's default when the
/// address names none. Scheme and host are in lower case.
struct HttpOrigin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const HttpOrigin&) const = default;
};

/// The origin of an absolute http:// or https:// address with a host; none for anything else
/// (another scheme, a relative address, a malformed one, white space or control characters).
std::optional<HttpOrigin> ParseHttpOrigin(const std::string& url);

}  // namespace korvane::services

#include "shell/origin.hpp"

#include <algorithm>
#include <cctype>

#include "shell/app_identity.hpp"

namespace korvane::shell {

std::string OriginOf(std::string_view uri) {
  size_t sep = uri.find("://");
  if (sep == std::string_view::npos || sep == 0) return {};
  size_t end = uri.find_first_of("/?#", sep + 3);
  std::string origin(uri.substr(0, end));
  if (origin.size() == sep + 3) return {};  // no authority
  std::transform(origin.begin(), origin.end(), origin.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return origin;
}

bool IsOwnOrigin(std::string_view uri, bool devMode) {
  // The whole authority is compared, so "http://localhost:1420@elsewhere" is not ours.
  std::string origin = OriginOf(uri);
  if (origin == kAppOrigin) return true;
  return devMode && origin == kDevServerOrigin;
}

}  // namespace korvane::shell

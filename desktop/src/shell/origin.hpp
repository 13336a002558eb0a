#pragma once

#include <string>
#include <string_view>

namespace korvane::shell {

/// "scheme://authority" of an absolute address, lower-cased; empty when it has no authority.
std::string OriginOf(std::string_view uri);

/// Whether a page at `uri` is one the program serves itself: the embedded files, or the
/// development server in development mode. Only such pages may call anything or be shown.
bool IsOwnOrigin(std::string_view uri, bool devMode);

}  // namespace korvane::shell

#pragma once

#include <string>
#include <string_view>

namespace korvane::util {

bool IsValidUtf8(std::string_view text);

/// The text with each byte that does not start a valid UTF-8 sequence replaced by U+FFFD.
std::string Utf8Lossy(std::string_view text);

/// The text without leading and trailing Unicode white space.
std::string_view TrimUnicodeSpace(std::string_view text);

}  // namespace korvane::util

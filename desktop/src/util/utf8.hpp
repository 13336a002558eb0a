#pragma once

#include <string>
#include <string_view>

namespace korvane::util {

/// Whether the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

/// The bytes as UTF-8, each maximal ill-formed subsequence replaced by one U+FFFD.
std::string Utf8Lossy(std::string_view text);

/// The text without leading and trailing Unicode white space.
std::string_view TrimUnicodeSpace(std::string_view text);

}  // namespace korvane::util

#pragma once

#include <string>
#include <string_view>

namespace korvane::utf8 {

/// Whether the bytes are well-formed UTF-8.
bool IsValid(std::string_view bytes);
/// The bytes as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD.
std::string Lossy(std::string_view bytes);

}  // namespace korvane::utf8

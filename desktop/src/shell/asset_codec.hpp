#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane::shell {

/// Window of every embedded stream, as log2 of its size.
inline constexpr int kAssetWindowBits = 22;

/// Decodes one complete brotli stream with 4096-byte working buffers; none when the stream is
/// damaged or incomplete.
std::optional<std::string> BrotliDecode(std::string_view stored);

}  // namespace korvane::shell

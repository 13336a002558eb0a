#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane::shell {

/// Window of every embedded stream, as log2 of its size.
inline constexpr int kAssetWindowBits = 22;

/// One brotli stream, compressed at the highest quality with a 22-bit window.
std::string BrotliCompress(std::string_view plain);

/// One brotli stream that holds `plain` in uncompressed meta-blocks, for files that are already
/// compressed (PNG): the stored size is the plain size plus 4 bytes up to 64 KiB.
std::string BrotliStore(std::string_view plain);

/// Decodes one complete brotli stream with 4096-byte working buffers; none when the stream is
/// damaged or incomplete.
std::optional<std::string> BrotliDecode(std::string_view stored);

}  // namespace korvane::shell

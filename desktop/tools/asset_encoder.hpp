#pragma once

#include <string>
#include <string_view>

#include "shell/asset_codec.hpp"

// The encoding side of the embedded files: only the build tool and the tests link it.
namespace korvane::shell {

/// One brotli stream, compressed at the highest quality with a 22-bit window.
std::string BrotliCompress(std::string_view plain);

/// One brotli stream that holds `plain` in uncompressed meta-blocks, for files that are already
/// compressed (PNG): the stored size is the plain size plus 4 bytes up to 64 KiB.
std::string BrotliStore(std::string_view plain);

}  // namespace korvane::shell

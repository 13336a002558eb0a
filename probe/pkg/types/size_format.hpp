#pragma once

#include <cstdint>
#include <string>

namespace probex::types {

/// 1024-based size text: "1023 B", "1.5 KB", "256.0 GB"; negative sizes print as bytes.
std::string FormatBytes(std::int64_t size);

/// The same with 1000-based units (1000 bytes read "1.0 KB").
std::string FormatBytesDecimal(std::int64_t size);

}  // namespace probex::types

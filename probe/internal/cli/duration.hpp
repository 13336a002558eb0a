#pragma once

#include <chrono>
#include <string_view>

#include "pkg/errors/error.hpp"

namespace probex::cli {

/// A duration text such as "10s", "1m30s", "1.5h" or "-250ms": an optional sign, then one or
/// more decimal numbers (each with an optional fraction) each followed by a unit "ns", "us"
/// (also "µs"/"μs"), "ms", "s", "m" or "h"; "0" alone is zero. A value beyond a signed 64-bit
/// count of nanoseconds, a number without unit, an unknown unit or an empty text is an error.
errors::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);

}  // namespace probex::cli

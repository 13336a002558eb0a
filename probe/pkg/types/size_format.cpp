/*
 * Scales a byte count by the largest power of the base that fits it and prints one decimal, with
 * one helper serving both bases.
 */
#include "pkg/types/size_format.hpp"

#include <fmt/format.h>

#include "pkg/json/writer.hpp"

namespace probex::types {
namespace {

std::string FormatWithBase(std::int64_t n, std::int64_t base) {
  if (n < base) return fmt::format("{} B", n);
  std::int64_t divisor = base;
  int index = 0;
  // The unit is chosen before rounding: 1048575 / 1024 is 1023, so the loop is skipped and the
  // text reads "1024.0 KB".
  for (std::int64_t q = n / base; q >= base; q /= base) {
    divisor *= base;
    ++index;
  }
  return fmt::format("{} {}B", json::FormatReal(static_cast<double>(n) / static_cast<double>(divisor), 1),
                     "KMGTPE"[index]);
}

}  // namespace

std::string FormatBytes(std::int64_t size) { return FormatWithBase(size, 1024); }
std::string FormatBytesDecimal(std::int64_t size) { return FormatWithBase(size, 1000); }

}  // namespace probex::types

/*
 * Checks and repairs UTF-8 text. Both public functions step through the bytes with Sequence, which
 * measures one character at a time; IsValid stops at the first fault, while Lossy replaces it and
 * goes on.
 */
#include "models/utf8.hpp"

namespace korvane::utf8 {
namespace {

// Length of the well-formed sequence at i, or 0 with `bad` set to the bytes of its maximal
// ill-formed prefix (at least 1).
std::size_t Sequence(std::string_view s, std::size_t i, std::size_t* bad) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t len;
  // These bounds apply to the second byte only. The narrower ones shut out overlong forms (E0,
  // F0), surrogates (ED) and code points above U+10FFFF (F4).
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    // A cut-off sequence at the end of the text fails here as well. For E2 82 41 the fault is at k
    // = 2, so two bytes become one replacement and 41 is read afresh.
    if (i + k >= s.size() || b(i + k) < lo || b(i + k) > hi) {
      *bad = k;
      return 0;
    }
    lo = 0x80, hi = 0xBF;
  }
  return len;
}

}  // namespace

bool IsValid(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t bad = 0;
    const std::size_t n = Sequence(bytes, i, &bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t bad = 0;
    const std::size_t n = Sequence(bytes, i, &bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // bad is at least 1 after a failure, so the loop always moves forward.
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace korvane::utf8

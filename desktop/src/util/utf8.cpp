/*
 * Checks, repairs and trims UTF-8 byte strings. One sequence scanner serves all three public
 * functions: validation stops at the first ill-formed run, lossy decoding replaces that run and
 * resumes right after it, and trimming decodes only sequences the scanner has accepted. The
 * trimmed view points into the caller's bytes, so it must not outlive them.
 */
#include "util/utf8.hpp"

#include <cstdint>

namespace korvane::util {
namespace {

// Length of the well-formed sequence at s[i], or 0 with `bad` set to the length of its maximal
// ill-formed prefix (at least 1), which lossy decoding replaces by one U+FFFD.
size_t Sequence(std::string_view s, size_t i, size_t* bad) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    // The narrowed second byte shuts out overlong forms: E0 80 80 fails at k = 1, since 0x80 is
    // below 0xA0.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= s.size() || byte(i + k) < lo || byte(i + k) > hi) {
      *bad = k;
      return 0;
    }
    // Only the second byte can have a narrowed range; later ones take the full 80 to BF.
    lo = 0x80, hi = 0xBF;
  }
  return len;
}

size_t SequenceAt(std::string_view s, size_t i) {
  size_t bad = 0;
  return Sequence(s, i, &bad);
}

// `len` must come from SequenceAt, as nothing is checked again here. E3 80 80 gives 3 << 12 =
// 0x3000.
uint32_t DecodeAt(std::string_view s, size_t i, size_t len) {
  auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

bool IsUnicodeSpace(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = SequenceAt(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string Utf8Lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t bad = 0;
    size_t n = Sequence(text, i, &bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string_view TrimUnicodeSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t n = SequenceAt(text, begin);
    if (n == 0 || !IsUnicodeSpace(DecodeAt(text, begin, n))) break;
    begin += n;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last sequence.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t n = SequenceAt(text, start);
    // A sequence that does not end exactly at `end` stops the trim. This covers n == 0 too,
    // because end - start is at least 1, so DecodeAt sees well-formed bytes only.
    if (n != end - start || !IsUnicodeSpace(DecodeAt(text, start, n))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace korvane::util

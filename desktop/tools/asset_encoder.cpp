/*
 * Produces brotli streams in two ways: through the library's encoder at its highest quality, or by
 * writing the bit layout by hand around uncompressed data. Both use the same window size, and the
 * compressing path falls back to the hand-written one when the encoder reports failure.
 */
#include "asset_encoder.hpp"

#include <brotli/encode.h>

#include <cstdint>

namespace korvane::shell {
namespace {

// Writes bits least-significant first, as brotli streams are laid out.
class BitWriter {
 public:
  void Put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      // A byte is begun only when a bit needs it, so aligning just resets the position and the
      // unused high bits of the last byte stay zero.
      if (bit_ == 0) out_.push_back('\0');
      if ((value >> i) & 1u) out_.back() = static_cast<char>(out_.back() | (1 << bit_));
      bit_ = (bit_ + 1) % 8;
    }
  }
  void AlignToByte() { bit_ = 0; }
  void Bytes(std::string_view bytes) {
    AlignToByte();
    out_.append(bytes);
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
  int bit_ = 0;
};

}  // namespace

std::string BrotliCompress(std::string_view plain) {
  size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  if (size == 0) size = plain.size() + 1024;
  std::string out(size, '\0');
  BROTLI_BOOL ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, kAssetWindowBits, BROTLI_MODE_GENERIC, plain.size(),
                                         reinterpret_cast<const uint8_t*>(plain.data()), &size,
                                         reinterpret_cast<uint8_t*>(out.data()));
  if (!ok) return BrotliStore(plain);
  out.resize(size);
  return out;
}

std::string BrotliStore(std::string_view plain) {
  BitWriter w;
  // Window size: a set bit, then WBITS - 17 in three bits.
  w.Put(1, 1);
  w.Put(kAssetWindowBits - 17, 3);
  constexpr size_t kMaxBlock = size_t{1} << 16;  // what four nibbles of MLEN can hold
  // 70000 bytes make two blocks, 65536 and 4464; empty input makes none and leaves the window
  // header and the closing bits.
  for (size_t pos = 0; pos < plain.size(); pos += kMaxBlock) {
    std::string_view block = plain.substr(pos, kMaxBlock);
    w.Put(0, 1);                                         // ISLAST
    w.Put(0, 2);                                         // MNIBBLES: 4
    w.Put(static_cast<uint32_t>(block.size() - 1), 16);  // MLEN - 1
    w.Put(1, 1);                                         // ISUNCOMPRESSED
    w.Bytes(block);
  }
  w.Put(1, 1);  // ISLAST
  w.Put(1, 1);  // ISLASTEMPTY
  return w.Take();
}

}  // namespace korvane::shell

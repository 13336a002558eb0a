/*
 * Turns one stored brotli stream back into plain bytes, feeding the decoder pieces of at most 4096
 * bytes and accepting the result when the stream ends exactly where the input does.
 */
#include "shell/asset_codec.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace korvane::shell {

std::optional<std::string> BrotliDecode(std::string_view stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  out.reserve(stored.size());
  constexpr size_t kBuffer = 4096;
  uint8_t buffer[kBuffer];
  size_t inPos = 0;
  while (true) {
    size_t chunk = std::min(kBuffer, stored.size() - inPos);
    size_t availIn = chunk;
    const uint8_t* nextIn = reinterpret_cast<const uint8_t*>(stored.data()) + inPos;
    BrotliDecoderResult rc;
    do {
      // A fresh output buffer per round: one input piece may expand to many times its size, so the
      // decoder is drained before it gets more input.
      size_t availOut = kBuffer;
      uint8_t* nextOut = buffer;
      rc = BrotliDecoderDecompressStream(state.get(), &availIn, &nextIn, &availOut, &nextOut, nullptr);
      out.append(reinterpret_cast<char*>(buffer), kBuffer - availOut);
    } while (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // Counts what the decoder consumed; bytes it left unread keep inPos below the size, which
    // exposes trailing data.
    inPos += chunk - availIn;
    if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean it is not the one stream we stored.
      if (inPos != stored.size()) return std::nullopt;
      return out;
    }
    if (rc == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    if (inPos >= stored.size()) return std::nullopt;  // needs more input than there is
  }
}

}  // namespace korvane::shell

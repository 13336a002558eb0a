/*
 * Answers page requests from the embedded files. ResolveAsset cleans and decodes the request path
 * and tries candidate keys in order; AssetTable::Get looks up and decompresses each one, and the
 * first that decodes is returned with its content type.
 */
#include "shell/embedded_assets.hpp"

#include <array>
#include <utility>

#include "shell/asset_codec.hpp"
#include "util/utf8.hpp"

namespace korvane::shell {
namespace {

// Returns -1 for a non-hex character, which the decoder uses to leave a malformed escape as it
// stands.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Decodes in a single pass, so "%2541" becomes "%41", not "A".
std::string PercentDecodeLossy(std::string_view path) {
  std::string raw;
  raw.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size() && HexValue(path[i + 1]) >= 0 && HexValue(path[i + 2]) >= 0) {
      raw.push_back(static_cast<char>(HexValue(path[i + 1]) * 16 + HexValue(path[i + 2])));
      i += 2;
    } else {
      raw.push_back(path[i]);
    }
  }
  // Repaired after all escapes are joined, because one character may span several of them.
  return util::Utf8Lossy(raw);
}

std::optional<std::string> AssetTable::Get(std::string_view key) const {
  const AssetEntry* entry = lookup_(key);
  // The key is compared again, so a lookup that returns a neighbouring entry counts as a miss.
  if (entry == nullptr || entry->key != key) return std::nullopt;
  return BrotliDecode(entry->stored);
}

std::string_view ContentTypeFor(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},          {".png", "image/png"},      {".svg", "image/svg+xml"},
      {".json", "application/json"}, {".ico", "image/x-icon"},   {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},       {".gif", "image/gif"},      {".webp", "image/webp"},
      {".woff2", "font/woff2"},      {".woff", "font/woff"},     {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  };
  for (const auto& [ext, type] : kTypes) {
    // The dot is part of the match, so ".js" does not catch ".mjs".
    if (key.size() >= ext.size() && key.substr(key.size() - ext.size()) == ext) return type;
  }
  return "application/octet-stream";
}

std::optional<ResolvedAsset> ResolveAsset(const AssetTable& table, std::string_view requestPath) {
  // Dropped before decoding, so a trailing "%2F" stays.
  if (!requestPath.empty() && requestPath.back() == '/') requestPath.remove_suffix(1);
  std::string path = PercentDecodeLossy(requestPath);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // "/docs" tries "/docs", "/docs.html", "/docs/index.html", then "/index.html".
  const std::array<std::string, 4> candidates = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                                 "/index.html"};
  for (const std::string& key : candidates) {
    if (std::optional<std::string> bytes = table.Get(key)) {
      return ResolvedAsset{key, std::move(*bytes), ContentTypeFor(key)};
    }
  }
  return std::nullopt;
}

}  // namespace korvane::shell

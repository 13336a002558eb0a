#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvane::shell {

/// One embedded page file: its path key ("/index.html") and its stored brotli stream.
struct AssetEntry {
  std::string_view key;
  std::string_view stored;
};

/// The page files embedded at build time. Read-only, lives as long as the program.
class AssetTable {
 public:
  using LookupFn = const AssetEntry* (*)(std::string_view key);

  AssetTable(std::span<const AssetEntry> entries, std::span<const std::string_view> scriptDigests, LookupFn lookup)
      : entries_(entries), digests_(scriptDigests), lookup_(lookup) {}

  /// The table built from the page's output folder.
  static const AssetTable& Embedded();

  /// The file's plain bytes, decoded afresh; none when the key is not embedded or its stream
  /// does not decode.
  std::optional<std::string> Get(std::string_view key) const;
  std::span<const AssetEntry> Entries() const { return entries_; }
  /// 'sha256-<base64>' of every script file's plain bytes.
  std::span<const std::string_view> ScriptDigests() const { return digests_; }

 private:
  std::span<const AssetEntry> entries_;
  std::span<const std::string_view> digests_;
  LookupFn lookup_;
};

/// What a request of the page is answered with.
struct ResolvedAsset {
  std::string key;
  std::string bytes;
  std::string_view contentType;
};

/// Resolves a request path: one trailing "/" dropped, percent-decoded (bad UTF-8 replaced),
/// then the key itself, key + ".html", key + "/index.html", and last "/index.html". None only
/// when even the entry document is missing.
std::optional<ResolvedAsset> ResolveAsset(const AssetTable& table, std::string_view requestPath);

/// Content type by file extension (module scripts need a JavaScript type).
std::string_view ContentTypeFor(std::string_view key);

/// Percent-decodes a path; invalid UTF-8 in the result becomes U+FFFD.
std::string PercentDecodeLossy(std::string_view path);

}  // namespace korvane::shell

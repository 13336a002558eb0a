/*
 * Checks the asset pipeline from the codec up to the real embedded table. The codec tests compress
 * with the encoder and decode with BrotliDecode, including damaged input. The resolution tests use
 * a small fake table, so they pin the candidate order without depending on the page build. The
 * last tests compare the embedded table with the page's output folder on disk, which therefore has
 * to match the build that was embedded.
 */
#include "shell/embedded_assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "asset_encoder.hpp"
#include "shell/asset_codec.hpp"

namespace korvane::shell {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a problem shows up later as a content
// mismatch.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The fixed seed gives the same bytes on each run, so a failure can be reproduced.
std::string RandomBytes(size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

TEST(AssetCodecTest, RoundTrips) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "入库助手 line " + std::to_string(i) + "\n";
  // Covers empty input, a single byte, repetitive text and data that does not shrink. The 70000
  // random bytes exceed 17 * 4096 = 69632, so their stored form takes the decoder at least 18
  // input pieces.
  for (const std::string& plain : {std::string(), std::string("x"), text, RandomBytes(70000)}) {
    EXPECT_EQ(BrotliDecode(BrotliCompress(plain)), plain);
    EXPECT_EQ(BrotliDecode(BrotliStore(plain)), plain);
  }
  EXPECT_LT(BrotliCompress(text).size(), text.size() / 5);
}

TEST(AssetCodecTest, StoredStreamsCostFourBytesAndUseA22BitWindow) {
  std::string png = RandomBytes(773);
  std::string stored = BrotliStore(png);
  // The fixed overhead of 4 bytes is relied on again below, to tell that the embedded icons are
  // stored rather than compressed.
  EXPECT_EQ(stored.size(), png.size() + 4);
  // Window bits: a set bit, then 22 - 17 = 5 in the next three bits.
  EXPECT_EQ(static_cast<unsigned char>(stored[0]) & 0x0F, 0x1 | (5 << 1));
  // The compressing path has to announce the same window, even for an input this short.
  EXPECT_EQ(static_cast<unsigned char>(BrotliCompress("hello hello hello")[0]) & 0x0F, 0x1 | (5 << 1));
}

TEST(AssetCodecTest, DamagedStreamsDoNotDecode) {
  // The repetitive part shrinks to little, while the tail gives the stream a distinct ending to
  // cut off.
  std::string stored = BrotliCompress(std::string(10000, 'a') + "tail");
  EXPECT_EQ(BrotliDecode(stored.substr(0, stored.size() - 2)), std::nullopt);  // cut short
  EXPECT_EQ(BrotliDecode(stored + "junk"), std::nullopt);                      // bytes after the end
  EXPECT_EQ(BrotliDecode("\xff\xff\xff\xff"), std::nullopt);
}

// A small table with its own lookup, for the resolution rules.
std::map<std::string, std::string>& FakeStore() {
  // Allocated once and not freed, so views into its strings stay valid until the process ends.
  static auto* store = new std::map<std::string, std::string>{
      {"/index.html", BrotliCompress("<entry>")},
      {"/about.html", BrotliCompress("<about>")},
      {"/docs/index.html", BrotliCompress("<docs>")},
      {"/文件.txt", BrotliCompress("chinese")},
      {"/broken.js", "not brotli"},
  };
  return *store;
}
// A plain function, because LookupFn is a function pointer and cannot carry state; the state sits
// in statics instead.
const AssetEntry* FakeLookup(std::string_view key) {
  static std::map<std::string, AssetEntry>* entries = [] {
    auto* m = new std::map<std::string, AssetEntry>();
    // The entries hold views into FakeStore's strings, so that map must not change after this
    // point.
    for (const auto& [k, v] : FakeStore()) (*m)[k] = AssetEntry{k, v};
    return m;
  }();
  auto it = entries->find(std::string(key));
  return it == entries->end() ? nullptr : &it->second;
}

TEST(AssetResolveTest, FollowsTheCandidateOrder) {
  // The entry and digest lists can stay empty, since Get goes through the lookup alone.
  AssetTable table({}, {}, FakeLookup);
  struct Case {
    const char* request;
    const char* key;
    const char* body;
  } cases[] = {
      {"/", "/index.html", "<entry>"},
      {"", "/index.html", "<entry>"},
      {"/about", "/about.html", "<about>"},
      {"/about.html/", "/about.html", "<about>"},
      {"/docs", "/docs/index.html", "<docs>"},
      {"/docs/", "/docs/index.html", "<docs>"},
      {"/%E6%96%87%E4%BB%B6.txt", "/文件.txt", "chinese"},
      {"/missing.png", "/index.html", "<entry>"},
      {"/ABOUT", "/index.html", "<entry>"},      // keys are exact
      {"/broken.js", "/index.html", "<entry>"},  // a stream that does not decode counts as absent
      {"/%ff%fe", "/index.html", "<entry>"},     // bad UTF-8 is replaced, then not found
  };
  for (const Case& c : cases) {
    std::optional<ResolvedAsset> r = ResolveAsset(table, c.request);
    ASSERT_TRUE(r) << c.request;
    EXPECT_EQ(r->key, c.key) << c.request;
    EXPECT_EQ(r->bytes, c.body) << c.request;
  }
  // "%20" becomes a space, "%ZZ" is not hex and stays, and E6 96 lacks its third byte.
  EXPECT_EQ(PercentDecodeLossy("/a%20b%ZZ%e6%96"), "/a b%ZZ\xEF\xBF\xBD");  // a cut character is one replacement
}

TEST(AssetResolveTest, ContentTypes) {
  EXPECT_EQ(ContentTypeFor("/index.html"), "text/html");
  EXPECT_EQ(ContentTypeFor("/assets/index-abc.js"), "text/javascript");
  EXPECT_EQ(ContentTypeFor("/assets/index-abc.css"), "text/css");
  EXPECT_EQ(ContentTypeFor("/icons/common/search.png"), "image/png");
  EXPECT_EQ(ContentTypeFor("/LICENSE"), "application/octet-stream");
}

std::string Sha256Base64(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
  // A 32-byte digest encodes to 44 characters plus the terminating NUL that EVP_EncodeBlock
  // writes, so 64 bytes suffice; the resize then trims to the returned length, which excludes the
  // NUL.
  std::string b64(64, '\0');
  b64.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, len)));
  return b64;
}

// The table built from the page build holds every output file, byte for byte.
TEST(EmbeddedTableTest, HoldsThePageBuildOutput) {
  const AssetTable& table = AssetTable::Embedded();
  const fs::path dist = KORVANE_DIST_DIR;
  size_t files = 0;
  std::vector<std::string> scriptDigests;
  for (const auto& item : fs::recursive_directory_iterator(dist)) {
    if (!item.is_regular_file()) continue;
    ++files;
    // generic_string gives forward slashes, as the table's keys have.
    std::string key = "/" + fs::relative(item.path(), dist).generic_string();
    std::string plain = ReadFile(item.path());
    EXPECT_EQ(table.Get(key), plain) << key;
    if (key.ends_with(".js")) scriptDigests.push_back("'sha256-" + Sha256Base64(plain) + "'");
  }
  // Each file was found above, so equal counts rule out extra entries in the table.
  EXPECT_EQ(table.Entries().size(), files);
  // Directory order is unspecified; comparing element 0 with element 0 works because there is
  // exactly one script.
  ASSERT_EQ(scriptDigests.size(), 1u);
  ASSERT_EQ(table.ScriptDigests().size(), 1u);
  EXPECT_EQ(table.ScriptDigests()[0], scriptDigests[0]);
  // 8 characters of "'sha256-", 44 of base64 and the closing quote make 53.
  EXPECT_EQ(scriptDigests[0].size(), 53u);

  size_t icons = 0;
  for (const AssetEntry& e : table.Entries()) {
    if (!e.key.ends_with(".png")) continue;
    ++icons;
    EXPECT_EQ(e.stored.size(), table.Get(e.key)->size() + 4) << e.key;
  }
  EXPECT_EQ(icons, 6u);
}

TEST(EmbeddedTableTest, ServesTheEntryDocumentAndItsFiles) {
  const AssetTable& table = AssetTable::Embedded();
  std::optional<ResolvedAsset> index = ResolveAsset(table, "/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->contentType, "text/html");
  EXPECT_NE(index->bytes.find("<html lang=\"zh-CN\">"), std::string::npos);
  EXPECT_NE(index->bytes.find("<title>Korvane入库助手</title>"), std::string::npos);
  // The root holds the login screen, drawn before any script runs.
  size_t root = index->bytes.find("<div id=\"root\" data-screen=\"login\">");
  EXPECT_NE(root, std::string::npos);
  // Searching from root requires the greeting to come after the opening tag.
  EXPECT_NE(index->bytes.find("欢迎使用Korvane入库助手", root), std::string::npos);

  std::optional<ResolvedAsset> icon = ResolveAsset(table, "/icons/common/search.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->contentType, "image/png");
  // Byte 0 of the PNG signature is not a letter, so the name starts at 1.
  EXPECT_EQ(icon->bytes.substr(1, 3), "PNG");

  EXPECT_EQ(ResolveAsset(table, "/icons/common/nothing.png")->key, "/index.html");
  // Get has no fallback, so the capital S is a plain miss.
  EXPECT_FALSE(table.Get("/icons/common/Search.png"));
}

}  // namespace
}  // namespace korvane::shell

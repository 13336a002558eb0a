/*
 * Reduces an http(s) address to its origin with libcurl's URL parser. ParseHttpOrigin first
 * rejects what the parser might accept, then reads scheme, host and port through Part, and gives
 * up if one of them is missing. Equal origins compare equal as plain strings because letter case
 * and default ports are normalised here.
 */
#include "services/http_url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "util/ascii.hpp"

namespace korvane::services {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<std::string> Part(CURLU* url, CURLUPart part, unsigned flags) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  // libcurl allocates the text, so it is copied before curl_free releases it.
  std::string out = text;
  curl_free(text);
  return out;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), util::AsciiLower);
  return text;
}

}  // namespace

std::optional<HttpOrigin> ParseHttpOrigin(const std::string& url) {
  // Keeps out other schemes libcurl can parse, such as ftp, and addresses without a scheme.
  if (!util::StartsWithIgnoringAsciiCase(url, "http://") && !util::StartsWithIgnoringAsciiCase(url, "https://")) {
    return std::nullopt;
  }
  // The parser would quietly take some of these apart; none belongs in an address.
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; })) return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::optional<std::string> scheme = Part(parsed.get(), CURLUPART_SCHEME, 0);
  std::optional<std::string> host = Part(parsed.get(), CURLUPART_HOST, 0);
  std::optional<std::string> port = Part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || host->empty() || !port) return std::nullopt;
  return HttpOrigin{Lower(*scheme), Lower(*host), *port};
}

}  // namespace korvane::services

/*
 * Talks to the stock API: form-encoded POST requests go out through libcurl, and the answers come
 * back as parsed JSON or as an error for the page. PostFormRaw builds the address and the form,
 * Send carries out the exchange including redirects, and PostFormRaw then sorts the outcome by
 * status and content. The functions near the end each check or assemble the fields of one request.
 * Server address and timeout are read from the environment for each request. InitHttp sets up
 * libcurl for the whole process and belongs before the first request.
 */
#include "services/api_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <korvane/build_settings.hpp>
#include <memory>
#include <optional>
#include <variant>

#include "json/writer.hpp"
#include "services/http_url.hpp"
#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace korvane::api_client {
namespace {

constexpr std::size_t kMaxBody = 10 * 1024 * 1024;
constexpr int kMaxRedirects = 10;
constexpr long kConnectTimeoutMs = 30'000;
// Beyond this many seconds the deadline cannot be held by the clock.
constexpr std::uint64_t kMaxTimeoutSeconds = 9'000'000'000ULL;

// Not a std::string: a request still running on a worker thread at exit would read it after
// its destruction.
constexpr std::string_view kUserAgentName = "korvane-stock-assistant/";

// An unset variable and one that is not valid UTF-8 both count as absent. A variable set to
// nothing yields an empty text, which callers do not replace with their default.
std::optional<std::string> EnvText(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || !util::IsValidUtf8(v)) return std::nullopt;
  return std::string(v);
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What one exchange with the server came to.
struct Exchange {
  long status = 0;
  std::string body;
  std::optional<std::string> bodyError;  // the body could not be read whole
  std::string url;                       // the URL of the final answer
  std::string firstUrl;                  // the URL first asked, when a redirect was followed
};

// What the callbacks collect during one hop. Each hop has a fresh one, so the body of a redirect
// does not end up in the final answer.
struct Sink {
  std::string body;
  bool tooLong = false;
  // Set once the blank line after the headers has arrived; Send uses it to tell a broken body from
  // a request that got no answer.
  bool headersDone = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  // A body of exactly kMaxBody bytes still passes. The block that would cross the limit is dropped
  // whole, and tooLong lets Send name the cause, since libcurl itself reports only a failed write.
  if (sink->body.size() + n > kMaxBody) {
    sink->tooLong = true;
    return 0;  // aborts the transfer
  }
  sink->body.append(data, n);
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  // libcurl hands over one header line per call without a terminating zero, so the length has to
  // come from n.
  const std::string_view line(data, n);
  if (line == "\r\n" || line == "\n") static_cast<Sink*>(user)->headersDone = true;
  return n;
}

std::string SendError(const std::string& url, const std::string& what) {
  return "error sending request for url (" + url + "): " + what;
}

// Looks at the scheme only. Without this test libcurl would guess a protocol for an address that
// has none.
bool IsAbsoluteHttpUrl(const std::string& url) {
  return util::StartsWithIgnoringAsciiCase(url, "http://") || util::StartsWithIgnoringAsciiCase(url, "https://");
}

// Sends the POST and follows 301/302/303 with a bodiless GET; 307/308 end the exchange.
// Returns the transport failure's description, or the exchange.
std::variant<std::string, Exchange> Send(const std::string& url, const std::string& body, std::uint64_t timeout) {
  using Clock = std::chrono::steady_clock;
  if (!IsAbsoluteHttpUrl(url)) return "builder error for url (" + url + "): relative URL without a base";
  // On a clock counting nanoseconds in 64 bits, 9,000,000,000 seconds are 9.0e18 ticks, just under
  // the maximum of about 9.22e18. The rest leaves room for the current time in the addition below.
  if (timeout > kMaxTimeoutSeconds) return SendError(url, "deadline cannot be represented");
  const auto deadline = Clock::now() + std::chrono::seconds(timeout);

  Exchange ex;
  std::string current = url;
  bool post = true;
  for (int hop = 0;; ++hop) {
    // All hops share one deadline: with a timeout of 10 seconds and 4 spent on the first hop, the
    // next one gets 6000 ms. A timeout of 0 ends here before anything is sent.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return SendError(current, "operation timed out");

    // A new handle for each hop means that no option of the POST carries over to the GET after it.
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return SendError(current, "could not create an HTTP client");
    // Starts out empty so that the code below can see whether libcurl left a detailed message; if
    // not, the general text for the result code is used.
    char errbuf[CURL_ERROR_SIZE] = {0};
    Sink sink;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, current.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, which does not work in a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_PROXY, "");  // never a proxy from the environment
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    // libcurl unpacks the body before it calls OnBody, so kMaxBody limits the unpacked size.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
    const std::string userAgent = std::string(kUserAgentName) + build::kVersion;
    curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent.c_str());  // copied by libcurl
    // The loop follows redirects itself, because the origin has to be compared before anything is
    // sent to the next address.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Verified against the system's public root set (Debian's ca-certificates) instead of a copy
    // carried in the executable.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // With 2 the certificate must also name the host that was asked; the option above covers only
    // its chain of issuers.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    // Connecting may not outlast the deadline: with 10 seconds left the limit is 10,000 ms instead
    // of 30,000.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::min<long>(kConnectTimeoutMs, static_cast<long>(left)));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);
    if (post) {
      curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
      list = curl_slist_append(list, "Expect:");  // send the body at once
      headers.reset(list);
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
      // libcurl keeps only the pointer to the body, so body must stay unchanged until the transfer
      // ends. The explicit size spares it from looking for a terminating zero.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // A transfer that broke after the headers still has a usable status, so it goes on as an
    // exchange with bodyError. A 401 with a cut-off body thus remains a 401.
    if (rc != CURLE_OK && !(sink.headersDone && status != 0)) {
      return SendError(current, errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc));
    }

    if (status == 301 || status == 302 || status == 303) {
      char* location = nullptr;
      // libcurl gives the target as an absolute URL, also when the server sent a relative one. The
      // text belongs to the handle, so it is copied into current before the handle goes away.
      curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
      if (location != nullptr && *location != '\0') {
        // hop starts at 0, so ten redirects are followed and the eleventh is refused.
        if (hop + 1 > kMaxRedirects) return SendError(current, "too many redirects");
        // Another server's answer is not this server's: its token, or a "done" for work never done.
        const std::optional<services::HttpOrigin> here = services::ParseHttpOrigin(current);
        // The test of here is needed: two addresses that both fail to parse would compare equal as
        // empty optionals.
        if (!here || services::ParseHttpOrigin(location) != here) {
          return SendError(current, std::string("redirect to another server refused: ") + location);
        }
        // Set on the first redirect only, so a longer chain still names the address the caller
        // asked for.
        if (ex.firstUrl.empty()) ex.firstUrl = url;
        current = location;
        // The form, and with it any token, goes out only with the first request.
        post = false;
        continue;
      }
    }

    ex.status = status;
    ex.url = current;
    if (rc != CURLE_OK) {
      // tooLong is asked first because libcurl's own message would speak of a failed write and
      // hide the size limit.
      ex.bodyError = sink.tooLong ? "response body exceeds " + std::to_string(kMaxBody) + " bytes"
                                  : "error decoding response body: " +
                                        std::string(errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc));
    }
    // Bytes that are not UTF-8 are replaced here, since the body can end up in an error message as
    // well as in the JSON parser. After a broken transfer this is the part that arrived.
    ex.body = util::Utf8Lossy(sink.body);
    return ex;
  }
}

}  // namespace

Status InitHttp() {
  if (const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    return AppError::Http(curl_easy_strerror(rc));
  }
  return Unit{};
}

std::string GetApiBaseUrl() {
  const std::string env = EnvText("API_ENV").value_or("dev");
  // Only the exact text prod selects the production server; any other value, such as PROD or an
  // empty one, leads to the development server.
  if (env == "prod") return EnvText("API_PROD_BASE_URL").value_or(build::kApiProdOrigin);
  return EnvText("API_DEV_BASE_URL").value_or(build::kApiDevOrigin);
}

// The timeout in seconds. One leading plus sign is accepted, so +15 gives 15; an empty text, a
// minus sign, a blank or any other non-digit gives the default of 10.
std::uint64_t GetTimeout() {
  constexpr std::uint64_t kDefault = 10;
  auto text = EnvText("API_TIMEOUT");
  if (!text) return kDefault;
  std::string_view s = *text;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return kDefault;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return kDefault;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests v * 10 + d against the maximum without computing it, as the product could wrap around.
    // The largest 64-bit value, ending in 5, is accepted; the same digits ending in 6 give the
    // default.
    if (v > (UINT64_MAX - d) / 10) return kDefault;
    v = v * 10 + d;
  }
  return v;
}

// Works on bytes, so one character outside ASCII becomes several escapes: é turns into %C3%A9. A
// blank becomes %20, not a plus sign.
std::string PercentEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

std::string EncodeForm(const Form& form) {
  std::string out;
  for (const auto& [name, value] : form) {
    if (!out.empty()) out += '&';
    // Encoding both sides keeps a & or = inside a value apart from the separators: a&b is sent as
    // a%26b. An empty form yields an empty body.
    out += PercentEncode(name) + "=" + PercentEncode(value);
  }
  return out;
}

Result<RawReply> PostFormRaw(const Endpoint& endpoint, Form form, std::string_view token) {
  std::string base = GetApiBaseUrl();
  while (!base.empty() && base.back() == '/') base.pop_back();
  // The slashes at the end of the base were removed, so this adds the only one between base and
  // path, provided that the path does not begin with its own.
  const std::string url = base + "/" + std::string(endpoint.path);

  // A token already in the form is replaced. For an endpoint with another rule the token argument
  // is not used.
  if (endpoint.token == TokenRule::SavedLogin) form["token"] = token;
  const std::string body = EncodeForm(form);

  auto sent = Send(url, body, GetTimeout());
  if (auto* failure = std::get_if<std::string>(&sent)) return AppError::Http("请求失败: " + *failure);
  const Exchange& ex = std::get<Exchange>(sent);
  // The server's own word that the saved login no longer holds (HTTP 401, or 401 as the reply's
  // code) is the same lapse as a saved login that ran out, so the page leads back to its login.
  const auto lapsed = [] { return AppError::Config("登录已过期，请重新登录"); };
  const bool carriesLogin = endpoint.token == TokenRule::SavedLogin;
  // This has to come before the general test for 400 and above, which would turn it into an
  // ordinary request failure. A 401 from an endpoint that carries no login does go there.
  if (carriesLogin && ex.status == 401) return lapsed();
  if (ex.status >= 400) {
    std::string what = ex.url + ": status code " + std::to_string(ex.status);
    if (!ex.firstUrl.empty()) what += " (redirected from " + ex.firstUrl + ")";
    return AppError::Http("请求失败: " + what);
  }
  // What is left here is mainly a redirect that was not followed, such as a 307 or a 302 without a
  // target.
  if (ex.status < 200 || ex.status > 299) {
    return AppError::ApiError("HTTP " + std::to_string(ex.status) + ": " + (ex.bodyError ? "未知错误" : ex.body));
  }
  // A broken body counts only after the status tests, so an error status is reported as such even
  // when its body was cut off.
  if (ex.bodyError) return AppError::Http("读取响应失败: " + *ex.bodyError);

  auto parsed = json::ParseText(ex.body);
  // A body that is not JSON becomes the error text itself, so the page shows what the server said.
  if (!parsed) return AppError::Http(ex.body);
  if (const json::Value& reply = parsed.value(); carriesLogin && reply.is_object()) {
    // Only a JSON integer counts as the code: the text "401" does not end the login.
    if (auto code = reply.find("code"); code != reply.end() && code->is_number_integer() && *code == 401)
      return lapsed();
  }
  return RawReply{std::move(parsed).value(), ex.body};
}

// Rebuilds a record reply so that the page gets a uniform shape. Missing or null data, and a reply
// that is no object, give an empty list. Data that cannot be read is an error when the code is 0
// and is left out otherwise, so that the server's own code and msg get through. The code therefore
// has to be read before the data.
Result<json::Value> LenientRecordList(const json::Value& reply) {
  std::int32_t code = 0;
  std::string msg;
  std::optional<api::QueryInboundRecordData> data = api::EmptyRecordList();
  if (reply.is_object()) {
    if (auto it = reply.find("code"); it != reply.end()) {
      // The low 32 bits of any integer within the signed 64-bit range.
      if (it->is_number_integer() && !it->is_number_unsigned()) {
        // Going through the unsigned type keeps just the low half: 4294967297 becomes 1. A code
        // that is no integer, or lies above the signed 64-bit maximum, leaves the 0 from the
        // start.
        code = static_cast<std::int32_t>(static_cast<std::uint32_t>(it->get<std::int64_t>()));
      } else if (it->is_number_unsigned() && it->get<std::uint64_t>() <= INT64_MAX) {
        code = static_cast<std::int32_t>(static_cast<std::uint32_t>(it->get<std::uint64_t>()));
      }
    }
    if (auto it = reply.find("msg"); it != reply.end() && it->is_string()) msg = it->get<std::string>();
    if (auto it = reply.find("data"); it != reply.end() && !it->is_null()) {
      auto read = json::FromValue<api::QueryInboundRecordData>(*it);
      // A page the server calls good but the program cannot read is a failed fetch, not an
      // empty day: the clerk has to see it.
      if (!read && code == 0) return read.error();
      data = read ? std::optional(std::move(read).value()) : std::nullopt;
    }
  }
  const api::QueryInboundRecordResponse rebuilt{code, std::move(data), std::move(msg)};
  return json::Value(json::ToJson(rebuilt));
}

Result<api::SendSmsResponse> SendSms(const std::string& mobile) {
  // size() counts bytes, and only ASCII digits pass, so full-width digits are refused too. The
  // check comes before the request, so a mistyped number does not reach the server.
  if (mobile.size() != 11 || mobile.find_first_not_of("0123456789") != std::string::npos) {
    return AppError::Config("手机号格式不正确");
  }
  return Envelope(PostForm<api::SendSmsResponse>(endpoints::kSendSms, {{"mobile", mobile}}));
}

Result<api::VerifyResponse> Verify(const std::string& mobile, const std::string& code) {
  if (code.size() != 4 || code.find_first_not_of("0123456789") != std::string::npos) {
    return AppError::Config("验证码格式不正确");
  }
  return Envelope(PostForm<api::VerifyResponse>(endpoints::kVerify, {{"mobile", mobile}, {"code", code}}));
}

Result<api::ReadPhoneResponse> ReadPhone(std::string_view token, const api::ReadPhoneRequest& request) {
  Form form;
  const json::Ordered fields = json::ToJson(request);
  // The JSON keys of the request serve as the form's field names, so a new text member in its
  // record is sent without a change here. get throws on anything but a text, so each field written
  // must be one.
  for (auto it = fields.begin(); it != fields.end(); ++it) form[it.key()] = it.value().get<std::string>();
  return Envelope(PostForm<api::ReadPhoneResponse>(endpoints::kReadPhone, std::move(form), token));
}

Result<api::QueryInboundRecordResponse> QueryInboundRecord(std::string_view token,
                                                           const api::QueryInboundRecordRequest& request) {
  Form form{{"keyword", request.keyword},
            {"bt", request.bt},
            {"et", request.et},
            {"page", std::to_string(request.page)},
            {"page_size", std::to_string(request.page_size)}};
  // This reply is returned without Envelope, unlike those of the other calls here, so a change
  // made there does not reach it.
  return PostForm<api::QueryInboundRecordResponse>(endpoints::kQueryInboundRecord, std::move(form), token);
}

Result<api::InboundResponse> Inbound(std::string_view token, const std::vector<api::InboundItem>& items) {
  // The whole list travels in one form field as JSON text, which EncodeForm then percent-encodes
  // like any other value.
  return Envelope(PostForm<api::InboundResponse>(endpoints::kInbound, {{"req_list", json::ToText(items)}}, token));
}

Result<api::QueryConditionResponse> QueryCondition(std::string_view token) {
  // The form starts empty; PostFormRaw adds the token if the endpoint's rule asks for it.
  return Envelope(PostForm<api::QueryConditionResponse>(endpoints::kQueryCondition, {}, token));
}

Result<api::RemoveResponse> Remove(std::string_view token, const std::string& ids) {
  // ids is sent as the caller wrote it, with no check of its format here.
  return Envelope(PostForm<api::RemoveResponse>(endpoints::kRemove, {{"ids", ids}}, token));
}

api::LoginResponse LoginMock() {
  // A fixed successful login that asks no server; its ticket is a constant text.
  return api::LoginResponse{true, "stub_ticket_zq481", "登录成功", api::UserInfo{"12345", "admin", "管理员"}};
}

api::StockResponse SubmitStockMock(std::int64_t now) {
  // The number is built from the caller's time, so the same now gives the same number: 1700000000
  // yields STOCK_1700000000.
  return api::StockResponse{true, "入库成功", "STOCK_" + std::to_string(now)};
}

}  // namespace korvane::api_client

/*
 * Runs the API client against a fake HTTP server and compares what the page would be shown, along
 * with the requests the server recorded. The client reads its base URL and timeout from the
 * environment on every call, so a test steers it with setenv between calls. A typical test plants
 * a fault for one endpoint, calls the matching client function, turns the result into text with
 * Shown and compares it with the expected text. The settings and encoding tests at the top need no
 * server.
 */
#include "services/api_client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <korvane/build_settings.hpp>

#include "fake_platform.hpp"
#include "json/writer.hpp"
#include "platform_fixture.hpp"

namespace korvane::api_client {
namespace {

namespace fs = std::filesystem;
using fake::FakePlatform;
using fake::Fault;

// The expected request bodies below spell this value out as text, so a change here has to be made
// there too.
constexpr char kToken[] = "tok-A";

// A fresh home folder and a fake server as the development base URL.
class ApiClientTest : public testing_support::PlatformTest {
 protected:
  ApiClientTest() : PlatformTest("korvane-api") {}

  // The server knows the token the calls carry.
  void LogIn() { server_.AddToken(kToken); }

  // The absolute URL the client should build for an endpoint. Error texts quote it, and the base
  // URL comes from the running server, so the expectations cannot hold a fixed address.
  std::string Url(const std::string& endpoint) const { return server_.BaseUrl() + "/xw/api/qz/desktop/" + endpoint; }
};

// Folds both outcomes into one string, so a single comparison covers success and failure. A
// success is the parsed record written out again, not the raw reply body, so the text shows how
// the reply was read.
template <class T>
std::string Shown(const Result<T>& r) {
  return r ? json::ToText(r.value()) : r.error().Display();
}

TEST(ApiConfig, BaseUrlFromEnvironment) {
  ::unsetenv("API_ENV");
  ::unsetenv("API_DEV_BASE_URL");
  ::unsetenv("API_PROD_BASE_URL");
  // All three variables are unset first, because values inherited from the shell would otherwise
  // decide the result.
  EXPECT_EQ(GetApiBaseUrl(), build::kApiDevOrigin);
  ::setenv("API_ENV", "prod", 1);
  EXPECT_EQ(GetApiBaseUrl(), build::kApiProdOrigin);
  ::setenv("API_PROD_BASE_URL", "", 1);
  // Set but empty is not the same as unset: the empty text is returned as it is and the built-in
  // origin does not step in.
  EXPECT_EQ(GetApiBaseUrl(), "");
  // The match with "prod" is exact in case, spacing and length. The production URL is still empty
  // at this point, so getting the development origin shows which branch was taken.
  for (const char* notProd : {"PROD", " prod", "production"}) {
    ::setenv("API_ENV", notProd, 1);
    EXPECT_EQ(GetApiBaseUrl(), build::kApiDevOrigin) << notProd;
  }
  ::setenv("API_ENV", "\xff", 1);  // not valid text: development
  ::setenv("API_DEV_BASE_URL", "http://d", 1);
  EXPECT_EQ(GetApiBaseUrl(), "http://d");
  ::unsetenv("API_ENV");
  ::unsetenv("API_DEV_BASE_URL");
  ::unsetenv("API_PROD_BASE_URL");
}

TEST(ApiConfig, TimeoutFromEnvironment) {
  // The largest 64-bit number is accepted; one more does not fit and gives the default 10 instead
  // of wrapping to 0. Zero is a value of its own and does not mean the default.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"+30", 30}, {"30", 30}, {"0", 0},    {"18446744073709551615", UINT64_MAX}, {"30 ", 10}, {"-1", 10}, {"1.5", 10},
      {"", 10},    {"+", 10},  {"++1", 10}, {"18446744073709551616", 10}};
  for (const auto& [text, want] : cases) {
    ::setenv("API_TIMEOUT", text, 1);
    EXPECT_EQ(GetTimeout(), want) << text;
  }
  ::unsetenv("API_TIMEOUT");
  EXPECT_EQ(GetTimeout(), 10u);
}

TEST(ApiConfig, PercentEncoding) {
  // Escaping works on bytes, so é, two bytes in UTF-8, becomes %C3%A9. A literal plus must become
  // %2B, since form decoders read a bare plus as a space.
  EXPECT_EQ(PercentEncode("a b+&=é~-._Z9/"), "a%20b%2B%26%3D%C3%A9~-._Z9%2F");
  // Form is a sorted map, so a comes out before b although b was given first. An empty value keeps
  // its equals sign.
  EXPECT_EQ(EncodeForm({{"b", "2 3"}, {"a", ""}}), "a=&b=2%203");
}

TEST_F(ApiClientTest, SendSmsPostsTheFormWithoutToken) {
  LogIn();
  auto r = SendSms("13800138000");
  EXPECT_EQ(Shown(r), R"({"code":0,"data":null,"msg":"发送成功"})");
  auto sent = server_.RequestsTo("SendSms");
  // Stops the test here when nothing was sent, because the lines below index the first request.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].Header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_NE(sent[0].Header("accept-encoding").find("gzip"), std::string::npos);
  // Comparing the whole body proves that no token field was added, even though the server knows a
  // token.
  EXPECT_EQ(sent[0].body, "mobile=13800138000");
}

TEST_F(ApiClientTest, ArgumentChecksComeFirst) {
  ::setenv("API_DEV_BASE_URL", "http://127.0.0.1:1", 1);  // unreachable: nothing may be sent anyway
  // Three of these are 11 characters long, like a good number, but hold a plus sign, a space or
  // full-width digits. A check of the length alone would let them through.
  for (const char* bad : {"1380013800", "138001380000", "+8613800138", "1380013 800", "１３８００１３８０００"}) {
    // A configuration error, where port 1 would have given a connection error, shows that the
    // check ran before any sending.
    EXPECT_EQ(Shown(SendSms(bad)), "配置错误: 手机号格式不正确") << bad;
  }
  for (const char* bad : {"123", "12345", "12a4"}) {
    EXPECT_EQ(Shown(Verify("13800138000", bad)), "配置错误: 验证码格式不正确") << bad;
  }
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(ApiClientTest, VerifyPassesDataOnWhole) {
  ASSERT_TRUE(SendSms("13800138000"));
  auto r = Verify("13800138000", "1234");
  ASSERT_TRUE(r) << r.error().Display();
  ASSERT_TRUE(r.value().data.has_value());
  // The data is kept as plain JSON and not read into a record, so fields the client does not know
  // reach the caller as well.
  const json::Value& data = *r.value().data;
  EXPECT_EQ(data["shop_name"], "测试门店");
  EXPECT_EQ(data.begin().key(), "expire_time");
  EXPECT_EQ(server_.RequestsTo("Verify")[0].body, "code=1234&mobile=13800138000");
  // A wrong code is the server's refusal.
  EXPECT_EQ(Shown(Verify("13800138000", "9999")), "API 返回错误: 验证码错误");
  // A malformed mobile number is sent as it comes.
  EXPECT_EQ(Shown(Verify("", "1234")), "API 返回错误: 验证码错误");
  EXPECT_EQ(server_.RequestsTo("Verify").back().body, "code=1234&mobile=");
}

// Follows one record from creation through query and stock-in to removal. The steps depend on
// their order: the later ones use the id that ReadPhone returned, and the counts rely on the rows
// added so far.
TEST_F(ApiClientTest, RecordRoundTrip) {
  LogIn();
  api::ReadPhoneRequest phone{"sku-1",        "F2LX",  "356000000000001",
                              "iPhone14,2",   "17.1",  "87",
                              "312",          "MLTE3", "0x1A",
                              "00008110-001", "false", "Activated",
                              "无锁",         "国行",  "2025-03-01 09:05:00"};
  auto read = ReadPhone(kToken, phone);
  ASSERT_TRUE(read) << read.error().Display();
  ASSERT_TRUE(read.value().data);
  EXPECT_EQ(read.value().data->state, 0);
  const auto sent = server_.RequestsTo("ReadPhone").at(0);
  // The 15 fields of the request plus the token.
  EXPECT_EQ(sent.form.size(), 16u);
  EXPECT_EQ(sent.form.at("token"), "tok-A");
  EXPECT_EQ(sent.form.at("read_time"), "2025-03-01 09:05:00");
  // The raw body is checked too, because the decoded form would look the same had the space been
  // sent as a plus.
  EXPECT_NE(sent.body.find("read_time=2025-03-01%2009%3A05%3A00"), std::string::npos);

  // Dated a month before the phone above, so that the time filter and the keyword filter below
  // each pick a different row.
  server_.AddRecord({{"product_name", "iPhone 13 Pro"}, {"read_time", "2025-02-01 10:00:00"}});
  // The fields are keyword, start, end, page and page size. With a start of 1 March 00:00 the row
  // read at 09:05 that day is in and the February row is out, hence a total of 1.
  auto page = QueryInboundRecord(kToken, {"", "2025-03-01 00:00:00", "", 1, 10});
  ASSERT_TRUE(page) << page.error().Display();
  ASSERT_TRUE(page.value().data);
  ASSERT_EQ(page.value().data->list.size(), 1u);
  EXPECT_EQ(page.value().data->total, 1);
  EXPECT_EQ(page.value().data->list[0].id, read.value().data->id);
  // Empty filters are still sent as a bare name and equals sign, and the names come in sorted
  // order.
  EXPECT_EQ(server_.RequestsTo("QueryInboundRecord")[0].body,
            "bt=2025-03-01%2000%3A00%3A00&et=&keyword=&page=1&page_size=10&token=tok-A");
  auto byName = QueryInboundRecord(kToken, {"13 Pro", "", "", 1, 10});
  ASSERT_TRUE(byName && byName.value().data);
  EXPECT_EQ(byName.value().data->total, 1);
  EXPECT_EQ(byName.value().data->list[0].product_name, "iPhone 13 Pro");

  auto in = Inbound(kToken, {{read.value().data->id, 2, 1500, 0, -1800}});
  ASSERT_TRUE(in) << in.error().Display();
  EXPECT_EQ(json::ToText(in.value()), R"({"code":0,"data":{"suc_total":1},"msg":"入库成功"})");
  // The items travel as JSON text inside one form field. The zero and the negative price must
  // arrive unchanged.
  EXPECT_EQ(server_.RequestsTo("Inbound")[0].form.at("req_list"),
            R"([{"id":")" + read.value().data->id +
                R"(","condition":2,"purchase_cost":1500,"market_price":0,"sale_price":-1800}])");
  for (const auto& row : server_.Records()) {
    if (row["id"] != read.value().data->id) continue;
    // The state was 0 when ReadPhone created the row; the stock-in moved it to 1.
    EXPECT_EQ(row["state"], 1);
    EXPECT_EQ(row["condition_cn"], "99新");
  }

  auto conditions = QueryCondition(kToken);
  ASSERT_TRUE(conditions);
  // The condition table is keyed by the number as text, and its entry for 2 is the same wording
  // the stored row shows above.
  EXPECT_EQ((*conditions.value().data)["condition"]["2"], "99新");
  EXPECT_EQ(server_.RequestsTo("QueryCondition")[0].body, "token=tok-A");

  // The ids are joined by commas, and an id the server does not have does not make the call fail.
  EXPECT_EQ(Shown(Remove(kToken, read.value().data->id + ",nope")), R"({"code":0,"data":null,"msg":"删除成功"})");
  // Two rows existed, so the one left is the February row that was not named.
  EXPECT_EQ(server_.Records().size(), 1u);
  // An empty list is not caught in the client: the request goes out with an empty array and the
  // reply counts 0.
  EXPECT_EQ(Shown(Inbound(kToken, {})), R"({"code":0,"data":{"suc_total":0},"msg":"入库成功"})");
  EXPECT_EQ(server_.RequestsTo("Inbound")[1].form.at("req_list"), "[]");
}

// The server's own "login no longer valid" (HTTP 401 or 401 as the reply's code) on a call that
// carries the saved login is its lapse; other codes, and calls without the login, are unchanged.
TEST_F(ApiClientTest, LoginRefusedByTheServerIsALapse) {
  const std::string lapsed = "配置错误: 登录已过期，请重新登录";
  // LogIn has not run yet, so the server itself refuses this token without a planted fault.
  EXPECT_EQ(Shown(ReadPhone("stale", api::ReadPhoneRequest{})), lapsed);
  EXPECT_EQ(Shown(QueryInboundRecord("stale", {"", "", "", 1, 10})), lapsed);
  // From here the token is known, so the refusals that follow come from the planted faults and not
  // from the token.
  LogIn();
  Fault http401;
  http401.status = 401;
  server_.SetFault("Remove", http401);
  EXPECT_EQ(Shown(Remove(kToken, "x")), lapsed);
  server_.SetFault("SendSms", http401);
  // SendSms carries no login that could lapse, so the same 401 stays an ordinary HTTP failure
  // naming the URL.
  EXPECT_EQ(Shown(SendSms("13800138000")), "HTTP 请求错误: 请求失败: " + Url("SendSms") + ": status code 401");
  Fault forbidden;
  forbidden.code = 403;
  forbidden.msg = "无权限";
  server_.SetFault("Inbound", forbidden);
  EXPECT_EQ(Shown(Inbound(kToken, {})), "API 返回错误: 无权限");
}

struct FaultCase {
  const char* name;
  Fault fault;
  std::string shown;  // {URL} stands for the SendSms URL
};

TEST_F(ApiClientTest, FailureClasses) {
  const std::string url = Url("SendSms");
  Fault notFound;
  notFound.status = 404;
  Fault serverError;
  serverError.status = 500;  // with the normal, valid body
  // A 307 or 308 asks for the same POST to be repeated elsewhere, which the client does not do. It
  // reports the status and body instead, although the target would have answered with success.
  Fault temporary;
  temporary.status = 307;
  temporary.redirectTo = "/ok";
  temporary.body = "moved";
  Fault found;
  found.status = 302;
  found.redirectTo = "/ok";
  // When the page redirected to fails, the error names that final URL and also the one first asked
  // for.
  Fault foundMissing;
  foundMissing.status = 302;
  foundMissing.redirectTo = "/gone";
  Fault html;
  html.body = "<html>oops</html>";
  Fault wrongType;
  wrongType.wrongType = true;
  Fault refused;
  refused.code = 7;
  refused.msg = "太频繁";
  Fault empty;
  empty.body = "";
  // Valid JSON, but not a reply record. The error carries the body exactly as received, with both
  // its spaces.
  Fault null;
  null.body = " null ";
  // A missing data key fails the strict reading, whereas a data key holding null is accepted, as
  // the normal SendSms reply shows.
  Fault noData;
  noData.dropData = true;
  // One byte over the limit: 10 * 1024 * 1024 is 10485760, the number the error text quotes.
  Fault tooLong;
  tooLong.oversize = 10 * 1024 * 1024 + 1;
  Fault dropped;
  dropped.dropMidBody = true;
  Fault notModified;
  notModified.status = 304;
  Fault permanent;
  permanent.status = 308;
  permanent.redirectTo = "/ok";
  permanent.body = "gone";
  Fault seeOther;
  seeOther.status = 303;
  seeOther.redirectTo = "/ok";

  // Error statuses name the URL, unreadable bodies are quoted whole, and a non-zero code or a
  // redirect not followed appears as an API error.
  const FaultCase cases[] = {
      {"404", notFound, "HTTP 请求错误: 请求失败: " + url + ": status code 404"},
      {"500", serverError, "HTTP 请求错误: 请求失败: " + url + ": status code 500"},
      {"307", temporary, "API 返回错误: HTTP 307: moved"},
      {"308", permanent, "API 返回错误: HTTP 308: gone"},
      {"304", notModified, "API 返回错误: HTTP 304: "},
      {"303", seeOther, R"({"code":0,"data":{"via":"redirect"},"msg":"redirected"})"},
      {"302", found, R"({"code":0,"data":{"via":"redirect"},"msg":"redirected"})"},
      {"302 to 404", foundMissing,
       "HTTP 请求错误: 请求失败: " + server_.BaseUrl() + "/gone: status code 404 (redirected from " + url + ")"},
      {"not JSON", html, "HTTP 请求错误: <html>oops</html>"},
      {"wrong type", wrongType, R"(HTTP 请求错误: {"code":"0","data":null,"msg":"发送成功"})"},
      {"code", refused, "API 返回错误: 太频繁"},
      {"empty", empty, "HTTP 请求错误: "},
      {"null", null, "HTTP 请求错误:  null "},
      {"no data", noData, R"(HTTP 请求错误: {"code":0,"msg":"发送成功"})"},
      {"too long", tooLong, "HTTP 请求错误: 读取响应失败: response body exceeds 10485760 bytes"},
  };
  for (const auto& c : cases) {
    server_.SetFault("SendSms", c.fault);
    EXPECT_EQ(Shown(SendSms("13800138000")), c.shown) << c.name;
  }

  // Kept out of the table because only the start of the text is fixed; the rest depends on how the
  // transport words the break.
  server_.SetFault("SendSms", dropped);
  EXPECT_EQ(Shown(SendSms("13800138000")).rfind("HTTP 请求错误: 读取响应失败: ", 0), 0u);

  // The 302 was followed with a GET that carries no form.
  server_.ClearRequests();
  server_.SetFault("SendSms", found);
  ASSERT_TRUE(SendSms("13800138000"));
  auto seen = server_.Requests();
  // The first request is the POST and the second is the followed redirect; the list was cleared
  // beforehand so nothing else counts.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].path, "/ok");
  EXPECT_TRUE(seen[1].body.empty());
}

// A redirect is followed only to the same scheme, host and port: another server's "done" (or
// its token) is not this server's answer.
TEST_F(ApiClientTest, RedirectsLeaveNotTheServer) {
  LogIn();
  FakePlatform other;
  // The last colon of the base URL stands before the port, while the first belongs to the scheme.
  const std::string port = server_.BaseUrl().substr(server_.BaseUrl().rfind(':') + 1);
  // In turn these differ from the server in port, scheme, host name and, without naming a scheme,
  // host name again. Even localhost counts as another server, since names are compared and not the
  // machine they lead to.
  const std::string elsewhere[] = {other.BaseUrl() + "/ok", "https://127.0.0.1:" + port + "/ok",
                                   "http://localhost:" + port + "/ok", "//localhost:" + port + "/ok"};
  const api::ReadPhoneRequest phone{.serial_number = "F2LX", .read_time = "2025-03-01 09:05:00"};
  const std::pair<const char*, std::function<std::string()>> calls[] = {
      {"Verify", [] { return Shown(Verify("13800138000", "1234")); }},
      {"ReadPhone", [&] { return Shown(ReadPhone(kToken, phone)); }},
      {"Inbound", [] { return Shown(Inbound(kToken, {})); }},
      {"Remove", [] { return Shown(Remove(kToken, "1")); }},
  };
  for (const std::string& target : elsewhere) {
    for (const auto& [endpoint, call] : calls) {
      Fault moved;
      moved.status = 302;
      moved.redirectTo = target;
      server_.SetFault(endpoint, moved);
      // A target that starts with two slashes takes over the scheme of the request, so the error
      // shows it with http: in front.
      EXPECT_EQ(call(),
                "HTTP 请求错误: 请求失败: error sending request for url (" + Url(endpoint) +
                    "): redirect to another server refused: " + (target.starts_with("//") ? "http:" + target : target))
          << endpoint << " to " << target;
    }
  }
  // The refusal must come before any connection: a request seen here would mean that a redirect
  // had been followed.
  EXPECT_TRUE(other.Requests().empty());

  // The same server under its full address is still followed.
  Fault moved;
  moved.status = 302;
  // Schemes are case-insensitive, so the upper-case spelling still means the same server.
  moved.redirectTo = "HTTP://127.0.0.1:" + port + "/ok";
  server_.SetFault("Remove", moved);
  EXPECT_EQ(Shown(Remove(kToken, "1")), R"({"code":0,"data":{"via":"redirect"},"msg":"redirected"})");
}

TEST_F(ApiClientTest, BodyOfExactlyTheLimitIsRead) {
  Fault big;
  big.oversize = 10 * 1024 * 1024;
  server_.SetFault("SendSms", big);
  auto r = SendSms("13800138000");
  // An unreadable reply puts its whole body into the error, so the text is cut to avoid printing
  // ten megabytes.
  ASSERT_TRUE(r) << r.error().Display().substr(0, 200);
  EXPECT_EQ(r.value().msg, "big");
}

TEST_F(ApiClientTest, TransportFailuresAndDeadlines) {
  ::setenv("API_DEV_BASE_URL", "http://127.0.0.1:1///", 1);
  // The three slashes at the end of the base URL shrink to one before the path. Searching
  // backwards from position 0 is a starts-with test, which leaves out the system's own wording of
  // the failure.
  EXPECT_EQ(
      Shown(SendSms("13800138000"))
          .rfind(
              "HTTP 请求错误: 请求失败: error sending request for url (http://127.0.0.1:1/xw/api/qz/desktop/SendSms): ",
              0),
      0u);
  ::setenv("API_ENV", "prod", 1);
  ::setenv("API_PROD_BASE_URL", "", 1);
  // With an empty base only the path is left, which has no host to connect to, so building the URL
  // already fails.
  EXPECT_EQ(Shown(SendSms("13800138000")),
            "HTTP 请求错误: 请求失败: builder error for url (/xw/api/qz/desktop/SendSms): relative URL without a base");
  ::unsetenv("API_ENV");
  // A base URL with a path of its own keeps it; the endpoint follows after one "/".
  ::setenv("API_DEV_BASE_URL", (server_.BaseUrl() + "/base//").c_str(), 1);
  EXPECT_EQ(Shown(SendSms("13800138000")),
            "HTTP 请求错误: 请求失败: " + server_.BaseUrl() + "/base/xw/api/qz/desktop/SendSms: status code 404");
  ::setenv("API_DEV_BASE_URL", (server_.BaseUrl() + "/").c_str(), 1);

  ::setenv("API_TIMEOUT", "0", 1);
  // Zero does not mean "no limit": the request is expected to time out.
  EXPECT_NE(Shown(SendSms("13800138000")).find("timed out"), std::string::npos);
  ::setenv("API_TIMEOUT", "18446744073709551615", 1);
  // The largest value GetTimeout accepts is expected to end in a request failure, not in an
  // endless wait.
  EXPECT_EQ(Shown(SendSms("13800138000")).rfind("HTTP 请求错误: 请求失败: ", 0), 0u);
  ::setenv("API_TIMEOUT", "1", 1);
  Fault slow;
  // The reply comes after 1.5 seconds, beyond the limit of 1 second. Timeouts are whole seconds,
  // so 1 is the smallest that lets a request start waiting.
  slow.delayMs = 1500;
  server_.SetFault("SendSms", slow);
  const std::string shown = Shown(SendSms("13800138000"));
  EXPECT_EQ(shown.rfind("HTTP 请求错误: 请求失败: ", 0), 0u) << shown;
  EXPECT_NE(shown.find("timed out"), std::string::npos) << shown;
}

TEST_F(ApiClientTest, ConnectionDroppedBeforeAnyReply) {
  fake::DroppingServer dropping;
  ::setenv("API_DEV_BASE_URL", dropping.BaseUrl().c_str(), 1);
  const std::string shown = Shown(SendSms("13800138000"));
  // A connection lost before the reply counts as a failed request and names the URL; one lost in
  // the middle of the body is reported as a failed read of the response.
  EXPECT_EQ(shown.rfind("HTTP 请求错误: 请求失败: error sending request for url (" + dropping.BaseUrl() +
                            "/xw/api/qz/desktop/SendSms): ",
                        0),
            0u)
      << shown;
}

TEST_F(ApiClientTest, CertificatesAreVerified) {
  const std::string cert = (home_ / "cert.pem").string();
  const std::string key = (home_ / "key.pem").string();
  // Makes a self-signed certificate, which no authority vouches for. The paths stand in single
  // quotes so that the shell takes each as one word.
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout '" + key +
                           "' -out '" + cert + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a certificate here";
  FakePlatform::Options options;
  options.certFile = cert;
  options.keyFile = key;
  FakePlatform https(options);
  ::setenv("API_DEV_BASE_URL", https.BaseUrl().c_str(), 1);
  const std::string shown = Shown(SendSms("13800138000"));
  EXPECT_EQ(shown.rfind("HTTP 请求错误: 请求失败: ", 0), 0u) << shown;
  EXPECT_NE(shown.find("certificate"), std::string::npos) << shown;
  // The handshake must fail before the form is sent, so the mobile number never reaches this
  // server.
  EXPECT_TRUE(https.Requests().empty());
}

TEST_F(ApiClientTest, RecordListIsReadLeniently) {
  LogIn();
  server_.AddRecord({{"product_name", "p"}});
  const api::QueryInboundRecordRequest page{"", "", "", 1, 10};
  // What a missing or null data field turns into, and also what a reply that is not an object
  // gets.
  const std::string emptyList = R"({"list":[],"total":0})";
  struct Lenient {
    const char* body;
    std::string shown;
  };
  // A code that is not an integer reads as 0. An integer keeps its low 32 bits, so 4294967297,
  // which is 2^32 + 1, becomes 1, but 2^63 does not fit a signed 64-bit number and becomes 0. A
  // msg that is not text becomes empty.
  const Lenient cases[] = {
      {R"({"code":5,"msg":"x"})", R"({"code":5,"data":)" + emptyList + R"(,"msg":"x"})"},
      {R"({"code":0,"data":null,"msg":"ok"})", R"({"code":0,"data":)" + emptyList + R"(,"msg":"ok"})"},
      {"null", R"({"code":0,"data":)" + emptyList + R"(,"msg":""})"},
      {"[]", R"({"code":0,"data":)" + emptyList + R"(,"msg":""})"},
      {R"({"code":"0","data":{"list":[],"total":3},"msg":7})", R"({"code":0,"data":{"list":[],"total":3},"msg":""})"},
      {R"({"code":1.5})", R"({"code":0,"data":)" + emptyList + R"(,"msg":""})"},
      {R"({"code":4294967297})", R"({"code":1,"data":)" + emptyList + R"(,"msg":""})"},
      {R"({"code":-1})", R"({"code":-1,"data":)" + emptyList + R"(,"msg":""})"},
      {R"({"code":9223372036854775808})", R"({"code":0,"data":)" + emptyList + R"(,"msg":""})"},
      // A page the server calls good but the program cannot read fails; with another code the data is dropped.
      {R"({"code":0,"data":{"list":[{"id":"1"}],"total":1},"msg":"m"})", "JSON 解析错误: missing field `create_date`"},
      {R"({"code":0,"data":{"list":[],"total":"1"},"msg":"m","msg":"last"})",
       R"(JSON 解析错误: invalid type: string "1", expected i32)"},
      {R"({"code":0,"data":[],"msg":""})",
       "JSON 解析错误: invalid length 0, expected struct QueryInboundRecordData with 2 elements"},
      {R"({"code":3,"data":{"list":[{"id":"1"}],"total":1},"msg":"m"})", R"({"code":3,"data":null,"msg":"m"})"},
  };
  for (const auto& c : cases) {
    Fault f;
    f.body = c.body;
    server_.SetFault("QueryInboundRecord", f);
    EXPECT_EQ(Shown(QueryInboundRecord(kToken, page)), c.shown) << c.body;
  }
  Fault html;
  html.body = "nope";
  server_.SetFault("QueryInboundRecord", html);
  // Leniency starts after parsing: a body that is not JSON fails in PostFormRaw, before
  // LenientRecordList sees it.
  EXPECT_EQ(Shown(QueryInboundRecord(kToken, page)), "HTTP 请求错误: nope");

  // The server's real rows, written back with all 34 keys in order.
  server_.ClearFaults();
  auto real = QueryInboundRecord(kToken, page);
  ASSERT_TRUE(real && real.value().data);
  const std::string text = json::ToText(real.value());
  EXPECT_NE(
      text.find(
          R"("wifi_info":"","condition":0,"purchase_cost":0,"market_price":0,"sale_price":0,"state":0,"read_time":"")"),
      std::string::npos)
      << text;

  // One real row with a null field fails the whole page.
  json::Value nulled = json::ParseText(text).value();
  // Starts from a page that was just read without error, so the null is the one thing that can
  // make it fail. The code is still 0, so the data is not dropped but reported as unreadable.
  nulled["data"]["list"][0]["imei1"] = nullptr;
  Fault oneNull;
  oneNull.body = nulled.dump();
  server_.SetFault("QueryInboundRecord", oneNull);
  EXPECT_EQ(Shown(QueryInboundRecord(kToken, page)), "JSON 解析错误: invalid type: null, expected a string");
}

TEST_F(ApiClientTest, FixedReplies) {
  EXPECT_EQ(
      json::ToText(LoginMock()),
      R"({"success":true,"token":"stub_ticket_zq481","message":"登录成功","user_info":{"id":"12345","username":"admin","display_name":"管理员"}})");
  // The time is passed in and not read from a clock, so the stock id can be predicted exactly.
  EXPECT_EQ(json::ToText(SubmitStockMock(1700000000)),
            R"({"success":true,"message":"入库成功","stock_id":"STOCK_1700000000"})");
}

}  // namespace
}  // namespace korvane::api_client

/*
 * Checks SKU lookups end to end: a Provider posts to an HTTP server on the loopback interface, and
 * the server keeps the bodies it receives, so their number tells a cache answer from a real
 * request. SkuTest joins the server, a cache and a clock that moves only when a test moves now_,
 * so expiry takes no waiting. A test sets the reply before a lookup that reaches the server, and
 * uses separate caches where results must be independent, since failed lookups are remembered too.
 */
#include "internal/sku/sku.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "serve_in_thread.hpp"

namespace probex::sku {
namespace {

using namespace std::chrono_literals;

/// A loopback QuerySku server whose reply each test sets.
class SkuServer {
 public:
  SkuServer() {
    // Runs on the server's threads, so shared fields are touched only under mu_. The body is
    // recorded before any delay or hold: a request the client gives up on still counts in
    // Bodies().
    server_.Post("/xw/api/qz/desktop/QuerySku", [this](const httplib::Request& req, httplib::Response& res) {
      Reply reply;
      {
        std::lock_guard lock(mu_);
        bodies_.push_back(req.body);
        contentType_ = req.get_header_value("Content-Type");
        reply = reply_;
      }
      // Sleeps with mu_ free, so a test can call Set or Bodies while a slow answer is pending.
      if (reply.delay.count()) std::this_thread::sleep_for(reply.delay);
      {
        std::unique_lock lock(mu_);
        // Waiting gives up mu_, which Release needs to clear held_; without a hold the predicate
        // is true at once.
        released_.wait(lock, [&] { return !held_; });
      }
      res.status = reply.status;
      res.set_content(reply.body, "application/json");
    });
    // Bound before the thread starts, so port_ is final before Endpoint can be called. The system
    // picks a free port.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = korvane::testing_support::ServeInThread(server_);
  }
  ~SkuServer() {
    // The serving loop ends only after stop, so joining first would hang. Joining here also keeps
    // the handler from using members already destroyed.
    server_.stop();
    thread_.join();
  }

  struct Reply {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};
  };
  void Set(Reply r) {
    std::lock_guard lock(mu_);
    reply_ = std::move(r);
  }
  /// Replies wait until Release.
  void Hold() {
    std::lock_guard lock(mu_);
    held_ = true;
  }
  void Release() {
    std::lock_guard lock(mu_);
    held_ = false;
    released_.notify_all();
  }
  std::vector<std::string> Bodies() {
    std::lock_guard lock(mu_);
    return bodies_;
  }
  std::string ContentType() {
    std::lock_guard lock(mu_);
    return contentType_;
  }
  std::string Endpoint() const { return "http://127.0.0.1:" + std::to_string(port_) + "/xw/api/qz/desktop/QuerySku"; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable released_;
  bool held_ = false;
  Reply reply_;
  std::vector<std::string> bodies_;
  std::string contentType_;
};

// An array, not a pointer, so sizeof kRow - 1 gives the text's length. The null date and the extra
// list show that a reply may carry fields SKUEntry lacks.
const char kRow[] =
    R"({"code":0,"msg":"ok","data":{"row":{"id":"1","create_date":"2024-01-01","update_date":null,"if_del":0,)"
    R"("sku_id":"10086","sku_code":"MWLT2CH/A","color_en":"Black","a_number":"A2223","product_name":"iPhone 11",)"
    R"("color_cn":"黑色","storage":"128GB","extra":[1,2]}}})";

class SkuTest : public ::testing::Test {
 protected:
  SkuTest() : cache_(5min) {}
  Provider Make() {
    // The lambdas capture the fixture, so the Provider must not outlive the test. 300 ms is half
    // the 600 ms delay of the replies that must come too late.
    return Provider({.endpoint = [this] { return server_.Endpoint(); },
                     .cache = &cache_,
                     .clock = [this] { return now_; },
                     .timeout = 300ms});
  }
  SkuServer server_;
  Cache cache_;
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

TEST_F(SkuTest, FoundEntrySendsFormAndFillsFields) {
  server_.Set({.body = kRow});
  // Space, & and = would break a form body if sent raw, so the token must arrive as t%20k%26%3D
  // and the slash of the code as %2F.
  Lookup got = Make().GetSKUInfoWithToken("MWLT2CH/A", "t k&=");
  ASSERT_TRUE(got.found);
  EXPECT_EQ("10086", got.entry->SKUID);
  EXPECT_EQ("MWLT2CH/A", got.entry->SKU);
  EXPECT_EQ("iPhone 11", got.entry->Product);
  EXPECT_EQ("Black", got.entry->ColorEN);
  EXPECT_EQ("黑色", got.entry->ColorCN);
  EXPECT_EQ("128GB", got.entry->Storage);
  EXPECT_EQ("A2223", got.entry->ANumber);
  EXPECT_EQ(std::vector<std::string>{"API"}, got.entry->Sources);
  EXPECT_EQ(std::vector<std::string>{"sku_code=MWLT2CH%2FA&token=t%20k%26%3D"}, server_.Bodies());
  EXPECT_EQ("application/x-www-form-urlencoded", server_.ContentType());
}

TEST_F(SkuTest, ReplyRules) {
  // The HTTP status does not decide: a 500 with a valid body is found. A wrong type in a field
  // SKUEntry does not hold, such as a numeric id, still fails the whole reply. A code of 0.5 must
  // not be cut to 0, and 18446744073709551615 is 2^64 - 1, beyond a signed 64-bit integer.
  struct Case {
    const char* name;
    SkuServer::Reply reply;
    bool found;
    const char* skuid;
  } cases[] = {
      {"status 500 with a valid body", {500, kRow}, true, "10086"},
      {"no code counts as 0", {200, R"({"data":{"row":{"sku_id":"7"}}})"}, true, "7"},
      {"data without row", {200, R"({"code":0,"data":{}})"}, true, ""},
      {"code 1", {200, R"({"code":1,"msg":"no","data":{"row":{"sku_id":"7"}}})"}, false, ""},
      {"null data", {200, R"({"code":0,"data":null})"}, false, ""},
      {"absent data", {200, R"({"code":0})"}, false, ""},
      {"numeric id", {200, R"({"code":0,"data":{"row":{"id":5,"sku_id":"7"}}})"}, false, ""},
      {"text code", {200, R"({"code":"0","data":{"row":{}}})"}, false, ""},
      {"fractional code", {200, R"({"code":0.5,"data":{"row":{}}})"}, false, ""},
      {"huge if_del", {200, R"({"code":0,"data":{"row":{"if_del":18446744073709551615}}})"}, false, ""},
      {"not JSON", {200, "<html>bad gateway</html>"}, false, ""},
      {"too slow", {200, kRow, 600ms}, false, ""},
  };
  for (const auto& c : cases) {
    // The cases share the key tok:X, so with one common cache the first result would answer the
    // later cases.
    Cache fresh;
    server_.Set(c.reply);
    Provider p({.endpoint = [this] { return server_.Endpoint(); }, .cache = &fresh, .timeout = 300ms});
    Lookup got = p.GetSKUInfoFromAPI("X", "tok");
    EXPECT_EQ(c.found, got.found) << c.name;
    if (c.found) {
      EXPECT_EQ(c.skuid, got.entry->SKUID) << c.name;
    }
    // Get gives null for a remembered failure, so this holds for both outcomes. The real clock
    // fits because this Provider keeps the default one.
    EXPECT_EQ(c.found, fresh.Get("tok:X", std::chrono::steady_clock::now()) != nullptr) << c.name;
  }
}

TEST_F(SkuTest, CacheServesRepeatsForFiveMinutesPerToken) {
  server_.Set({.body = kRow});
  Provider p = Make();
  ASSERT_TRUE(p.GetSKUInfoFromAPI("A", "t1").found);
  // The limit is inclusive: stored at 1 h, the entry expires at 1 h 5 min and still counts at
  // exactly that time. One more second, below, makes it stale.
  now_ += 5min;
  ASSERT_TRUE(p.GetSKUInfoFromAPI("A", "t1").found);
  EXPECT_EQ(1u, server_.Bodies().size());  // still within five minutes
  ASSERT_TRUE(p.GetSKUInfoFromAPI("A", "t2").found);
  EXPECT_EQ(2u, server_.Bodies().size());  // another token is another entry
  now_ += 1s;
  ASSERT_TRUE(p.GetSKUInfoFromAPI("A", "t1").found);
  EXPECT_EQ(3u, server_.Bodies().size());  // expired: asked again
}

// Watch mode reads every phone every second: an unknown model, a failing server and a slow one
// are asked about once a minute, not at every reading.
TEST_F(SkuTest, FailedLookupsAreRememberedForAMinute) {
  // Three ways to fail: a reply that says no, a body that is not JSON, and a good row that comes
  // after the timeout.
  for (SkuServer::Reply failing :
       {SkuServer::Reply{200, R"({"code":404,"msg":"unknown"})"}, SkuServer::Reply{502, "<html>bad gateway</html>"},
        SkuServer::Reply{200, kRow, 600ms}}) {
    Cache cache(5min);
    auto now = now_;
    Provider p({.endpoint = [this] { return server_.Endpoint(); },
                .cache = &cache,
                .clock = [&] { return now; },
                .timeout = 300ms});
    // The server keeps its bodies across rounds, so each round counts from here: one for the first
    // failure, two with token t2, three once the minute is over.
    const size_t before = server_.Bodies().size();
    server_.Set(failing);
    EXPECT_FALSE(p.GetSKUInfoFromAPI("A", "t").found);
    now += 1min;
    EXPECT_FALSE(p.GetSKUInfoFromAPI("A", "t").found);
    EXPECT_EQ(before + 1, server_.Bodies().size()) << failing.body;
    server_.Set({.body = kRow});
    EXPECT_TRUE(p.GetSKUInfoFromAPI("A", "t2").found) << "another token is another lookup";
    // The miss was stored for one minute and is still valid at exactly that age; 1 ms more is the
    // smallest step the test takes past it.
    now += 1ms;
    EXPECT_TRUE(p.GetSKUInfoFromAPI("A", "t").found) << "asked again once the minute is over";
    EXPECT_EQ(before + 3, server_.Bodies().size());
  }
}

// Eight phones of one model read at once: one lookup, the others wait for its answer.
TEST_F(SkuTest, OneLookupPerModelAtATime) {
  server_.Set({.body = kRow});
  // Keeps the first request unanswered, so the other readings cannot find a cached entry and have
  // to wait for it.
  server_.Hold();
  Provider p = Make();
  std::atomic<int> found{0};
  std::vector<std::thread> readings;
  for (int i = 0; i < 8; ++i) readings.emplace_back([&] { found += p.GetSKUInfoFromAPI("A", "t").found; });
  while (cache_.Waiting() < 7) std::this_thread::yield();
  // Seven waiting means the eighth thread owns the lookup. Releasing earlier could let late
  // threads read the cache without ever waiting.
  server_.Release();
  for (auto& t : readings) t.join();
  EXPECT_EQ(8, found.load());
  EXPECT_EQ(1u, server_.Bodies().size());
}

// A failed lookup that ends after another one stored the model keeps that entry.
TEST(SkuCacheTest, AMissNeverOverwritesALiveEntry) {
  Cache cache(5min, 1min);
  const std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  auto entry = std::make_shared<const SKUEntry>(SKUEntry{.SKUID = "1", .ColorCN = "黑色", .Storage = "128GB"});
  cache.Set("t:A", entry, now);
  cache.SetMissing("t:A", now + 1s);
  // Compares pointers: the very object stored must still be there, as it lives until now + 5 min.
  EXPECT_EQ(entry, cache.Get("t:A", now + 1s));
  EXPECT_FALSE(cache.KnownMissing("t:A", now + 1s));
  // Once the entry has expired, a miss is remembered.
  cache.SetMissing("t:A", now + 6min);
  // At 6 min the entry is past its 5 min, so the miss takes its slot and holds until 7 min.
  EXPECT_TRUE(cache.KnownMissing("t:A", now + 6min));
}

TEST_F(SkuTest, NoTokenSendsNothing) {
  server_.Set({.body = kRow});
  Provider p = Make();
  EXPECT_FALSE(p.GetSKUInfoWithToken("A", "").found);
  // Called directly, to show that this path refuses an empty token too. The server would answer
  // with a valid row, so a request sent by mistake would be found.
  EXPECT_FALSE(p.GetSKUInfoFromAPI("A", "").found);
  EXPECT_EQ(0u, server_.Bodies().size());
}

// The body is capped and only http and https are spoken: anything else is a failed request.
TEST_F(SkuTest, OversizedBodiesAndOtherSchemesAreNotFound) {
  std::string padded = kRow;
  // The spaces go in before the last brace, so the body stays valid JSON and only its length,
  // between the limits 1000 and 10000, decides.
  padded.insert(padded.size() - 1, std::string(2000, ' '));
  server_.Set({.body = padded});
  Provider small({.endpoint = [this] { return server_.Endpoint(); }, .cache = &cache_, .timeout = 2s, .maxBody = 1000});
  EXPECT_FALSE(small.GetSKUInfoWithToken("MWLT2CH/A", "t").found);
  Cache later(5min);  // the failed lookup above is remembered in cache_
  Provider roomy({.endpoint = [this] { return server_.Endpoint(); }, .cache = &later, .timeout = 2s, .maxBody = 10000});
  EXPECT_TRUE(roomy.GetSKUInfoWithToken("MWLT2CH/A", "t").found);

  char tmpl[] = "/tmp/probex-sku-XXXXXX";
  int fd = ::mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  // The file holds a valid row, so a client that did read file addresses would report the SKU as
  // found.
  ASSERT_EQ(static_cast<ssize_t>(sizeof kRow - 1), ::write(fd, kRow, sizeof kRow - 1));
  ::close(fd);
  Cache fresh(5min);
  for (std::string url : {std::string("file://") + tmpl, std::string("dict://127.0.0.1:1/x")}) {
    Provider other({.endpoint = [url] { return url; }, .cache = &fresh, .timeout = 2s});
    EXPECT_FALSE(other.GetSKUInfoWithToken("MWLT2CH/A", "t").found) << url;
  }
  ::unlink(tmpl);
}

TEST_F(SkuTest, UnreachableServerIsNotFound) {
  // Relies on nothing listening on port 1 of the loopback interface.
  Provider p(
      {.endpoint = [] { return std::string("http://127.0.0.1:1/xw/api/qz/desktop/QuerySku"); }, .cache = &cache_});
  EXPECT_FALSE(p.GetSKUInfoFromAPI("A", "t").found);
}

}  // namespace
}  // namespace probex::sku

int main(int argc, char** argv) {
  // Has to precede the tests, because each SkuTest fixture starts a server thread.
  probex::sku::GlobalInit();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

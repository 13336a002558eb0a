/*
 * Looks up the SKU entry of a model code by posting the code and a token to the configured
 * endpoint, and keeps the outcome in a cache. A lookup first tries the cache; on neither a hit nor
 * a remembered miss, one thread per key claims the request while others with that key sleep and
 * then check the cache again. The claiming thread decodes the JSON reply strictly and stores
 * either the entry or a miss before it wakes them. Failures reach the caller as an empty Lookup,
 * with the reason only in the debug log.
 */
#include "internal/sku/sku.hpp"

#include <curl/curl.h>

#include <limits>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "internal/config/config.hpp"
#include "internal/logger/logger.hpp"

namespace probex::sku {
namespace {

using nlohmann::json;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;

struct CurlString {
  char* p;
  ~CurlString() { curl_free(p); }
};

// Percent-encodes one form value, so that a separator inside it cannot split the form: "a&b"
// becomes "a%26b".
std::string Escape(CURL* curl, const std::string& s) {
  CurlString e{curl_easy_escape(curl, s.data(), static_cast<int>(s.size()))};
  return e.p ? std::string(e.p) : std::string();
}

/// A reply body with a cap: past it the transfer is stopped.
struct Body {
  std::string text;
  std::size_t limit;
};

// Called by libcurl once per received chunk, so the size check runs on the total so far. With a
// limit of 10 and 8 bytes held, a chunk of 2 is taken and one of 3 is refused. Returning anything
// but the chunk's size makes libcurl abort.
size_t Collect(char* data, size_t size, size_t n, void* out) {
  Body* body = static_cast<Body*>(out);
  if (body->text.size() + size * n > body->limit) return 0;  // CURLE_WRITE_ERROR ends the transfer
  body->text.append(data, size * n);
  return size * n;
}

// A text field: absent or null leaves it empty; any other type makes the reply unreadable.
bool ReadText(const json& obj, const char* key, std::string* out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  *out = it->get<std::string>();
  return true;
}

// A whole number that fits a signed 64-bit value; fractions and exponents do not count.
bool ReadWhole(const json& obj, const char* key, std::int64_t* out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  // The parser stores non-negative integers as unsigned, and is_number_integer() is true for both
  // kinds, so this branch takes the negative ones only. 5 goes to the branch below; 5.0 and 5e0
  // are floats and fail both.
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    *out = it->get<std::int64_t>();
    return true;
  }
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max()) {
    *out = static_cast<std::int64_t>(it->get<std::uint64_t>());
    return true;
  }
  return false;
}

// The QuerySku reply: code, msg and the row of data (when data is an object).
struct Reply {
  std::int64_t code = 0;
  std::string msg;
  bool hasData = false;
  SKUEntry row;
};

// Returns nullopt with `err` set when the reply has the wrong shape. A missing or null data or row
// is no error: hasData and the empty fields of the row tell the caller.
std::optional<Reply> DecodeReply(const std::string& body, std::string* err) {
  // The false turns off exceptions; bad input gives a discarded value instead.
  json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded()) {
    *err = "invalid JSON";
    return std::nullopt;
  }
  if (!doc.is_object()) {
    *err = "reply is not an object";
    return std::nullopt;
  }
  Reply r;
  if (!ReadWhole(doc, "code", &r.code) || !ReadText(doc, "msg", &r.msg)) {
    *err = "wrong type of code or msg";
    return std::nullopt;
  }
  auto data = doc.find("data");
  if (data == doc.end() || data->is_null()) return r;
  if (!data->is_object()) {
    *err = "data is not an object";
    return std::nullopt;
  }
  // Set before the row is looked at, so data without a row still counts as data and gives an entry
  // with empty fields.
  r.hasData = true;
  auto row = data->find("row");
  if (row == data->end() || row->is_null()) return r;
  if (!row->is_object()) {
    *err = "row is not an object";
    return std::nullopt;
  }
  // These fields are read for their type alone; a wrong type in one rejects the whole reply.
  std::string unused;
  std::int64_t ifDel = 0;
  bool ok = ReadText(*row, "id", &unused) && ReadText(*row, "create_date", &unused) &&
            ReadText(*row, "update_date", &unused) && ReadWhole(*row, "if_del", &ifDel) &&
            ReadText(*row, "sku_id", &r.row.SKUID) && ReadText(*row, "sku_code", &r.row.SKU) &&
            ReadText(*row, "color_en", &r.row.ColorEN) && ReadText(*row, "a_number", &r.row.ANumber) &&
            ReadText(*row, "product_name", &r.row.Product) && ReadText(*row, "color_cn", &r.row.ColorCN) &&
            ReadText(*row, "storage", &r.row.Storage);
  if (!ok) {
    *err = "wrong type in row";
    return std::nullopt;
  }
  return r;
}

}  // namespace

// Null means absent, expired or a remembered miss; KnownMissing tells the last one apart. A slot
// still counts at the exact moment it expires.
EntryPtr Cache::Get(const std::string& key, std::chrono::steady_clock::time_point now) const {
  std::shared_lock lock(mu_);
  auto it = slots_.find(key);
  if (it == slots_.end() || now > it->second.expires) return nullptr;
  return it->second.entry;
}

void Cache::Set(const std::string& key, EntryPtr entry, std::chrono::steady_clock::time_point now) {
  std::unique_lock lock(mu_);
  slots_[key] = Slot{std::move(entry), now + ttl_};
}

bool Cache::KnownMissing(const std::string& key, std::chrono::steady_clock::time_point now) const {
  std::shared_lock lock(mu_);
  auto it = slots_.find(key);
  return it != slots_.end() && !it->second.entry && now <= it->second.expires;
}

// Remembers a failed lookup as a slot without an entry, which lives for missTtl_ rather than ttl_.
void Cache::SetMissing(const std::string& key, std::chrono::steady_clock::time_point now) {
  std::unique_lock lock(mu_);
  Slot& slot = slots_[key];
  // An entry that is still valid wins over a failure that comes later.
  if (slot.entry && now <= slot.expires) return;
  slot = Slot{nullptr, now + missTtl_};
}

// True makes the caller the one that asks for `key`, and it must call EndLookup on every way out,
// or later callers wait forever. False comes only after another caller's lookup has ended; it
// carries no result, so the cache must be checked again.
bool Cache::BeginLookup(const std::string& key) {
  std::unique_lock lock(lookupMu_);
  if (looking_.insert(key).second) return true;
  ++waiting_;
  // EndLookup wakes the waiters of every key, so each one checks for its own.
  lookupDone_.wait(lock, [&] { return !looking_.count(key); });
  --waiting_;
  return false;
}

void Cache::EndLookup(const std::string& key) {
  std::lock_guard lock(lookupMu_);
  looking_.erase(key);
  lookupDone_.notify_all();
}

std::size_t Cache::Waiting() const {
  std::lock_guard lock(lookupMu_);
  return waiting_;
}

// Never destroyed, so a lookup still running on another thread at process exit keeps a valid
// cache.
Cache& APICache() {
  static Cache* cache = new Cache();
  return *cache;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The endpoint is a function called at each request, not a string read once here.
Provider::Provider()
    : settings_{.endpoint = [] { return config::GetConfig().GetAPIEndpoint(); }, .cache = &APICache()} {}

Lookup Provider::GetSKUInfoWithToken(const std::string& skuCode, const std::string& token) const {
  if (token.empty()) {
    logger::Debug("未提供token，无法获取SKU信息");
    return {};
  }
  return GetSKUInfoFromAPI(skuCode, token);
}

Lookup Provider::GetSKUInfoFromAPI(const std::string& skuCode, const std::string& token) const {
  if (token.empty()) {
    logger::Debug("未提供token，跳过API查询");
    return {};
  }
  Cache& cache = settings_.cache ? *settings_.cache : APICache();
  // The token is part of the key, so an answer or a miss under one token is never served to
  // another: "tok" and "MNH12" give "tok:MNH12".
  const std::string key = token + ":" + skuCode;
  // Phones of one model read together ask once: the others wait for that answer.
  for (;;) {
    if (EntryPtr hit = cache.Get(key, settings_.clock())) {
      logger::Debug("缓存命中: {}", skuCode);
      return {hit, true};
    }
    if (cache.KnownMissing(key, settings_.clock())) {
      logger::Debug("缓存命中: {}", skuCode);
      return {};
    }
    // On false the loop goes round: the other thread's outcome is normally in the cache by then,
    // and if it has already expired this thread may claim the lookup itself.
    if (cache.BeginLookup(key)) break;
  }
  // Declared before `miss` and so destroyed after it. In the other order the woken threads could
  // find neither entry nor miss and send the request again.
  struct Ending {
    Cache& cache;
    const std::string& key;
    ~Ending() { cache.EndLookup(key); }  // after the miss below is remembered
  } ending{cache, key};
  // Every way out below without an entry is remembered as a failed lookup for a while.
  struct Miss {
    Cache& cache;
    const std::string& key;
    const Clock& clock;
    bool found = false;
    ~Miss() {
      if (!found) cache.SetMissing(key, clock());
    }
  } miss{cache, key, settings_.clock};

  std::string endpoint = settings_.endpoint();
  logger::Debug("使用API Endpoint: {}", endpoint);

  CurlPtr curl(curl_easy_init());
  if (!curl) {
    logger::Debug("API请求失败: {}", "curl_easy_init failed");
    return {};
  }
  std::string form = "sku_code=" + Escape(curl.get(), skuCode) + "&token=" + Escape(curl.get(), token);
  Body body{{}, settings_.maxBody};
  curl_easy_setopt(curl.get(), CURLOPT_URL, endpoint.c_str());
  // Neither the configured address nor a redirect may lead anywhere but the web.
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Refuses a reply whose announced size is over the cap before its body is read; Collect covers
  // replies that announce none.
  curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings_.maxBody));
  curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
  // libcurl keeps only the pointer here, so `form` must stay alive and unchanged until the
  // transfer is over.
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.timeout.count()));
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);  // many lookups run on threads at once
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(curl.get());
  // CURLE_OK means the transfer completed, whatever the HTTP status; the body decides the rest.
  if (rc != CURLE_OK) {
    logger::Debug("API请求失败: {}", curl_easy_strerror(rc));
    return {};
  }

  std::string err;
  std::optional<Reply> reply = DecodeReply(body.text, &err);
  if (!reply) {
    logger::Debug("解析API响应失败: {}", err);
    return {};
  }
  // A reply without a code keeps the default 0 and passes as a success.
  if (reply->code != 0) {
    logger::Debug("API返回错误: code={}, msg={}", reply->code, reply->msg);
    return {};
  }
  if (!reply->hasData) {
    logger::Debug("API返回数据为空");
    return {};
  }
  reply->row.Sources = {"API"};
  auto entry = std::make_shared<const SKUEntry>(std::move(reply->row));
  // Stored before `ending` runs, so the threads waiting for this key find the entry when they
  // wake.
  cache.Set(key, entry, settings_.clock());
  miss.found = true;
  logger::Debug("缓存已设置: {}, TTL: {}s", skuCode,
                std::chrono::duration_cast<std::chrono::seconds>(cache.ttl()).count());
  logger::Debug(
      "从API获取到SKU信息: &{{SKUID:{} SKU:{} Product:{} ColorEN:{} ColorCN:{} Storage:{} ANumber:{} Sources:[API]}}",
      entry->SKUID, entry->SKU, entry->Product, entry->ColorEN, entry->ColorCN, entry->Storage, entry->ANumber);
  return {entry, true};
}

}  // namespace probex::sku

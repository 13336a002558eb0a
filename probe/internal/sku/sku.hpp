#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace probex::sku {

/// What the platform knows of one SKU code. Never changed once made.
struct SKUEntry {
  std::string SKUID;
  std::string SKU;
  std::string Product;
  std::string ColorEN;
  std::string ColorCN;
  std::string Storage;
  std::string ANumber;
  std::vector<std::string> Sources;
};

using EntryPtr = std::shared_ptr<const SKUEntry>;

/// The answer of a lookup: an entry when found.
struct Lookup {
  EntryPtr entry;
  bool found = false;
};

using Clock = std::function<std::chrono::steady_clock::time_point()>;

/// Lookups by "token:sku code": found entries for a time-to-live, failed lookups (not found,
/// or no usable answer) for a shorter one, so that watch mode, which reads every phone every
/// second, does not ask the platform again and again about a model it does not know or while
/// it fails. Expired slots stay until their key is stored again.
class Cache {
 public:
  explicit Cache(std::chrono::steady_clock::duration ttl = std::chrono::minutes(5),
                 std::chrono::steady_clock::duration missTtl = std::chrono::minutes(1))
      : ttl_(ttl), missTtl_(missTtl) {}

  /// The entry when present and its expiry is not yet past at `now`.
  EntryPtr Get(const std::string& key, std::chrono::steady_clock::time_point now) const;
  void Set(const std::string& key, EntryPtr entry, std::chrono::steady_clock::time_point now);
  /// True while a failed lookup of `key` is remembered at `now`.
  bool KnownMissing(const std::string& key, std::chrono::steady_clock::time_point now) const;
  /// Remembers a failed lookup, unless a live entry is there (stored meanwhile by another one).
  void SetMissing(const std::string& key, std::chrono::steady_clock::time_point now);
  /// One lookup of a key at a time: waits while another of `key` runs, then returns false (the
  /// caller reads what it left); true when the caller looks it up and must call EndLookup.
  bool BeginLookup(const std::string& key);
  void EndLookup(const std::string& key);
  /// Lookups waiting for another of the same key; for tests.
  std::size_t Waiting() const;
  std::chrono::steady_clock::duration ttl() const { return ttl_; }

 private:
  struct Slot {
    EntryPtr entry;  // null: a failed lookup
    std::chrono::steady_clock::time_point expires;
  };
  std::chrono::steady_clock::duration ttl_;
  std::chrono::steady_clock::duration missTtl_;
  mutable std::shared_mutex mu_;
  std::map<std::string, Slot> slots_;  // guarded by mu_
  mutable std::mutex lookupMu_;
  std::condition_variable lookupDone_;
  std::set<std::string> looking_;  // guarded by lookupMu_
  std::size_t waiting_ = 0;        // guarded by lookupMu_
};

/// The process-wide cache. Never destroyed.
Cache& APICache();

/// Prepares the HTTP layer; call once at start, before any thread exists.
void GlobalInit();

/// Looks SKU codes up on the platform. Holds no state of its own: every failure answers
/// "not found" and the reading goes on without the SKU fields.
class Provider {
 public:
  struct Settings {
    /// The lookup address, read afresh for every query.
    std::function<std::string()> endpoint;
    Cache* cache = nullptr;
    Clock clock = std::chrono::steady_clock::now;
    /// Whole request: connecting, sending, waiting and reading the body.
    std::chrono::milliseconds timeout{1000};
    /// Longest reply body read; a longer one is a failed request.
    std::size_t maxBody = 10 << 20;
  };

  /// The process-wide cache and the configuration's endpoint.
  Provider();
  explicit Provider(Settings settings) : settings_(std::move(settings)) {}

  /// Not found at once without a token; otherwise GetSKUInfoFromAPI.
  Lookup GetSKUInfoWithToken(const std::string& skuCode, const std::string& token) const;
  /// The cache, else one form POST of sku_code and token.
  Lookup GetSKUInfoFromAPI(const std::string& skuCode, const std::string& token) const;

 private:
  Settings settings_;
};

}  // namespace probex::sku

/*
 * Holds scan results in a map behind a reader-writer lock: reads share it, while storing and
 * sweeping take it alone. Get checks ages itself, so stale entries stay hidden even before a sweep
 * removes them.
 */
#include "internal/daemon/device_cache.hpp"

#include <mutex>

namespace probex::daemon {

DeviceCache::DeviceCache(Settings settings) : settings_(std::move(settings)) {
  if (settings_.sweepEvery.count() > 0) {
    sweeper_ = std::make_unique<PeriodicTask>(settings_.sweepEvery, [this] { Sweep(); });
  }
}

std::vector<types::DeviceInfo> DeviceCache::Get() const {
  const auto now = settings_.clock();
  std::shared_lock lock(mu_);
  std::vector<types::DeviceInfo> fresh;
  for (const auto& [udid, entry] : devices_) {
    if (now - entry.began < settings_.ttl) fresh.push_back(entry.record);
  }
  return fresh;
}

void DeviceCache::Set(const std::vector<types::DeviceInfo>& records, SteadyTime began) {
  std::unique_lock lock(mu_);
  for (const auto& record : records) devices_[record.UDID] = Entry{record, began};
}

void DeviceCache::Sweep() {
  const auto now = settings_.clock();
  std::unique_lock lock(mu_);
  // Strictly older, where Get wants strictly younger: at exactly 10 s with the default limit, an
  // entry is neither returned nor removed.
  std::erase_if(devices_, [&](const auto& entry) { return now - entry.second.began > settings_.ttl; });
}

std::size_t DeviceCache::Size() const {
  std::shared_lock lock(mu_);
  return devices_.size();
}

}  // namespace probex::daemon

/*
 * Hands out RealDevice handles without touching the phone, and lists attached phones by running
 * idevice_id through a retry loop that waits longer after each failure.
 */
#include "internal/mobiledevice/real_manager.hpp"

#include <mutex>
#include <thread>

#include "internal/mobiledevice/real_device.hpp"
#include "internal/mobiledevice/text_output.hpp"

namespace probex::mobiledevice {

RealManager::RealManager(Settings settings, Sleeper sleep) : settings_(settings), sleep_(std::move(sleep)) {
  if (!sleep_) sleep_ = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

errors::Result<std::shared_ptr<MobileDevice>> RealManager::Connect(const std::string& udid) {
  return std::shared_ptr<MobileDevice>(std::make_shared<RealDevice>(udid, settings_));
}

errors::Result<std::vector<std::string>> RealManager::GetDeviceList() {
  return GetDeviceListWithTimeout(settings_.deviceListTimeout);
}

errors::Result<std::vector<std::string>> RealManager::GetDeviceListWithTimeout(std::chrono::milliseconds timeout) {
  auto attempt = [&]() -> errors::Result<std::vector<std::string>> {
    errors::Result<std::string> out = RunTool("idevice_id", {"-l"}, settings_, timeout);
    if (!out.ok()) return out.error();
    return ParseDeviceList(out.value());
  };
  return ExecuteWithRetry(attempt, settings_.deviceListRetries, settings_.deviceListRetryDelay);
}

errors::Result<std::vector<std::string>> RealManager::ExecuteWithRetry(
    const std::function<errors::Result<std::vector<std::string>>()>& attempt, int retries,
    std::chrono::milliseconds initialDelay) {
  std::chrono::milliseconds delay = initialDelay;
  // retries counts the attempts after the first. With 3 retries and a 100 ms delay there are up to
  // four attempts with sleeps of 100, 200 and 400 ms between them, and none after the last.
  for (int i = 0; i <= retries; ++i) {
    if (i > 0) {
      sleep_(delay);
      delay *= 2;
    }
    errors::Result<std::vector<std::string>> result = attempt();
    // An empty list is ok too and ends the loop. Errors of failed attempts are dropped.
    if (result.ok()) return result;
  }
  return errors::New("操作在 " + std::to_string(retries) + " 次重试后仍然失败");
}

}  // namespace probex::mobiledevice

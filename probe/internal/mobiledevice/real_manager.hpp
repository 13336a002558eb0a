#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/mobiledevice/manager.hpp"
#include "internal/mobiledevice/tool_runner.hpp"

namespace probex::mobiledevice {

/// Waits for the given time; tests pass one that only records.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

/// The device manager over the device tools. Stateless apart from its settings.
class RealManager : public Manager {
 public:
  explicit RealManager(Settings settings = {}, Sleeper sleep = nullptr);

  void Cleanup() override {}
  /// A new RealDevice with nothing read yet; runs nothing and never fails.
  errors::Result<std::shared_ptr<MobileDevice>> Connect(const std::string& udid) override;
  /// GetDeviceListWithTimeout with the configured per-attempt deadline (10 s).
  errors::Result<std::vector<std::string>> GetDeviceList() override;
  errors::ErrorPtr Init() override { return nullptr; }
  /// Keeps nothing and never calls the callback.
  errors::ErrorPtr SubscribeEvents(DeviceEventCallback) override { return nullptr; }
  errors::ErrorPtr UnsubscribeEvents() override { return nullptr; }

  /// `idevice_id -l`, each attempt under its own deadline, retried after sleeps that start at
  /// the retry delay and double. All attempts failing is a plain error naming the retry count.
  errors::Result<std::vector<std::string>> GetDeviceListWithTimeout(std::chrono::milliseconds timeout);

 private:
  errors::Result<std::vector<std::string>> ExecuteWithRetry(
      const std::function<errors::Result<std::vector<std::string>>()>& attempt, int retries,
      std::chrono::milliseconds initialDelay);

  Settings settings_;
  Sleeper sleep_;
};

}  // namespace probex::mobiledevice

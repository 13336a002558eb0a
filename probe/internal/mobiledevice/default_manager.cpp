#include "internal/mobiledevice/default_manager.hpp"

#include "internal/assets/assets.hpp"
#include "internal/mobiledevice/simple_manager.hpp"

namespace probex::mobiledevice {

std::shared_ptr<Manager> NewDefaultManager(Settings settings) {
  if (assets::GetExecutablePath("idevice_id").empty()) return std::make_shared<SimpleManager>();
  return std::make_shared<RealManager>(settings);
}

const std::shared_ptr<Manager>& SharedManager() {
  // Leaked on purpose: threads may still use it while the process exits.
  static auto* manager = new std::shared_ptr<Manager>(NewDefaultManager());
  return *manager;
}

Manager& GetManager() { return *SharedManager(); }

}  // namespace probex::mobiledevice

#pragma once

#include <memory>

#include "internal/mobiledevice/manager.hpp"
#include "internal/mobiledevice/real_manager.hpp"

namespace probex::mobiledevice {

/// The start-up choice: a RealManager when `idevice_id` is found (tool folder or search path),
/// else a SimpleManager, which lists no devices.
std::shared_ptr<Manager> NewDefaultManager(Settings settings = {});

/// The process-wide device manager, chosen by NewDefaultManager on the first call and kept
/// (never destroyed) for the life of the process; a tool installed later is not noticed.
Manager& GetManager();

/// The same process-wide manager as a handle, for owners that also take a test's manager.
const std::shared_ptr<Manager>& SharedManager();

}  // namespace probex::mobiledevice

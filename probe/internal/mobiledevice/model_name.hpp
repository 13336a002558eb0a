#pragma once

#include <string>

namespace probex::mobiledevice {

/// The marketing name of a product type ("iPhone13,2" is "iPhone 12"); a product type the
/// table does not know is its own name.
std::string GetModelName(const std::string& productType);

}  // namespace probex::mobiledevice

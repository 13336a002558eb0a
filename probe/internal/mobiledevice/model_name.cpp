/*
 * Maps product types to marketing names with a fixed table searched from top to bottom.
 */
#include "internal/mobiledevice/model_name.hpp"

#include <string_view>

namespace probex::mobiledevice {
namespace {

struct ModelRow {
  std::string_view productType;
  std::string_view name;
};

// The names cannot be computed from the numbers: iPhone14,5 is an iPhone 13 while iPhone14,7 is an
// iPhone 14. A product type appears in one row only, so the order of the rows does not affect the
// result.
constexpr ModelRow kModels[] = {
    {"iPhone12,1", "iPhone 11"},
    {"iPhone12,3", "iPhone 11 Pro"},
    {"iPhone12,5", "iPhone 11 Pro Max"},
    {"iPhone12,8", "iPhone SE (2nd generation)"},
    {"iPhone13,1", "iPhone 12 mini"},
    {"iPhone13,2", "iPhone 12"},
    {"iPhone13,3", "iPhone 12 Pro"},
    {"iPhone13,4", "iPhone 12 Pro Max"},
    {"iPhone14,4", "iPhone 13 mini"},
    {"iPhone14,5", "iPhone 13"},
    {"iPhone14,2", "iPhone 13 Pro"},
    {"iPhone14,3", "iPhone 13 Pro Max"},
    {"iPhone14,6", "iPhone SE (3rd generation)"},
    {"iPhone14,7", "iPhone 14"},
    {"iPhone14,8", "iPhone 14 Plus"},
    {"iPhone15,2", "iPhone 14 Pro"},
    {"iPhone15,3", "iPhone 14 Pro Max"},
    {"iPhone15,4", "iPhone 15"},
    {"iPhone15,5", "iPhone 15 Plus"},
    {"iPhone16,1", "iPhone 15 Pro"},
    {"iPhone16,2", "iPhone 15 Pro Max"},
    {"iPad13,1", "iPad Air (4th generation)"},
    {"iPad13,2", "iPad Air (4th generation)"},
    {"iPad14,1", "iPad mini (6th generation)"},
    {"iPad14,2", "iPad mini (6th generation)"},
};

}  // namespace

std::string GetModelName(const std::string& productType) {
  for (const auto& row : kModels) {
    // The whole text must match, including case and blanks; "iPhone13,2 " with a trailing blank
    // would come back unchanged.
    if (row.productType == productType) return std::string(row.name);
  }
  return productType;
}

}  // namespace probex::mobiledevice

#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace probex::mobiledevice {

/// One value read from a device: exactly one of integer, real, truth value or text. Callers
/// test the kind before use.
using Value = std::variant<std::int64_t, double, bool, std::string>;

/// Key to typed value, as the battery, disk-usage and diagnostics readers return it.
using TypedMap = std::map<std::string, Value>;

/// The result of one IORegistry query.
using DiagnosticQueryResult = TypedMap;

/// Key to text, as `ideviceinfo` prints a domain.
using DomainMap = std::map<std::string, std::string>;

}  // namespace probex::mobiledevice

#pragma once

#include <string_view>

#include "internal/mobiledevice/typed_value.hpp"

namespace probex::mobiledevice {

// Line readers for the XML property lists `idevicediagnostics` prints. They flatten what they
// read into one map and skip what they do not understand, so a malformed or cut-off reply still
// gives whatever keys it holds. Neither ever fails.

/// Every `<key>` line of the reply followed by a scalar value line (tags at the start of the
/// trimmed line). Nested dictionaries are flattened; an array key gets its first scalar.
TypedMap ParsePlistIORegistry(std::string_view output);

/// Only the keys of the GasGauge dictionary (nested dictionaries flattened into it); tags are
/// found anywhere in a line. Empty when the reply has no GasGauge key.
TypedMap ParsePlistGasGauge(std::string_view output);

}  // namespace probex::mobiledevice

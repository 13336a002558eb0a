#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/mobiledevice/typed_value.hpp"

namespace probex::mobiledevice {

// Readers of the text the device tools print. Line ends may be LF or CRLF; every piece is
// trimmed, so the indentation of nested entries is dropped and they land in the same flat map.

/// `idevice_id -l`: one UDID per line, trimmed, blank lines dropped, in printed order.
std::vector<std::string> ParseDeviceList(std::string_view output);

/// "Key: value" lines: split at the first colon; lines without one, or beginning with one, are
/// skipped. The value keeps any further colons and may be empty; a later key replaces an earlier.
DomainMap ParseKeyValueLines(std::string_view output);

/// Like ParseKeyValueLines, but a line beginning with a colon is kept under the empty key.
DomainMap ParseDomainLines(std::string_view output);

/// The output of `ideviceinfo ... -k key`: trimmed; with a colon in it, the trimmed text after
/// the first colon.
std::string ValueFromKeyOutput(std::string_view output);

/// The activation-lock text: "fm-activation-locked" YES/WUVT gives "有锁", NO/Tk8= "无锁",
/// another value itself; without that key the "ActivationState" value; else empty.
std::string IDLockFromInfo(const DomainMap& info);

}  // namespace probex::mobiledevice

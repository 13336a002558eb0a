/*
 * Builds the `list` command, which prints the devices it is handed as an aligned table or as one
 * JSON document, without opening any of them itself. Each table row is one tab-separated line;
 * TabTable works out the column widths once all lines are added.
 */
#include <ostream>

#include "internal/cli/device_run.hpp"
#include "internal/cli/table.hpp"
#include "internal/cli/text.hpp"

namespace probex::cli {
namespace {

using errors::ErrorPtr;
using types::DeviceInfo;

/// Text longer than `limit` bytes becomes its first `keep` bytes (backed off to a character
/// boundary) followed by "...".
std::string Shorten(const std::string& text, size_t limit, size_t keep) {
  // The limits are bytes, not characters. With 12 and 9, a name of five 3-byte characters (15
  // bytes) becomes three characters and "...". With 8 and 5, "iPhone 8" stays whole and "iPhone
  // 11" becomes "iPhon...".
  if (text.size() <= limit) return text;
  return std::string(TruncateBytes(text, keep)) + "...";
}

ErrorPtr OutputDevicesAsTable(std::ostream& out, const std::vector<DeviceInfo>& devices, bool verbose) {
  if (devices.empty()) {
    out << TroubleshootingHint(true);
    return nullptr;
  }
  TabTable table;
  table.AddLine(verbose ? "UDID\t设备名称\t机型\t系统版本\t序列号\t激活状态\t密码" : "UDID\t设备名称\t机型\t系统版本");
  for (const DeviceInfo& d : devices) {
    // Printable has to run before the row is joined: it turns a tab inside a value into "?", which
    // would otherwise start an extra cell. The cell order must match the header, four cells or
    // seven with verbose.
    std::string row = Printable(d.UDID) + "\t" + Shorten(Printable(d.DeviceName), 12, 9) + "\t" +
                      Shorten(Printable(d.ModelName), 8, 5) + "\t" + Printable(d.ProductVersion);
    if (verbose) {
      row += "\t" + Shorten(Printable(d.SerialNumber), 12, 9) + "\t" + Printable(d.ActivationState) + "\t" +
             (d.PasscodeEnabled ? "true" : "false");
    }
    table.AddLine(row);
  }
  out << table.Render() << "\n找到 " << devices.size() << " 个设备\n";
  return nullptr;
}

// Always prints a list document, even for one device, unlike the JSON of `info`.
ErrorPtr OutputDevicesAsJSON(std::ostream& out, const std::vector<DeviceInfo>& devices, bool) {
  types::DeviceList list;
  list.Timestamp = std::chrono::system_clock::now();
  list.Devices = devices;
  list.Count = static_cast<std::int64_t>(devices.size());
  return PrintJSON(out, types::ToJson(list));
}

}  // namespace

std::unique_ptr<Command> NewListCommand(GlobalOptions& options) {
  return NewDeviceCommand(options,
                          {.use = "list",
                           .shortText = "列出所有连接的设备",
                           .longText = "列出当前通过 USB 连接的所有 iOS 设备及其基本信息",
                           .example = "  probex list\n  probex list --json\n  probex list --verbose"},
                          {.name = "list", .byUDID = false, .json = OutputDevicesAsJSON, .text = OutputDevicesAsTable},
                          /*ownTimeoutFlag=*/true);
}

}  // namespace probex::cli

/*
 * Builds the `info` command by handing its texts and two output functions to NewDeviceCommand. The
 * text output prints one report per device from its DeviceInfo; only with verbose does it also
 * open the device to read storage and battery. The JSON output works from DeviceInfo alone and
 * opens nothing. A device that can't be opened or read leaves a message in the text report, and
 * the run goes on with the next one.
 */
#include <fmt/format.h>

#include <ctime>
#include <ostream>

#include "internal/cli/device_run.hpp"
#include "internal/cli/gauge.hpp"
#include "internal/cli/text.hpp"
#include "internal/info/battery/provider.hpp"
#include "internal/info/storage/provider.hpp"
#include "pkg/json/writer.hpp"
#include "pkg/types/size_format.hpp"

namespace probex::cli {
namespace {

using errors::ErrorPtr;
using types::DeviceInfo;

const char* TrueFalse(bool b) { return b ? "true" : "false"; }

/// "2006-01-02 15:04:05" in local time.
std::string LocalDateTime(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  // localtime_r fills the caller's own tm, whereas localtime would return a static object shared
  // with other threads.
  localtime_r(&t, &tm);
  // A four-digit year gives 19 characters plus the terminating zero, which fits in 32 bytes.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

void PrintSpecifications(std::ostream& out, const DeviceInfo& d) {
  // Returning before the heading keeps a device without these values from showing an empty
  // section.
  if (d.ModelNumber.empty() && d.ColorCN.empty() && d.Storage.empty() && d.ANumber.empty() && d.IDLock.empty() &&
      d.SaleArea.empty()) {
    return;
  }
  out << Heading("设备规格信息");
  if (!d.ModelNumber.empty()) out << LabelLine("型号编号:", d.ModelNumber);
  if (!d.ANumber.empty()) out << LabelLine("A码:", d.ANumber);
  if (!d.IDLock.empty()) out << LabelLine("ID锁:", d.IDLock);
  if (!d.SaleArea.empty()) out << LabelLine("销售地区:", d.SaleArea);
  // The Chinese colour leads and takes the English one in brackets, as in "黑色 (Black)"; the
  // English name gets a label of its own only when there is no Chinese one.
  if (!d.ColorCN.empty()) {
    out << LabelLine("颜色(中文):", d.ColorEN.empty() ? d.ColorCN : d.ColorCN + " (" + d.ColorEN + ")");
  } else if (!d.ColorEN.empty()) {
    out << LabelLine("颜色(英文):", d.ColorEN);
  }
  if (!d.Storage.empty()) out << LabelLine("存储容量:", d.Storage);
}

// Prints the live readings of one device. A failed connection ends the section with a message,
// since both readings need the device; a failed storage reading does not stop the battery reading
// after it.
void PrintReadings(std::ostream& out, Connections& connections, const DeviceInfo& d) {
  auto device = connections.Open(d.UDID);
  if (!device.ok()) {
    // Error texts are streamed without LabelLine, so they have to be made Printable here.
    out << "无法连接到设备: " << Printable(device.error()->Text()) << "\n";
    return;
  }
  out << Heading("存储信息");
  auto storage = info::storage::Provider(device.value()).GetStorageInfo();
  if (!storage.ok()) {
    out << "存储信息获取失败: " << Printable(storage.error()->Text()) << "\n";
  } else {
    const types::StorageInfo& s = storage.value();
    // UsagePercent gives 0 for a total that is not above 0, so a reading without a total shows a
    // share of zero instead of dividing by it.
    out << LabelLine("总容量:", types::FormatBytes(s.TotalCapacity))
        << LabelLine("可用容量:", types::FormatBytes(s.AvailableCapacity))
        << LabelLine("已用容量:", types::FormatBytes(s.UsedCapacity))
        << LabelLine("使用率:", json::FormatReal(UsagePercent(s.UsedCapacity, s.TotalCapacity), 1) + "%");
  }
  out << Heading("电池信息");
  auto battery = info::battery::Provider(device.value()).GetBatteryInfo();
  if (!battery.ok()) {
    out << "电池信息获取失败: " << Printable(battery.error()->Text()) << "\n";
    return;
  }
  const types::BatteryInfo& b = battery.value();
  out << LabelLine("当前电量:", fmt::format("{}%", b.CurrentCapacity))
      << LabelLine("电池健康度:", json::FormatReal(b.HealthPercentage, 1) + "%")
      << LabelLine("充电状态:", b.ChargingState);
  // A count of 0 or less drops the whole line, so such a value is never shown as a number of
  // cycles.
  if (b.CycleCount > 0) out << LabelLine("充电循环:", fmt::format("{} 次", b.CycleCount));
}

ErrorPtr OutputDeviceInfoAsText(std::ostream& out, const std::vector<DeviceInfo>& devices, bool verbose) {
  // One Connections object serves every device of the report and lives until the last one is
  // printed; without verbose it is never asked to open anything.
  Connections connections;
  for (size_t i = 0; i < devices.size(); ++i) {
    const DeviceInfo& d = devices[i];
    // The "i/n" header appears only when there are several devices; positions count from 1 while
    // the index starts at 0.
    if (devices.size() > 1) out << DeviceHeader(i + 1, devices.size());
    // The phone's values can be passed raw because LabelLine makes them Printable.
    out << Heading("基本信息") << LabelLine("UDID:", d.UDID) << LabelLine("设备名称:", d.DeviceName)
        << LabelLine("机型:", d.ModelName) << LabelLine("产品类型:", d.ProductType)
        << LabelLine("系统版本:", d.ProductVersion) << LabelLine("构建版本:", d.BuildVersion)
        << LabelLine("序列号:", d.SerialNumber) << LabelLine("激活状态:", d.ActivationState)
        << LabelLine("密码已启用:", TrueFalse(d.PasscodeEnabled)) << LabelLine("已越狱:", TrueFalse(d.IsJailbroken));
    PrintSpecifications(out, d);
    if (verbose) {
      out << Heading("详细信息") << LabelLine("上次连接时间:", LocalDateTime(d.LastSeen)) << Heading("设备识别信息");
      if (!d.IMEI.empty()) out << LabelLine("IMEI1:", d.IMEI);
      if (!d.IMEI2.empty()) out << LabelLine("IMEI2:", d.IMEI2);
      if (!d.MEID.empty()) out << LabelLine("MEID:", d.MEID);
      if (!d.ECID.empty()) out << LabelLine("ECID:", d.ECID);
    }
    // Only the exact text "Activated" counts as activated; an empty or any other state prints the
    // second wording.
    out << Heading("状态") << LabelLine("设备状态:", d.ActivationState == "Activated" ? "正常" : "未激活")
        << LabelLine("信任状态:", d.PasscodeEnabled ? "已锁定" : "已信任");
    if (verbose) PrintReadings(out, connections, d);
  }
  return nullptr;
}

// The shape depends on the number of devices: exactly one is printed as a bare object, any other
// number as an object with count, devices, timestamp and version. Scripts that read this output
// depend on both shapes. The verbose flag is ignored.
ErrorPtr OutputDeviceInfoAsJSON(std::ostream& out, const std::vector<DeviceInfo>& devices, bool) {
  if (devices.size() == 1) return PrintJSON(out, types::ToJson(devices.front()));
  // Starting from an array makes an empty list print as [] and not as null.
  json::Value list = json::Value::array();
  for (const DeviceInfo& d : devices) list.push_back(types::ToJson(d));
  json::Value doc = json::Value::object();
  doc["count"] = devices.size();
  doc["devices"] = std::move(list);
  doc["timestamp"] = NowText();
  doc["version"] = kVersion;
  return PrintJSON(out, doc);
}

}  // namespace

std::unique_ptr<Command> NewInfoCommand(GlobalOptions& options) {
  return NewDeviceCommand(
      options,
      {.use = "info [UDID]",
       .shortText = "显示设备信息",
       .longText = "显示连接设备的详细信息。如果指定 UDID，则显示该设备信息；否则显示所有设备的信息",
       .example =
           "  probex info\n  probex info --json\n  probex info 00008020-00192836012345E\n  probex info --verbose"},
      {.name = "info",
       .notAttached =
           [](const std::string& udid) {
             return errors::New(
                 "❌ 设备 " + udid +
                 " 未找到\n\n💡 请检查:\n  • UDID 是否正确\n  • 设备是否连接\n  • 运行 'probex list' 查看可用设备");
           },
       .emptyHint = TroubleshootingHint(false),
       .json = OutputDeviceInfoAsJSON,
       .text = OutputDeviceInfoAsText});
}

}  // namespace probex::cli

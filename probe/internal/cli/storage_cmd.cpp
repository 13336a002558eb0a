/*
 * Builds the `storage` command, which reads each device's storage and prints it as a text report
 * or as JSON. The text path opens devices through a shared Connections object and hands each one
 * to PrintStorage. The JSON path connects through the device manager and disconnects after each
 * reading. Both carry on after a device that fails: the text names the failure, the JSON leaves
 * the device out of its entries.
 */
#include <fmt/format.h>

#include <ostream>

#include "internal/cli/device_run.hpp"
#include "internal/cli/gauge.hpp"
#include "internal/cli/text.hpp"
#include "internal/info/storage/provider.hpp"
#include "internal/mobiledevice/default_manager.hpp"
#include "pkg/json/writer.hpp"
#include "pkg/types/size_format.hpp"

namespace probex::cli {
namespace {

using errors::ErrorPtr;
using types::DeviceInfo;

// Prints the report of one device that is already open. A failed reading prints a message and a
// hint and ends this device's report.
void PrintStorage(std::ostream& out, const DeviceInfo& d, const std::shared_ptr<mobiledevice::MobileDevice>& device,
                  bool verbose) {
  auto reading = info::storage::Provider(device).GetStorageInfo();
  if (!reading.ok()) {
    out << "❌ 获取存储信息失败: " << Printable(reading.error()->Text()) << "\n"
        << "💡 可能原因: 设备权限不足或系统不支持\n";
    return;
  }
  const types::StorageInfo& s = reading.value();
  double usage = UsagePercent(s.UsedCapacity, s.TotalCapacity);
  // Heading prints its title as it is, so the device name has to be made Printable before it is
  // joined in.
  out << Heading("存储信息 - " + Printable(d.DeviceName), 30)
      << LabelLine("总容量:", types::FormatBytesDecimal(s.TotalCapacity))
      << LabelLine("可用容量:", types::FormatBytesDecimal(s.AvailableCapacity))
      << LabelLine("已用容量:", types::FormatBytesDecimal(s.UsedCapacity));
  // The summary hides a system size that is not above 0; the byte list under verbose prints it
  // whatever it is.
  if (s.SystemCapacity > 0) out << LabelLine("系统占用:", types::FormatBytesDecimal(s.SystemCapacity));
  out << LabelLine("使用率:", json::FormatReal(usage, 1) + "%") << "\n使用情况:\n"
      << StorageUsageGauge(s.TotalCapacity, s.AvailableCapacity, s.UsedCapacity);

  if (verbose) {
    out << Heading("详细信息") << LabelLine("总容量(字节):", fmt::format("{} 字节", s.TotalCapacity))
        << LabelLine("可用容量(字节):", fmt::format("{} 字节", s.AvailableCapacity))
        << LabelLine("已用容量(字节):", fmt::format("{} 字节", s.UsedCapacity))
        << LabelLine("系统占用(字节):", fmt::format("{} 字节", s.SystemCapacity));
    if (!s.DiskUsage.empty()) {
      out << Heading("磁盘分区");
      for (const types::DiskPart& p : s.DiskUsage) {
        out << "分区: " << Printable(p.Partition) << "\n"
            << "  总块数: " << p.TotalBlocks << "\n"
            << "  空闲块数: " << p.FreeBlocks << "\n"
            << "  块大小: " << p.BlockSize << " 字节\n"
            << "\n";
      }
    }
  }

  out << Heading("存储状态");
  // The limits are tested on the unrounded share, and each belongs to the worse state: 79.96 is
  // still good, 80 is short of space, 95 is critical. A total that is not above 0 gives a share of
  // 0 and so takes the first branch.
  if (usage < 80) {
    out << "状态: 良好\n";
  } else if (usage < 95) {
    out << "状态: 空间不足 (建议清理)\n";
  } else {
    out << "状态: 空间严重不足 (需要立即清理)\n";
  }
}

ErrorPtr OutputStorageInfoAsText(std::ostream& out, const std::vector<DeviceInfo>& devices, bool verbose) {
  Connections connections;
  for (size_t i = 0; i < devices.size(); ++i) {
    const DeviceInfo& d = devices[i];
    if (devices.size() > 1) out << DeviceHeader(i + 1, devices.size());
    auto device = connections.Open(d.UDID);
    if (!device.ok()) {
      out << "无法连接到设备 " << Printable(d.UDID) << ": " << Printable(device.error()->Text()) << "\n";
      // The message stands in for this device's report, and the loop moves on to the next device.
      continue;
    }
    PrintStorage(out, d, device.value(), verbose);
  }
  return nullptr;
}

ErrorPtr OutputStorageInfoAsJSON(std::ostream& out, const std::vector<DeviceInfo>& devices, bool verbose) {
  // Stays null until a first reading succeeds, so PrintDeviceOutput receives null, not an empty
  // array, when no device could be read.
  json::Value entries = nullptr;
  for (const DeviceInfo& d : devices) {
    auto connected = mobiledevice::GetManager().Connect(d.UDID);
    // A successful result may still hold a null handle, so both are tested before the handle is
    // used.
    if (!connected.ok() || !connected.value()) continue;
    std::shared_ptr<mobiledevice::MobileDevice> device = connected.value();
    info::storage::Provider provider(device);
    auto reading = provider.GetStorageInfo();
    // Disconnecting before the result is tested covers the failed reading too, which leaves the
    // loop body on the next line.
    device->Disconnect();
    if (!reading.ok()) continue;
    json::Value entry = json::Value::object();
    entry["deviceInfo"] = types::ToJson(d);
    entry["storageInfo"] = types::ToJson(reading.value());
    if (verbose) {
      // The handle stays usable after Disconnect, which only drops its cached values.
      if (auto summary = provider.FormatStorageSummary(); summary.ok()) {
        // The summary's pairs become one JSON object. If the summary fails, the entry is still
        // printed, just without the "summary" key.
        json::Value obj = json::Value::object();
        for (const auto& [key, value] : summary.value()) obj[key] = value;
        entry["summary"] = std::move(obj);
      }
    }
    if (entries.is_null()) entries = json::Value::array();
    entries.push_back(std::move(entry));
  }
  // The count passed is that of the devices asked, not of the entries: with three devices and one
  // failure, it is 3 beside two entries.
  return PrintDeviceOutput(out, std::move(entries), devices.size());
}

}  // namespace

std::unique_ptr<Command> NewStorageCommand(GlobalOptions& options) {
  return NewDeviceCommand(
      options,
      {.use = "storage [UDID]",
       .shortText = "显示存储信息",
       .longText = "显示设备的存储容量和使用情况。如果指定 UDID，则显示该设备存储信息；否则显示所有设备的存储信息",
       .example = "  probex storage\n  probex storage --json\n  probex storage 00008020-00192836012345E\n  probex "
                  "storage --verbose"},
      {.name = "storage",
       .notAttached = [](const std::string& udid) { return errors::New("设备 " + udid + " 未找到"); },
       .emptyHint = kShortHint,
       .json = OutputStorageInfoAsJSON,
       .text = OutputStorageInfoAsText});
}

}  // namespace probex::cli

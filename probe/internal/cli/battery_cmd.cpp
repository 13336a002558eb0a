/*
 * Builds the battery command from two output functions that read the devices in different ways.
 * Text output visits them one after another over one Connections object and prints as it goes.
 * JSON output starts a thread per device, gathers the results under a mutex and hands over one
 * value once all threads have finished. Both read through info::battery::Provider on a connected
 * handle, and a device that fails does not stop the others: text prints its error, JSON leaves it
 * out.
 */
#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <system_error>
#include <thread>
#include <variant>

#include "internal/cli/device_run.hpp"
#include "internal/cli/gauge.hpp"
#include "internal/cli/text.hpp"
#include "internal/info/battery/provider.hpp"
#include "internal/logger/logger.hpp"
#include "internal/mobiledevice/default_manager.hpp"
#include "pkg/json/writer.hpp"

namespace probex::cli {
namespace {

using errors::ErrorPtr;
using types::DeviceInfo;

/// What one reading task hands back.
struct BatteryResult {
  // Filled in on failure as well, so a result can still be tied to its device.
  DeviceInfo device;
  // Empty when connecting or reading failed.
  std::optional<types::BatteryInfo> battery;
  // Present only in verbose mode, and only if formatting worked; a failed summary does not make
  // the reading a failure.
  std::optional<info::battery::Summary> summary;
  ErrorPtr err;
};

json::Value SummaryJson(const info::battery::Summary& summary) {
  json::Value obj = json::Value::object();
  for (const auto& [key, value] : summary) {
    // Each summary value is a variant, so the visitor assigns whichever type it holds. The key is
    // bound again as k because not every compiler lets a lambda capture a structured binding.
    std::visit([&, &k = key](const auto& v) { obj[k] = v; }, value);
  }
  return obj;
}

// Prints one device's block. Only a failed GetBatteryInfo ends it early; a failed health text
// later on just drops its own line.
void PrintBattery(std::ostream& out, const DeviceInfo& d, const std::shared_ptr<mobiledevice::MobileDevice>& device,
                  bool verbose) {
  info::battery::Provider provider(device);
  auto reading = provider.GetBatteryInfo();
  if (!reading.ok()) {
    // A reader's failure may already begin with this head (a tool's record keeps its type and
    // takes the reader's message as context): it is printed once.
    constexpr std::string_view kHead = "获取电池信息失败";
    const std::string text = reading.error()->Text();
    out << "❌ " << (text.starts_with(kHead) ? "" : std::string(kHead) + ": ") << Printable(text) << "\n"
        << "💡 可能原因: 设备权限不足或诊断服务不可用\n";
    return;
  }
  const types::BatteryInfo& b = reading.value();
  out << Heading("电池信息 - " + Printable(d.DeviceName), 30)
      << LabelLine("当前电量:", fmt::format("{}%", b.CurrentCapacity))
      << LabelLine("电池健康度:", json::FormatReal(b.HealthPercentage, 1) + "%");
  if (auto health = provider.GetBatteryHealth(); health.ok()) out << LabelLine("健康状态:", health.value());
  out << LabelLine("充电状态:", b.ChargingState + (b.IsCharging ? " 🔌" : " 🔋"));
  if (b.CycleCount > 0) out << LabelLine("充电循环:", fmt::format("{} 次", b.CycleCount));
  out << "\n电量指示:\n" << BatteryLevelGauge(b.CurrentCapacity);

  if (verbose) {
    out << Heading("详细信息");
    // Numbers that are zero or below are left out from here on instead of being shown as readings,
    // while the external power line is a plain yes or no and is printed either way.
    if (b.DesignCapacity > 0) out << LabelLine("设计容量:", fmt::format("{} mAh", b.DesignCapacity));
    if (b.FullChargeCapacity > 0) out << LabelLine("完全充电容量:", fmt::format("{} mAh", b.FullChargeCapacity));
    out << LabelLine("外部电源连接:", b.ExternalConnected ? "true" : "false");
    if (b.AdapterVoltage > 0) out << LabelLine("适配器电压:", fmt::format("{} mV", b.AdapterVoltage));
    if (b.AdapterCurrent > 0) out << LabelLine("适配器电流:", fmt::format("{} mA", b.AdapterCurrent));
    if (b.Watts > 0) out << LabelLine("充电功率:", json::FormatReal(static_cast<double>(b.Watts), 1) + " W");
    if (b.BatteryTemperature > 0) out << LabelLine("电池温度:", json::FormatReal(b.BatteryTemperature, 1) + "°C");
    out << Heading("状态指示") << "健康状态: " << (b.IsHealthy() ? "true" : "false") << "\n"
        << "低电量: " << (b.IsLowBattery() ? "true" : "false") << "\n";
  }

  out << Heading("健康建议");
  // The bands are 80 and above, 60 up to 80, and below 60. They use the unrounded figure, so 79.9
  // lands in the middle one.
  if (b.HealthPercentage >= 80) {
    out << "✅ 电池状态良好，正常使用即可\n";
  } else if (b.HealthPercentage >= 60) {
    out << "⚠️  电池健康度一般，建议注意充电习惯\n";
  } else {
    out << "❌ 电池健康度较差，建议更换电池\n";
  }
  // Independent of the health band: 85% health with 900 cycles prints both the good verdict and
  // this hint.
  if (b.CycleCount > 800) out << "💡 充电循环次数较高，考虑更换电池以获得更好的续航\n";
}

// Returns null even when devices fail, because their errors have already been printed among the
// output.
ErrorPtr OutputBatteryInfoAsText(std::ostream& out, const std::vector<DeviceInfo>& devices, bool verbose) {
  Connections connections;
  for (size_t i = 0; i < devices.size(); ++i) {
    const DeviceInfo& d = devices[i];
    if (devices.size() > 1) out << DeviceHeader(i + 1, devices.size());
    auto device = connections.Open(d.UDID);
    if (!device.ok()) {
      out << "无法连接到设备 " << Printable(d.UDID) << ": " << Printable(device.error()->Text()) << "\n";
      continue;
    }
    PrintBattery(out, d, device.value(), verbose);
  }
  return nullptr;
}

// Reads one device on the calling thread. It takes its own copy of the device record so that it
// can move it into the result.
BatteryResult ReadBattery(DeviceInfo d, bool verbose) {
  auto connected = mobiledevice::GetManager().Connect(d.UDID);
  // A successful connect may still carry a null handle; it becomes an error here so that the code
  // below can dereference the handle.
  if (!connected.ok() || !connected.value()) {
    ErrorPtr err = connected.ok() ? errors::New("device is nil") : connected.error();
    // Must come before the return, which moves d and its UDID away.
    logger::Debug("连接设备失败: {}, 错误: {}", d.UDID, err->Text());
    return {std::move(d), std::nullopt, std::nullopt, err};
  }
  std::shared_ptr<mobiledevice::MobileDevice> device = connected.value();
  info::battery::Provider provider(device);
  auto reading = provider.GetBatteryInfo();
  // Done before the reading is checked, so that a failed reading disconnects too.
  device->Disconnect();
  if (!reading.ok()) return {std::move(d), std::nullopt, std::nullopt, reading.error()};
  std::optional<info::battery::Summary> summary;
  if (verbose) {
    // The handle stays usable after Disconnect, which only drops its cached values.
    if (auto s = provider.FormatBatterySummary(); s.ok()) summary = s.value();
  }
  return {std::move(d), reading.value(), std::move(summary), nullptr};
}

ErrorPtr OutputBatteryInfoAsJSON(std::ostream& out, const std::vector<DeviceInfo>& devices, bool verbose) {

  // One task per device; results are kept in the order the readings finish.
  std::mutex mu;
  std::vector<BatteryResult> results;
  {
    // The inner block exists for this vector: destroying it joins every thread. After the brace no
    // task is running, so results can be read without the lock, and mu and results outlive the
    // tasks that refer to them.
    std::vector<std::jthread> tasks;
    tasks.reserve(devices.size());
    for (const DeviceInfo& d : devices) {
      auto task = [&mu, &results, d, verbose] {
        BatteryResult result;
        // An exception that leaves a thread's function ends the whole program, so it is turned
        // into a failed result. The captured d is still intact in the handler because ReadBattery
        // worked on a copy.
        try {
          result = ReadBattery(d, verbose);
        } catch (const std::exception& e) {
          result = {d, std::nullopt, std::nullopt, errors::New(std::string("内部错误: ") + e.what())};
        }
        // Held only for the append, so the slow device reads run side by side.
        std::lock_guard lock(mu);
        results.push_back(std::move(result));
      };
      try {
        // The task is copied into the thread, not moved, which leaves it whole for the direct call
        // in the handler. With the space reserved above, this step does not have to move threads
        // already started.
        tasks.emplace_back(task);
      } catch (const std::system_error&) {
        task();  // no thread to be had: read it here
      }
    }
  }  // joined

  // Stays null until a device succeeds, so when none does, PrintDeviceOutput receives null and not
  // an empty array.
  json::Value entries = nullptr;
  for (const BatteryResult& r : results) {
    if (r.err || !r.battery) continue;
    json::Value entry = json::Value::object();
    entry["deviceInfo"] = types::ToJson(r.device);
    entry["batteryInfo"] = types::ToJson(*r.battery);
    if (r.summary) entry["summary"] = SummaryJson(*r.summary);
    if (entries.is_null()) entries = json::Value::array();
    entries.push_back(std::move(entry));
  }
  return PrintDeviceOutput(out, std::move(entries), devices.size());
}

}  // namespace

std::unique_ptr<Command> NewBatteryCommand(GlobalOptions& options) {
  return NewDeviceCommand(
      options,
      {.use = "battery [UDID]",
       .shortText = "显示电池信息",
       .longText = "显示设备的电池健康和充电状态。如果指定 UDID，则显示该设备电池信息；否则显示所有设备的电池信息",
       .example = "  probex battery\n  probex battery --json\n  probex battery 00008020-00192836012345E\n  probex "
                  "battery --verbose"},
      {.name = "battery",
       .notAttached = [](const std::string& udid) { return errors::New("设备 " + udid + " 未找到"); },
       .emptyHint = kShortHint,
       .json = OutputBatteryInfoAsJSON,
       .text = OutputBatteryInfoAsText});
}

}  // namespace probex::cli

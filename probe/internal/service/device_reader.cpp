/*
 * Builds a phone's record by asking its getters one after another, where a failed getter leaves
 * its field unset and the reading goes on. Only the name can fail the whole reading, and it is
 * asked first. The model number read on the way is the key to the SKU lookup, which adds colour,
 * storage and SKU details.
 */
#include "internal/service/device_reader.hpp"

#include <chrono>

#include <fmt/format.h>

#include "internal/logger/logger.hpp"
#include "internal/mobiledevice/model_name.hpp"
#include "internal/mobiledevice/tool_runner.hpp"

namespace probex::service {
namespace {

/// An error's text, "<nil>" for none (a getter that answered an empty value).
std::string Text(const errors::ErrorPtr& err) { return err ? err->Text() : "<nil>"; }

std::string EntryText(const sku::SKUEntry& e) {
  std::string sources;
  for (const auto& s : e.Sources) sources += (sources.empty() ? "" : " ") + s;
  // Doubled braces print as single ones, and the sources are joined by spaces: "a" and "b" give
  // Sources:[a b].
  return fmt::format("&{{SKUID:{} SKU:{} Product:{} ColorEN:{} ColorCN:{} Storage:{} ANumber:{} Sources:[{}]}}",
                     e.SKUID, e.SKU, e.Product, e.ColorEN, e.ColorCN, e.Storage, e.ANumber, sources);
}

}  // namespace

errors::Result<types::DeviceInfo> ReadDeviceInfo(mobiledevice::MobileDevice& device, const std::string& udid,
                                                 const SKULookup& skuLookup, const std::string& token,
                                                 ReadOptions options) {
  types::DeviceInfo info;
  info.UDID = udid;
  info.LastSeen = std::chrono::system_clock::now();

  // Asked before the rest so that an unreadable phone returns without trying the other getters.
  // Any other error, or failWhenUnreadable being off, just leaves the name unset.
  if (auto v = device.GetDeviceName(); v.ok()) {
    info.DeviceName = v.value();
  } else {
    if (options.logFailures) logger::Debug("获取设备名称失败: {}", Text(v.error()));
    // Not attached, or its tool printed without end: there is no record to make.
    if (options.failWhenUnreadable && mobiledevice::IsUnreadable(v.error())) return v.error();
  }
  // The model name is derived from the product type, so both stay unset when this fails.
  if (auto v = device.GetProductType(); v.ok()) {
    info.ProductType = v.value();
    info.ModelName = mobiledevice::GetModelName(info.ProductType);
  } else if (options.logFailures) {
    logger::Debug("获取产品类型失败: {}", Text(v.error()));
  }
  if (auto v = device.GetProductVersion(); v.ok()) {
    info.ProductVersion = v.value();
  } else if (options.logFailures) {
    logger::Debug("获取系统版本失败: {}", Text(v.error()));
  }
  if (auto v = device.GetSerialNumber(); v.ok()) {
    info.SerialNumber = v.value();
  } else if (options.logFailures) {
    logger::Debug("获取序列号失败: {}", Text(v.error()));
  }
  if (auto v = device.GetBuildVersion(); v.ok()) {
    info.BuildVersion = v.value();
  } else if (options.logFailures) {
    logger::Debug("获取构建版本失败: {}", Text(v.error()));
  }
  if (auto v = device.GetActivationState(); v.ok()) {
    info.ActivationState = v.value();
  } else if (options.logFailures) {
    logger::Debug("获取激活状态失败: {}", Text(v.error()));
  }
  // A failed check leaves the field at its default, and only the debug log tells the two apart.
  if (auto v = device.IsPasscodeEnabled(); v.ok()) {
    info.PasscodeEnabled = v.value();
  } else if (options.logFailures) {
    logger::Debug("检查密码状态失败: {}", Text(v.error()));
  }
  // An empty value counts as a failure without an error.
  auto optional = [&options](const errors::Result<std::string>& v, std::string& field, const char* what) {
    // A getter that succeeds with "" leaves the field untouched and logs "<nil>" as its error,
    // since there is none to print.
    if (v.ok() && !v.value().empty()) {
      field = v.value();
    } else if (options.logFailures) {
      logger::Debug("获取{}失败: {}", what, Text(v.error()));
    }
  };
  optional(device.GetIMEI(), info.IMEI, "IMEI1");
  optional(device.GetIMEI2(), info.IMEI2, "IMEI2");
  optional(device.GetMEID(), info.MEID, "MEID");
  optional(device.GetModelNumber(), info.ModelNumber, "ModelNumber");
  optional(device.GetECID(), info.ECID, "ECID");

  // Without a model number the lookup is not called at all. An answer is used only when it has
  // both the flag and an entry; otherwise the colour, storage and SKU fields stay unset and the
  // reading still succeeds.
  if (!info.ModelNumber.empty()) {
    sku::Lookup found = skuLookup(info.ModelNumber, token);
    if (found.found && found.entry) {
      info.ColorCN = found.entry->ColorCN;
      info.ColorEN = found.entry->ColorEN;
      info.Storage = found.entry->Storage;
      info.ANumber = found.entry->ANumber;
      info.SKUID = found.entry->SKUID;
      if (options.logFailures) logger::Debug("从SKU数据库获取到设备详细信息: {}", EntryText(*found.entry));
    } else if (options.logFailures) {
      logger::Debug("SKU数据库中未找到ModelNumber: {}", info.ModelNumber);
    }
  }

  // These two are stored as returned, with no failure check or log line.
  info.IDLock = device.GetIDLock();
  info.SaleArea = device.GetSaleArea();
  return info;
}

}  // namespace probex::service

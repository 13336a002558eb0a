/*
 * Builds the JSON records for one device and for a list, whose ToJson calls the device's for each
 * entry. Keys appear in the order of the assignments, so moving a statement changes the output.
 * Times are written in the process's local zone.
 */
#include "pkg/types/device_info.hpp"

namespace probex::types {

json::Value ToJson(const DeviceInfo& d) {
  json::Value j = json::Value::object();
  j["udid"] = d.UDID;
  j["deviceName"] = d.DeviceName;
  j["productType"] = d.ProductType;
  j["modelName"] = d.ModelName;
  j["serialNumber"] = d.SerialNumber;
  // Empty texts drop their keys here, while plain assignments such as udid write "".
  json::PutOmitEmpty(j, "imei", d.IMEI);
  json::PutOmitEmpty(j, "imei2", d.IMEI2);
  json::PutOmitEmpty(j, "meid", d.MEID);
  json::PutOmitEmpty(j, "modelNumber", d.ModelNumber);
  json::PutOmitEmpty(j, "ecid", d.ECID);
  j["productVersion"] = d.ProductVersion;
  j["buildVersion"] = d.BuildVersion;
  j["activationState"] = d.ActivationState;
  j["passcodeEnabled"] = d.PasscodeEnabled;
  j["isJailbroken"] = d.IsJailbroken;
  json::PutOmitEmpty(j, "colorCn", d.ColorCN);
  json::PutOmitEmpty(j, "colorEn", d.ColorEN);
  json::PutOmitEmpty(j, "storage", d.Storage);
  json::PutOmitEmpty(j, "aNumber", d.ANumber);
  json::PutOmitEmpty(j, "skuid", d.SKUID);
  json::PutOmitEmpty(j, "idLock", d.IDLock);
  json::PutOmitEmpty(j, "saleArea", d.SaleArea);
  j["lastSeen"] = json::FormatTime(d.LastSeen);
  return j;
}

json::Value ToJson(const DeviceList& l) {
  json::Value j = json::Value::object();
  j["timestamp"] = json::FormatTime(l.Timestamp);
  // Starting from an explicit array makes an empty list print as [] and not null.
  json::Value devices = json::Value::array();
  for (const auto& d : l.Devices) devices.push_back(ToJson(d));
  j["devices"] = std::move(devices);
  // Written as stored, not taken from Devices.size(), so whoever fills the list sets both.
  j["count"] = l.Count;
  return j;
}

}  // namespace probex::types

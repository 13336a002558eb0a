#pragma once

// The records exchanged with the platform's server and with the page.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/reader.hpp"

namespace korvane::api {

/// The server's reply: `code`, `data` and `msg`. `Name` is only the record name in reading errors.
template <const char* Name, class Data>
struct Reply {
  std::int32_t code = 0;
  Data data;
  std::string msg;
  static const json::RecordTable<Reply>& Table() {
    static const auto* table = new json::RecordTable<Reply>{
        Name, {json::F<&Reply::code>("code"), json::F<&Reply::data>("data"), json::F<&Reply::msg>("msg")}};
    return *table;
  }
};

/// The login data of the Verify reply and of a saved login.
struct VerifyData {
  std::int64_t expire_time = 0;
  std::string nick_name;
  std::string token;
  static const json::RecordTable<VerifyData>& Table();
};

inline constexpr char kSendSmsResponseName[] = "SendSmsResponse";
/// Reply of SendSms: `data` is required, any value.
using SendSmsResponse = Reply<kSendSmsResponseName, json::Value>;

inline constexpr char kVerifyResponseName[] = "VerifyResponse";
/// Reply of Verify.
using VerifyResponse = Reply<kVerifyResponseName, std::optional<json::Value>>;

/// The uploaded reading's id and stock state.
struct ReadPhoneData {
  std::string id;
  std::int32_t state = 0;
  static const json::RecordTable<ReadPhoneData>& Table();
};

inline constexpr char kReadPhoneResponseName[] = "ReadPhoneResponse";
/// Reply of ReadPhone.
using ReadPhoneResponse = Reply<kReadPhoneResponseName, std::optional<ReadPhoneData>>;

/// How many readings were taken into stock.
struct InboundResponseData {
  std::int32_t suc_total = 0;
  static const json::RecordTable<InboundResponseData>& Table();
};

inline constexpr char kInboundResponseName[] = "InboundResponse";
/// Reply of Inbound.
using InboundResponse = Reply<kInboundResponseName, std::optional<InboundResponseData>>;

inline constexpr char kQueryConditionResponseName[] = "QueryConditionResponse";
/// Reply of QueryCondition: the grade table under data.condition.
using QueryConditionResponse = Reply<kQueryConditionResponseName, std::optional<json::Value>>;

inline constexpr char kRemoveResponseName[] = "RemoveResponse";
/// Reply of Remove.
using RemoveResponse = Reply<kRemoveResponseName, std::optional<json::Value>>;

/// One uploaded reading as the record list gives it.
struct InboundRecord {
  std::string id;
  std::string create_date;
  std::string update_date;
  std::string qz_user_id;
  std::string sku_id;
  std::string serial_number;
  std::string imei1;
  std::string model_type;
  std::string system_version;
  std::string battery_health;
  std::string charge_count;
  std::string sales_model;
  std::string production_date;
  std::string ecid;
  std::string udid;
  std::string jailbreak_status;
  std::string activation_status;
  std::string id_lock_status;
  std::string icloud_status;
  std::string warranty_period;
  std::string sales_region;
  std::string cpu_info;
  std::string wifi_info;
  std::int32_t condition = 0;
  std::int32_t purchase_cost = 0;
  std::int32_t market_price = 0;
  std::int32_t sale_price = 0;
  std::int32_t state = 0;
  std::string read_time;
  std::string inbound_time;
  std::string product_name;
  std::string color;
  std::string storage;
  std::string condition_cn;
  static const json::RecordTable<InboundRecord>& Table();
};

/// One page of the record list.
struct QueryInboundRecordData {
  std::vector<InboundRecord> list;
  std::int32_t total = 0;
  static const json::RecordTable<QueryInboundRecordData>& Table();
};

inline constexpr char kQueryInboundRecordResponseName[] = "QueryInboundRecordResponse";
/// Reply of QueryInboundRecord (read leniently).
using QueryInboundRecordResponse = Reply<kQueryInboundRecordResponseName, std::optional<QueryInboundRecordData>>;

/// One reading of a phone, posted field by field.
struct ReadPhoneRequest {
  std::string sku_id;
  std::string serial_number;
  std::string imei1;
  std::string model_type;
  std::string system_version;
  std::string battery_health;
  std::string charge_count;
  std::string sales_model;
  std::string ecid;
  std::string udid;
  std::string jailbreak_status;
  std::string activation_status;
  std::string id_lock_status;
  std::string sales_region;
  std::string read_time;
  static const json::RecordTable<ReadPhoneRequest>& Table();
};

/// One page of the record list to fetch.
struct QueryInboundRecordRequest {
  std::string keyword;
  std::string bt;
  std::string et;
  std::int32_t page = 0;
  std::int32_t page_size = 0;
  static const json::RecordTable<QueryInboundRecordRequest>& Table();
};

/// One reading to take into stock.
struct InboundItem {
  std::string id;
  std::int32_t condition = 0;
  std::int32_t purchase_cost = 0;
  std::int32_t market_price = 0;
  std::int32_t sale_price = 0;
  static const json::RecordTable<InboundItem>& Table();
};

/// Argument of the fixed login.
struct LoginRequest {
  std::string username;
  std::string password;
  static const json::RecordTable<LoginRequest>& Table();
};

/// The device part of a StockRequest.
struct DeviceStockInfo {
  std::string deviceName;
  std::string serialNumber;
  std::string imei;
  std::string modelNumber;
  std::string productType;
  std::string productVersion;
  std::string color;
  std::string storage;
  std::int32_t batteryHealth = 0;
  std::int32_t cycleCount = 0;
  std::string saleArea;
  static const json::RecordTable<DeviceStockInfo>& Table();
};

/// Argument of the fixed stock submission.
struct StockRequest {
  std::string deviceId;
  DeviceStockInfo deviceInfo;
  std::string condition;
  std::int32_t purchaseCost = 0;
  std::optional<std::int32_t> peerPrice;
  std::optional<std::int32_t> salePrice;
  static const json::RecordTable<StockRequest>& Table();
};

/// The user part of the fixed login reply.
struct UserInfo {
  std::string id;
  std::string username;
  std::string display_name;
  static const json::RecordTable<UserInfo>& Table();
};

/// The fixed login reply; an absent user_info is left out.
struct LoginResponse {
  bool success = false;
  std::string token;
  std::string message;
  std::optional<UserInfo> user_info;
  static const json::RecordTable<LoginResponse>& Table();
};

/// The fixed stock reply; an absent stock_id is left out.
struct StockResponse {
  bool success = false;
  std::string message;
  std::optional<std::string> stock_id;
  static const json::RecordTable<StockResponse>& Table();
};

/// The record list's empty page: no rows, total 0.
QueryInboundRecordData EmptyRecordList();

}  // namespace korvane::api

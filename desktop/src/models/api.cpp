/*
 * Ties the members of the server and page records to their JSON keys, so that one table per record
 * serves both reading and writing. Each Table() builds its table on the first call and returns the
 * same one afterwards. Entry order matters: keys are written in that order, and a record given as
 * a JSON array is read by position. Nested records are reached through the member's type, as from
 * StockRequest to DeviceStockInfo. Key strings are separate from member names, so the compiler
 * does not notice a misspelt key.
 */
#include "models/api.hpp"

namespace korvane::api {

using json::F;

// The tables are never destroyed: requests still running on worker threads at exit read them.

const json::RecordTable<VerifyData>& VerifyData::Table() {
  // Initialising a function-local static is thread-safe, so several requests may make the first
  // call together and still share one table. The leading string is the record's name for reading
  // errors, not a JSON key.
  static const auto* table = new json::RecordTable<VerifyData>{
      "VerifyData",
      {F<&VerifyData::expire_time>("expire_time"), F<&VerifyData::nick_name>("nick_name"),
       F<&VerifyData::token>("token")}};
  // The reference stays valid for the rest of the process, so callers may keep it.
  return *table;
}

// Fills the optional `data` of ReadPhoneResponse: {"id":"r1","state":2} gives id "r1" and state 2,
// and is written back in the same order.
const json::RecordTable<ReadPhoneData>& ReadPhoneData::Table() {
  static const auto* table = new json::RecordTable<ReadPhoneData>{
      "ReadPhoneData", {F<&ReadPhoneData::id>("id"), F<&ReadPhoneData::state>("state")}};
  return *table;
}

// Even a single number is a record here, so the count sits one level down: a `data` of
// {"suc_total":3} gives suc_total 3.
const json::RecordTable<InboundResponseData>& InboundResponseData::Table() {
  static const auto* table = new json::RecordTable<InboundResponseData>{
      "InboundResponseData", {F<&InboundResponseData::suc_total>("suc_total")}};
  return *table;
}

// Types are mixed: battery_health and charge_count are strings, while condition, the three amounts
// and state are 32-bit integers. A new column needs both a member in the struct and an entry here;
// a member without an entry is neither read nor written and keeps its default.
const json::RecordTable<InboundRecord>& InboundRecord::Table() {
  static const auto* table = new json::RecordTable<InboundRecord>{
      "InboundRecord",
      {F<&InboundRecord::id>("id"),
       F<&InboundRecord::create_date>("create_date"),
       F<&InboundRecord::update_date>("update_date"),
       F<&InboundRecord::qz_user_id>("qz_user_id"),
       F<&InboundRecord::sku_id>("sku_id"),
       F<&InboundRecord::serial_number>("serial_number"),
       F<&InboundRecord::imei1>("imei1"),
       F<&InboundRecord::model_type>("model_type"),
       F<&InboundRecord::system_version>("system_version"),
       F<&InboundRecord::battery_health>("battery_health"),
       F<&InboundRecord::charge_count>("charge_count"),
       F<&InboundRecord::sales_model>("sales_model"),
       F<&InboundRecord::production_date>("production_date"),
       F<&InboundRecord::ecid>("ecid"),
       F<&InboundRecord::udid>("udid"),
       F<&InboundRecord::jailbreak_status>("jailbreak_status"),
       F<&InboundRecord::activation_status>("activation_status"),
       F<&InboundRecord::id_lock_status>("id_lock_status"),
       F<&InboundRecord::icloud_status>("icloud_status"),
       F<&InboundRecord::warranty_period>("warranty_period"),
       F<&InboundRecord::sales_region>("sales_region"),
       F<&InboundRecord::cpu_info>("cpu_info"),
       F<&InboundRecord::wifi_info>("wifi_info"),
       F<&InboundRecord::condition>("condition"),
       F<&InboundRecord::purchase_cost>("purchase_cost"),
       F<&InboundRecord::market_price>("market_price"),
       F<&InboundRecord::sale_price>("sale_price"),
       F<&InboundRecord::state>("state"),
       F<&InboundRecord::read_time>("read_time"),
       F<&InboundRecord::inbound_time>("inbound_time"),
       F<&InboundRecord::product_name>("product_name"),
       F<&InboundRecord::color>("color"),
       F<&InboundRecord::storage>("storage"),
       F<&InboundRecord::condition_cn>("condition_cn")}};
  return *table;
}

// The rows in `list` are read through InboundRecord::Table(), so a change there changes this page
// too. `total` is a field of its own and is not computed from the length of the list.
const json::RecordTable<QueryInboundRecordData>& QueryInboundRecordData::Table() {
  static const auto* table = new json::RecordTable<QueryInboundRecordData>{
      "QueryInboundRecordData", {F<&QueryInboundRecordData::list>("list"), F<&QueryInboundRecordData::total>("total")}};
  return *table;
}

// These keys are a subset of InboundRecord's, spelt the same and all strings, battery_health and
// charge_count included. Keep the spelling in step when a key changes in either table.
const json::RecordTable<ReadPhoneRequest>& ReadPhoneRequest::Table() {
  static const auto* table = new json::RecordTable<ReadPhoneRequest>{
      "ReadPhoneRequest",
      {F<&ReadPhoneRequest::sku_id>("sku_id"), F<&ReadPhoneRequest::serial_number>("serial_number"),
       F<&ReadPhoneRequest::imei1>("imei1"), F<&ReadPhoneRequest::model_type>("model_type"),
       F<&ReadPhoneRequest::system_version>("system_version"), F<&ReadPhoneRequest::battery_health>("battery_health"),
       F<&ReadPhoneRequest::charge_count>("charge_count"), F<&ReadPhoneRequest::sales_model>("sales_model"),
       F<&ReadPhoneRequest::ecid>("ecid"), F<&ReadPhoneRequest::udid>("udid"),
       F<&ReadPhoneRequest::jailbreak_status>("jailbreak_status"),
       F<&ReadPhoneRequest::activation_status>("activation_status"),
       F<&ReadPhoneRequest::id_lock_status>("id_lock_status"), F<&ReadPhoneRequest::sales_region>("sales_region"),
       F<&ReadPhoneRequest::read_time>("read_time")}};
  return *table;
}

// The paging numbers start at 0 in the struct, so code that builds a request itself must set page
// and page_size.
const json::RecordTable<QueryInboundRecordRequest>& QueryInboundRecordRequest::Table() {
  static const auto* table = new json::RecordTable<QueryInboundRecordRequest>{
      "QueryInboundRecordRequest",
      {F<&QueryInboundRecordRequest::keyword>("keyword"), F<&QueryInboundRecordRequest::bt>("bt"),
       F<&QueryInboundRecordRequest::et>("et"), F<&QueryInboundRecordRequest::page>("page"),
       F<&QueryInboundRecordRequest::page_size>("page_size")}};
  return *table;
}

// `condition` is an integer here, as in InboundRecord, but a string in StockRequest; values cannot
// be passed between the two without converting them.
const json::RecordTable<InboundItem>& InboundItem::Table() {
  static const auto* table = new json::RecordTable<InboundItem>{
      "InboundItem",
      {F<&InboundItem::id>("id"), F<&InboundItem::condition>("condition"),
       F<&InboundItem::purchase_cost>("purchase_cost"), F<&InboundItem::market_price>("market_price"),
       F<&InboundItem::sale_price>("sale_price")}};
  return *table;
}

const json::RecordTable<LoginRequest>& LoginRequest::Table() {
  static const auto* table = new json::RecordTable<LoginRequest>{
      "LoginRequest", {F<&LoginRequest::username>("username"), F<&LoginRequest::password>("password")}};
  return *table;
}

// Keys are camelCase here and in StockRequest, unlike the snake_case of the records above.
// batteryHealth and cycleCount are integers, whereas ReadPhoneRequest carries its battery and
// charge values as strings.
const json::RecordTable<DeviceStockInfo>& DeviceStockInfo::Table() {
  static const auto* table = new json::RecordTable<DeviceStockInfo>{
      "DeviceStockInfo",
      {F<&DeviceStockInfo::deviceName>("deviceName"), F<&DeviceStockInfo::serialNumber>("serialNumber"),
       F<&DeviceStockInfo::imei>("imei"), F<&DeviceStockInfo::modelNumber>("modelNumber"),
       F<&DeviceStockInfo::productType>("productType"), F<&DeviceStockInfo::productVersion>("productVersion"),
       F<&DeviceStockInfo::color>("color"), F<&DeviceStockInfo::storage>("storage"),
       F<&DeviceStockInfo::batteryHealth>("batteryHealth"), F<&DeviceStockInfo::cycleCount>("cycleCount"),
       F<&DeviceStockInfo::saleArea>("saleArea")}};
  return *table;
}

// peerPrice and salePrice are optional, so a missing price stays distinct from a price of 0;
// purchaseCost is a plain integer and has no such absent state.
const json::RecordTable<StockRequest>& StockRequest::Table() {
  static const auto* table = new json::RecordTable<StockRequest>{
      "StockRequest",
      {F<&StockRequest::deviceId>("deviceId"), F<&StockRequest::deviceInfo>("deviceInfo"),
       F<&StockRequest::condition>("condition"), F<&StockRequest::purchaseCost>("purchaseCost"),
       F<&StockRequest::peerPrice>("peerPrice"), F<&StockRequest::salePrice>("salePrice")}};
  return *table;
}

// Used inside LoginResponse; display_name keeps its underscore even though the stock request
// records use camelCase.
const json::RecordTable<UserInfo>& UserInfo::Table() {
  static const auto* table = new json::RecordTable<UserInfo>{
      "UserInfo",
      {F<&UserInfo::id>("id"), F<&UserInfo::username>("username"), F<&UserInfo::display_name>("display_name")}};
  return *table;
}

// The final `true` sets this record and StockResponse apart from the other tables: an absent
// optional is left out when written. Without it the key would appear as null, as `data` does in a
// VerifyResponse that has none.
const json::RecordTable<LoginResponse>& LoginResponse::Table() {
  static const auto* table = new json::RecordTable<LoginResponse>{
      "LoginResponse",
      {F<&LoginResponse::success>("success"), F<&LoginResponse::token>("token"), F<&LoginResponse::message>("message"),
       F<&LoginResponse::user_info>("user_info")},
      true};
  return *table;
}

// Carries the same final `true`, here for stock_id: a reply without an id has just the keys
// success and message.
const json::RecordTable<StockResponse>& StockResponse::Table() {
  static const auto* table = new json::RecordTable<StockResponse>{
      "StockResponse",
      {F<&StockResponse::success>("success"), F<&StockResponse::message>("message"),
       F<&StockResponse::stock_id>("stock_id")},
      true};
  return *table;
}

// Braces fill the members in declaration order, list first and then total, so reordering
// QueryInboundRecordData would break this line. Each call returns a fresh value the caller may
// change.
QueryInboundRecordData EmptyRecordList() { return QueryInboundRecordData{{}, 0}; }

}  // namespace korvane::api

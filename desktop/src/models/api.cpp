#include "models/api.hpp"

namespace korvane::api {

using json::F;

const json::RecordSpec<VerifyData>& VerifyData::Spec() {
  static const json::RecordSpec<VerifyData> spec{
      "VerifyData",
      {F<&VerifyData::expire_time>("expire_time"), F<&VerifyData::nick_name>("nick_name"),
       F<&VerifyData::token>("token")}};
  return spec;
}

const json::RecordSpec<SendSmsResponse>& SendSmsResponse::Spec() {
  static const json::RecordSpec<SendSmsResponse> spec{
      "SendSmsResponse",
      {F<&SendSmsResponse::code>("code"), F<&SendSmsResponse::data>("data"), F<&SendSmsResponse::msg>("msg")}};
  return spec;
}

const json::RecordSpec<VerifyResponse>& VerifyResponse::Spec() {
  static const json::RecordSpec<VerifyResponse> spec{
      "VerifyResponse",
      {F<&VerifyResponse::code>("code"), F<&VerifyResponse::data>("data"), F<&VerifyResponse::msg>("msg")}};
  return spec;
}

const json::RecordSpec<ReadPhoneData>& ReadPhoneData::Spec() {
  static const json::RecordSpec<ReadPhoneData> spec{"ReadPhoneData",
                                                    {F<&ReadPhoneData::id>("id"), F<&ReadPhoneData::state>("state")}};
  return spec;
}

const json::RecordSpec<ReadPhoneResponse>& ReadPhoneResponse::Spec() {
  static const json::RecordSpec<ReadPhoneResponse> spec{
      "ReadPhoneResponse",
      {F<&ReadPhoneResponse::code>("code"), F<&ReadPhoneResponse::data>("data"), F<&ReadPhoneResponse::msg>("msg")}};
  return spec;
}

const json::RecordSpec<InboundResponseData>& InboundResponseData::Spec() {
  static const json::RecordSpec<InboundResponseData> spec{"InboundResponseData",
                                                          {F<&InboundResponseData::suc_total>("suc_total")}};
  return spec;
}

const json::RecordSpec<InboundResponse>& InboundResponse::Spec() {
  static const json::RecordSpec<InboundResponse> spec{
      "InboundResponse",
      {F<&InboundResponse::code>("code"), F<&InboundResponse::data>("data"), F<&InboundResponse::msg>("msg")}};
  return spec;
}

const json::RecordSpec<QueryConditionResponse>& QueryConditionResponse::Spec() {
  static const json::RecordSpec<QueryConditionResponse> spec{
      "QueryConditionResponse",
      {F<&QueryConditionResponse::code>("code"), F<&QueryConditionResponse::data>("data"),
       F<&QueryConditionResponse::msg>("msg")}};
  return spec;
}

const json::RecordSpec<RemoveResponse>& RemoveResponse::Spec() {
  static const json::RecordSpec<RemoveResponse> spec{
      "RemoveResponse",
      {F<&RemoveResponse::code>("code"), F<&RemoveResponse::data>("data"), F<&RemoveResponse::msg>("msg")}};
  return spec;
}

const json::RecordSpec<InboundRecord>& InboundRecord::Spec() {
  static const json::RecordSpec<InboundRecord> spec{"InboundRecord",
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
  return spec;
}

const json::RecordSpec<QueryInboundRecordData>& QueryInboundRecordData::Spec() {
  static const json::RecordSpec<QueryInboundRecordData> spec{
      "QueryInboundRecordData", {F<&QueryInboundRecordData::list>("list"), F<&QueryInboundRecordData::total>("total")}};
  return spec;
}

const json::RecordSpec<QueryInboundRecordResponse>& QueryInboundRecordResponse::Spec() {
  static const json::RecordSpec<QueryInboundRecordResponse> spec{
      "QueryInboundRecordResponse",
      {F<&QueryInboundRecordResponse::code>("code"), F<&QueryInboundRecordResponse::data>("data"),
       F<&QueryInboundRecordResponse::msg>("msg")}};
  return spec;
}

const json::RecordSpec<ReadPhoneRequest>& ReadPhoneRequest::Spec() {
  static const json::RecordSpec<ReadPhoneRequest> spec{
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
  return spec;
}

const json::RecordSpec<QueryInboundRecordRequest>& QueryInboundRecordRequest::Spec() {
  static const json::RecordSpec<QueryInboundRecordRequest> spec{
      "QueryInboundRecordRequest",
      {F<&QueryInboundRecordRequest::keyword>("keyword"), F<&QueryInboundRecordRequest::bt>("bt"),
       F<&QueryInboundRecordRequest::et>("et"), F<&QueryInboundRecordRequest::page>("page"),
       F<&QueryInboundRecordRequest::page_size>("page_size")}};
  return spec;
}

const json::RecordSpec<InboundItem>& InboundItem::Spec() {
  static const json::RecordSpec<InboundItem> spec{
      "InboundItem",
      {F<&InboundItem::id>("id"), F<&InboundItem::condition>("condition"),
       F<&InboundItem::purchase_cost>("purchase_cost"), F<&InboundItem::market_price>("market_price"),
       F<&InboundItem::sale_price>("sale_price")}};
  return spec;
}

const json::RecordSpec<LoginRequest>& LoginRequest::Spec() {
  static const json::RecordSpec<LoginRequest> spec{
      "LoginRequest", {F<&LoginRequest::username>("username"), F<&LoginRequest::password>("password")}};
  return spec;
}

const json::RecordSpec<DeviceStockInfo>& DeviceStockInfo::Spec() {
  static const json::RecordSpec<DeviceStockInfo> spec{
      "DeviceStockInfo",
      {F<&DeviceStockInfo::deviceName>("deviceName"), F<&DeviceStockInfo::serialNumber>("serialNumber"),
       F<&DeviceStockInfo::imei>("imei"), F<&DeviceStockInfo::modelNumber>("modelNumber"),
       F<&DeviceStockInfo::productType>("productType"), F<&DeviceStockInfo::productVersion>("productVersion"),
       F<&DeviceStockInfo::color>("color"), F<&DeviceStockInfo::storage>("storage"),
       F<&DeviceStockInfo::batteryHealth>("batteryHealth"), F<&DeviceStockInfo::cycleCount>("cycleCount"),
       F<&DeviceStockInfo::saleArea>("saleArea")}};
  return spec;
}

const json::RecordSpec<StockRequest>& StockRequest::Spec() {
  static const json::RecordSpec<StockRequest> spec{
      "StockRequest",
      {F<&StockRequest::deviceId>("deviceId"), F<&StockRequest::deviceInfo>("deviceInfo"),
       F<&StockRequest::condition>("condition"), F<&StockRequest::purchaseCost>("purchaseCost"),
       F<&StockRequest::peerPrice>("peerPrice"), F<&StockRequest::salePrice>("salePrice")}};
  return spec;
}

const json::RecordSpec<UserInfo>& UserInfo::Spec() {
  static const json::RecordSpec<UserInfo> spec{
      "UserInfo",
      {F<&UserInfo::id>("id"), F<&UserInfo::username>("username"), F<&UserInfo::display_name>("display_name")}};
  return spec;
}

const json::RecordSpec<LoginResponse>& LoginResponse::Spec() {
  static const json::RecordSpec<LoginResponse> spec{
      "LoginResponse",
      {F<&LoginResponse::success>("success"), F<&LoginResponse::token>("token"), F<&LoginResponse::message>("message"),
       F<&LoginResponse::user_info>("user_info")},
      true};
  return spec;
}

const json::RecordSpec<StockResponse>& StockResponse::Spec() {
  static const json::RecordSpec<StockResponse> spec{
      "StockResponse",
      {F<&StockResponse::success>("success"), F<&StockResponse::message>("message"),
       F<&StockResponse::stock_id>("stock_id")},
      true};
  return spec;
}

QueryInboundRecordData EmptyRecordList() { return QueryInboundRecordData{{}, 0}; }

}  // namespace korvane::api

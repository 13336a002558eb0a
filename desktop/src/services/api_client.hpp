#pragma once

// The client of the platform's API server: one form POST routine, the seven endpoints and the
// two fixed replies that need no server.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "models/api.hpp"
#include "models/json_read.hpp"
#include "services/storage.hpp"

namespace korvane::api_client {

/// Field name to value; the server accepts the pairs in any order.
using Form = std::map<std::string, std::string>;

/// Process-wide HTTP set-up; call once at start-up before any thread starts.
void InitHttp();

/// API_ENV "prod" picks API_PROD_BASE_URL, anything else API_DEV_BASE_URL; each falls back to
/// its built-in origin. Read afresh on every call.
std::string GetApiBaseUrl();
/// API_TIMEOUT as whole seconds (an optional "+" and digits only), else 10.
std::uint64_t GetTimeout();

/// Every byte but A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex); a space is %20.
std::string PercentEncode(std::string_view text);
/// name=value pairs joined by "&", both sides percent-encoded.
std::string EncodeForm(const Form& form);

/// A reply body that parsed as JSON, with its text.
struct RawReply {
  json::Value value;
  std::string body;
};

/// Sends the form (with the saved login's token unless the path is SendSms or Verify) and
/// parses the reply body; every failure becomes the AppError the page is shown.
Result<RawReply> PostFormRaw(std::string_view path, Form form);

/// The forgiving reading of a record-list reply, rebuilt as a value of its reply record.
Result<json::Value> LenientRecordList(const json::Value& reply);

/// PostFormRaw, then the reply read as T: leniently for the record list, strictly otherwise; a
/// reply that does not read becomes Http carrying the body.
template <class T>
Result<T> PostForm(std::string_view path, Form form) {
  auto raw = PostFormRaw(path, std::move(form));
  if (!raw) return raw.error();
  const json::Value* value = &raw.value().value;
  json::Value rebuilt;
  if (path.find("QueryInboundRecord") != std::string_view::npos) {
    auto lenient = LenientRecordList(*value);
    if (!lenient) return lenient.error();
    rebuilt = std::move(lenient).value();
    value = &rebuilt;
  }
  auto record = json::FromValue<T>(*value);
  if (!record) return AppError::Http(raw.value().body);
  return record;
}

/// A reply whose code is not 0 becomes ApiError carrying its msg.
template <class T>
Result<T> Envelope(Result<T> reply) {
  if (reply && reply.value().code != 0) return AppError::ApiError(reply.value().msg);
  return reply;
}

Result<api::SendSmsResponse> SendSms(const std::string& mobile);
Result<api::VerifyResponse> Verify(const std::string& mobile, const std::string& code);
Result<api::ReadPhoneResponse> ReadPhone(const api::ReadPhoneRequest& request);
/// Returned whatever its code: the page tests it.
Result<api::QueryInboundRecordResponse> QueryInboundRecord(const api::QueryInboundRecordRequest& request);
Result<api::InboundResponse> Inbound(const std::vector<api::InboundItem>& items);
Result<api::QueryConditionResponse> QueryCondition();
Result<api::RemoveResponse> Remove(const std::string& ids);

/// The fixed login reply; no server.
api::LoginResponse LoginMock();
/// The fixed stock reply: stock_id "STOCK_" and the Unix second.
api::StockResponse SubmitStockMock(std::int64_t now = storage::UnixNow());

}  // namespace korvane::api_client

#pragma once

// The client of the platform's API server: one form POST routine, the seven endpoints and the
// two fixed replies that need no server.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "json/reader.hpp"
#include "models/api.hpp"

namespace korvane::api_client {

/// Field name to value; the server accepts the pairs in any order.
using Form = std::map<std::string, std::string>;

/// Process-wide set-up of the HTTP library: once, in main or a test's set-up, before any thread
/// that may send a request starts.
Status InitHttp();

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

/// Whether a request carries the saved login's token. The client never reads the saved login:
/// its callers hand it the token.
enum class TokenRule { None, SavedLogin };
/// How a reply is read into its record.
enum class Reading { Strict, LenientRecordList };

/// One endpoint of the platform: its path below the API base and how it is called.
struct Endpoint {
  std::string_view path;
  TokenRule token;
  Reading reading;
};

/// The endpoints, in one table: only the log-in pair goes without a token, only the record list
/// is read leniently.
namespace endpoints {
inline constexpr Endpoint kSendSms{"xw/api/qz/desktop/SendSms", TokenRule::None, Reading::Strict};
inline constexpr Endpoint kVerify{"xw/api/qz/desktop/Verify", TokenRule::None, Reading::Strict};
inline constexpr Endpoint kReadPhone{"xw/api/qz/desktop/ReadPhone", TokenRule::SavedLogin, Reading::Strict};
inline constexpr Endpoint kQueryInboundRecord{"xw/api/qz/desktop/QueryInboundRecord", TokenRule::SavedLogin,
                                              Reading::LenientRecordList};
inline constexpr Endpoint kInbound{"xw/api/qz/desktop/Inbound", TokenRule::SavedLogin, Reading::Strict};
inline constexpr Endpoint kQueryCondition{"xw/api/qz/desktop/QueryCondition", TokenRule::SavedLogin, Reading::Strict};
inline constexpr Endpoint kRemove{"xw/api/qz/desktop/Remove", TokenRule::SavedLogin, Reading::Strict};
}  // namespace endpoints

/// Sends the form (with `token`, the saved login's, when the endpoint's rule asks for it) and
/// parses the reply body; every failure becomes the AppError the page is shown.
Result<RawReply> PostFormRaw(const Endpoint& endpoint, Form form, std::string_view token = {});

/// The forgiving reading of a record-list reply, rebuilt as a value of its reply record. Only a
/// reply with code 0 whose data cannot be read fails (Json).
Result<json::Value> LenientRecordList(const json::Value& reply);

/// PostFormRaw, then the reply read as T in the endpoint's reading; a reply that does not read
/// becomes Http carrying the body.
template <class T>
Result<T> PostForm(const Endpoint& endpoint, Form form, std::string_view token = {}) {
  auto raw = PostFormRaw(endpoint, std::move(form), token);
  if (!raw) return raw.error();
  const json::Value* value = &raw.value().value;
  json::Value rebuilt;
  if (endpoint.reading == Reading::LenientRecordList) {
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
// The endpoints below carry `token`, the saved login's.
Result<api::ReadPhoneResponse> ReadPhone(std::string_view token, const api::ReadPhoneRequest& request);
/// Returned whatever its code: the page tests it.
Result<api::QueryInboundRecordResponse> QueryInboundRecord(std::string_view token,
                                                           const api::QueryInboundRecordRequest& request);
Result<api::InboundResponse> Inbound(std::string_view token, const std::vector<api::InboundItem>& items);
Result<api::QueryConditionResponse> QueryCondition(std::string_view token);
Result<api::RemoveResponse> Remove(std::string_view token, const std::string& ids);

/// The fixed login reply; no server.
api::LoginResponse LoginMock();
/// The fixed stock reply: stock_id "STOCK_" and the Unix second `now`.
api::StockResponse SubmitStockMock(std::int64_t now);

}  // namespace korvane::api_client

/*
 * Connects the page's account calls to the API client and to the stored login. A handler that
 * takes arguments reads them first and returns at the first failure, so an unreadable call reaches
 * neither server nor storage. The stored login is the state the handlers share: verification
 * writes it, the status call reads it and logout clears it.
 */
#include "commands/auth.hpp"

#include <string>

#include "commands/args.hpp"
#include "services/api_client.hpp"
#include "services/storage.hpp"

namespace korvane::commands {

CommandReply SendSmsCode(const CommandCall& call) {
  std::string rejection;
  auto mobile = ReadArg<std::string>(call, "mobile", &rejection);
  if (!mobile) return CommandReply::Reject(rejection);
  auto reply = api_client::SendSms(*mobile);
  if (!reply) return CommandReply::Fail(reply.error());
  return CommandReply::Value(json::ToJson(reply.value()));
}

CommandReply VerifyLogin(const CommandCall& call) {
  std::string rejection;
  auto mobile = ReadArg<std::string>(call, "mobile", &rejection);
  if (!mobile) return CommandReply::Reject(rejection);
  // Read after mobile, so a call lacking both keys is rejected for mobile.
  auto code = ReadArg<std::string>(call, "code", &rejection);
  if (!code) return CommandReply::Reject(rejection);

  auto reply = api_client::Verify(*mobile, *code);
  if (!reply) return CommandReply::Fail(reply.error());
  // A reply without data still goes to the page as a value; nothing is saved and an earlier login
  // stays.
  if (reply.value().data) {
    auto login = json::FromValue<api::VerifyData>(*reply.value().data);
    if (!login) return CommandReply::Reject("解析登录数据失败: " + login.error().json()->message);
    // A login that has already run out would be saved, then found stale at the first load.
    if (login.value().expire_time <= 0) {
      return CommandReply::Reject("登录失败: 服务器返回的登录有效期 (expire_time " +
                                  std::to_string(login.value().expire_time) + " 秒) 不在未来");
    }
    // Saving comes before the reply, so the page gets a rejection when the server accepted the
    // code but the login could not be stored.
    auto saved = storage::SaveAuth(login.value());
    if (!saved) return CommandReply::Reject("保存登录信息失败: " + saved.error().Display());
  }
  // The page also reads keys the login data does not hold (shop_qr, shop_name).
  return CommandReply::Value(json::ToJson(reply.value()));
}

CommandReply Login(const CommandCall& call) {
  std::string rejection;
  if (!ReadArg<api::LoginRequest>(call, "request", &rejection)) return CommandReply::Reject(rejection);
  return CommandReply::Value(json::ToJson(api_client::LoginMock()));
}

CommandReply GetAuthStatus(const CommandCall&) {
  // Every failed load, whatever its cause, becomes null here.
  auto login = storage::LoadAuth();
  if (!login) return CommandReply::Value(nullptr);
  return CommandReply::Value(json::ToJson(login.value()));
}

CommandReply Logout(const CommandCall&) {
  auto cleared = storage::ClearAuth();
  if (!cleared) return CommandReply::Fail(cleared.error());
  return CommandReply::Value(nullptr);
}

}  // namespace korvane::commands

/*
 * Forwards record commands to the server API in the name of the saved login. Each handler that
 * takes an argument reads it first and rejects the call if that fails, so a malformed call is
 * rejected even when nobody is logged in. WithSavedLogin then loads the login, passes its token to
 * the handler's lambda and converts the outcome into a reply.
 */
#include "commands/device_record.hpp"

#include "commands/args.hpp"
#include "services/api_client.hpp"
#include "services/storage.hpp"

namespace korvane::commands {
namespace {

// These endpoints carry the saved login's token: without a valid login nothing is sent.
template <class Send>
CommandReply WithSavedLogin(const Send& send) {
  // Loaded afresh for each command, so a login saved or changed between two calls is picked up
  // without a restart.
  Result<api::VerifyData> login = storage::LoadAuth();
  if (!login) return CommandReply::Fail(login.error());
  // `auto` because each endpoint returns its own result type; it only has to convert to bool and
  // offer error() and value(). The lambda runs before the handler returns, so its reference to the
  // parsed argument still holds.
  auto reply = send(login.value().token);
  if (!reply) return CommandReply::Fail(reply.error());
  return CommandReply::Value(json::ToJson(reply.value()));
}

}  // namespace

CommandReply ReadPhone(const CommandCall& call) {
  std::string rejection;
  auto request = ReadArg<api::ReadPhoneRequest>(call, "request", &rejection);
  if (!request) return CommandReply::Reject(rejection);
  return WithSavedLogin([&](const std::string& token) { return api_client::ReadPhone(token, *request); });
}

CommandReply QueryInboundRecord(const CommandCall& call) {
  std::string rejection;
  auto request = ReadArg<api::QueryInboundRecordRequest>(call, "request", &rejection);
  if (!request) return CommandReply::Reject(rejection);
  return WithSavedLogin([&](const std::string& token) { return api_client::QueryInboundRecord(token, *request); });
}

CommandReply Inbound(const CommandCall& call) {
  std::string rejection;
  auto items = ReadArg<std::vector<api::InboundItem>>(call, "reqList", &rejection);
  if (!items) return CommandReply::Reject(rejection);
  return WithSavedLogin([&](const std::string& token) { return api_client::Inbound(token, *items); });
}

CommandReply QueryCondition(const CommandCall&) {
  return WithSavedLogin([](const std::string& token) { return api_client::QueryCondition(token); });
}

CommandReply Remove(const CommandCall& call) {
  std::string rejection;
  auto ids = ReadArg<std::string>(call, "ids", &rejection);
  if (!ids) return CommandReply::Reject(rejection);
  return WithSavedLogin([&](const std::string& token) { return api_client::Remove(token, *ids); });
}

}  // namespace korvane::commands

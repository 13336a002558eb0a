#include "commands/device_record.hpp"

#include "commands/args.hpp"
#include "services/api_client.hpp"

namespace korvane::commands {
namespace {

template <class T>
CommandReply Answer(const Result<T>& reply) {
  if (!reply) return CommandReply::Fail(reply.error());
  return CommandReply::Value(json::ToJson(reply.value()));
}

}  // namespace

CommandReply ReadPhone(const CommandCall& call) {
  std::string rejection;
  auto request = ReadArg<api::ReadPhoneRequest>(call, "request", &rejection);
  if (!request) return CommandReply::Reject(rejection);
  return Answer(api_client::ReadPhone(*request));
}

CommandReply QueryInboundRecord(const CommandCall& call) {
  std::string rejection;
  auto request = ReadArg<api::QueryInboundRecordRequest>(call, "request", &rejection);
  if (!request) return CommandReply::Reject(rejection);
  return Answer(api_client::QueryInboundRecord(*request));
}

CommandReply Inbound(const CommandCall& call) {
  std::string rejection;
  auto items = ReadArg<std::vector<api::InboundItem>>(call, "reqList", &rejection);
  if (!items) return CommandReply::Reject(rejection);
  return Answer(api_client::Inbound(*items));
}

CommandReply QueryCondition(const CommandCall&) { return Answer(api_client::QueryCondition()); }

CommandReply Remove(const CommandCall& call) {
  std::string rejection;
  auto ids = ReadArg<std::string>(call, "ids", &rejection);
  if (!ids) return CommandReply::Reject(rejection);
  return Answer(api_client::Remove(*ids));
}

}  // namespace korvane::commands

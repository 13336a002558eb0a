/*
 * Passes probe tool settings from the page to the settings service and maps its status to a reply.
 * A missing or unreadable argument is rejected before the service is called, so the stored
 * settings stay untouched.
 */
#include "commands/probex_settings.hpp"

#include "commands/args.hpp"
#include "services/probex_settings.hpp"

namespace korvane::commands {
namespace {

CommandReply StatusReply(const Status& st) { return st.ok() ? CommandReply::Value() : CommandReply::Fail(st.error()); }

}  // namespace

CommandReply AutoSetProbexHost(const CommandCall&) { return StatusReply(services::AutoSetProbexApiHost()); }

CommandReply SetProbexHost(const CommandCall& call) {
  std::string rejection;
  std::optional<std::string> host = ReadArg<std::string>(call, "host", &rejection);
  // Tests whether the argument could be read, not its content: an empty string passes.
  if (!host) return CommandReply::Reject(rejection);
  return StatusReply(services::SetProbexApiHost(*host));
}

CommandReply SetProbexToken(const CommandCall& call) {
  std::string rejection;
  std::optional<std::string> token = ReadArg<std::string>(call, "token", &rejection);
  if (!token) return CommandReply::Reject(rejection);
  return StatusReply(services::SetProbexToken(*token));
}

}  // namespace korvane::commands

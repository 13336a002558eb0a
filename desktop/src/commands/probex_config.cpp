/*
 * Runs the service's automatic host setup and reports an empty success or the service's error.
 */
#include "commands/probex_config.hpp"

#include "services/probex_config.hpp"

namespace korvane::commands {

CommandReply AutoSetProbexHost(const CommandCall&) {
  Status st = services::AutoSetProbexApiHost();
  return st.ok() ? CommandReply::Value() : CommandReply::Fail(st.error());
}

}  // namespace korvane::commands

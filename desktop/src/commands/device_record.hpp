#pragma once

// Commands on the readings uploaded to the server: upload, list, take into stock, the condition
// grades and delete.

#include "shell/command.hpp"

namespace korvane::commands {

/// read_phone {request: ReadPhoneRequest}
CommandReply ReadPhone(const CommandCall& call);
/// query_inbound_record {request: QueryInboundRecordRequest}: replies whatever the code.
CommandReply QueryInboundRecord(const CommandCall& call);
/// inbound {reqList: [InboundItem]}
CommandReply Inbound(const CommandCall& call);
/// query_condition: no arguments.
CommandReply QueryCondition(const CommandCall& call);
/// remove {ids}: record ids joined by ",", passed on unchanged.
CommandReply Remove(const CommandCall& call);

}  // namespace korvane::commands

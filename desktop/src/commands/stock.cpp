/*
 * Checks that the request can be read, then discards it: the mock reply is built from the current
 * time alone.
 */
#include "commands/stock.hpp"

#include "commands/args.hpp"
#include "services/api_client.hpp"
#include "services/storage.hpp"

namespace korvane::commands {

CommandReply SubmitStock(const CommandCall& call) {
  std::string rejection;
  if (!ReadArg<api::StockRequest>(call, "request", &rejection)) return CommandReply::Reject(rejection);
  return CommandReply::Value(json::ToJson(api_client::SubmitStockMock(storage::UnixNow())));
}

}  // namespace korvane::commands

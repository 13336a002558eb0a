#pragma once

// For tests: one call through a dispatcher, waited for.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "shell/dispatcher.hpp"

namespace korvane::testing_support {

/// Dispatches one call and waits for its answer.
inline CommandReply Call(const Dispatcher& d, const std::string& name, nlohmann::json args = nlohmann::json::object()) {
  auto promise = std::make_shared<std::promise<CommandReply>>();
  std::future<CommandReply> future = promise->get_future();
  bool taken = d.Dispatch(CommandCall{name, std::move(args)}, [promise](CommandReply r) { promise->set_value(r); });
  EXPECT_TRUE(taken) << name;
  if (!taken) return CommandReply::Reject("declined");
  EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready) << name;
  return future.get();
}

}  // namespace korvane::testing_support

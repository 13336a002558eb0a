/*
 * Checks that a Result gives out a value only when it holds one: both states are read back, a null
 * error turns into a real one, and asking an error for its value ends the process.
 */
#include "pkg/errors/error.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace probex::errors {
namespace {

// A value type without a default: a result never makes one up.
struct NoDefault {
  explicit NoDefault(int v) : value(v) {}
  int value;
};

TEST(ResultTest, HoldsEitherAValueOrAnError) {
  Result<NoDefault> good(NoDefault(7));
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(7, good.value().value);
  EXPECT_EQ(nullptr, good.error());

  Result<NoDefault> bad(New("broken"));
  EXPECT_FALSE(bad.ok());
  ASSERT_NE(nullptr, bad.error());
  EXPECT_EQ("broken", bad.error()->Text());

  // A move-only value can leave only through the rvalue overload of value().
  Result<std::unique_ptr<int>> moved(std::make_unique<int>(3));
  std::unique_ptr<int> taken = std::move(moved).value();
  EXPECT_EQ(3, *taken);
}

TEST(ResultTest, ANullErrorIsNeverSuccess) {
  Result<std::string> forgotten(ErrorPtr{});
  EXPECT_FALSE(forgotten.ok());
  ASSERT_NE(nullptr, forgotten.error());
  EXPECT_EQ("internal error: a result made from a null error", forgotten.error()->Text());
}

TEST(ResultDeathTest, TheValueOfAnErrorIsNeverHandedOut) {
  // This style starts the test binary afresh for each death check instead of continuing in a bare
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Result<std::string> bad(New("broken"));
  EXPECT_DEATH((void)bad.value(), "the value of an error result was asked for");
  // The rvalue overload has its own check, so it is tested apart.
  EXPECT_DEATH((void)std::move(bad).value(), "the value of an error result was asked for");
  Result<int> forgotten(ErrorPtr{});
  EXPECT_DEATH((void)forgotten.value(), "the value of an error result was asked for");
}

}  // namespace
}  // namespace probex::errors

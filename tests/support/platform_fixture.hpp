#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "fake_platform.hpp"
#include "services/api_client.hpp"
#include "services/storage.hpp"
#include "test_folder.hpp"

namespace korvane::testing_support {

/// A fresh home folder (HOME, where the login is saved) and a fake platform server as the
/// development base URL; the HTTP client is set up once per suite.
class PlatformTest : public ::testing::Test {
 protected:
  /// `homePrefix` names the test's home folder.
  explicit PlatformTest(std::string_view homePrefix) : homePrefix_(homePrefix) {}

  static void SetUpTestSuite() { ASSERT_TRUE(api_client::InitHttp().ok()); }

  void SetUp() override {
    home_ = NewTestFolder(homePrefix_);
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("API_ENV");
    ::unsetenv("API_TIMEOUT");
    ::setenv("API_DEV_BASE_URL", server_.BaseUrl().c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  fake::FakePlatform server_;
  std::filesystem::path home_;

 private:
  std::string homePrefix_;
};

/// Saves a login with `token` in the home folder HOME names, as a verified code leaves it.
inline ::testing::AssertionResult SaveLogin(const std::string& token) {
  Status saved = storage::SaveAuth({7200, "店员", token});
  if (saved.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << saved.error().Display();
}

}  // namespace korvane::testing_support

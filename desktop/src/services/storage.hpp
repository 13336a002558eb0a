#pragma once

// The saved login: one JSON file in the user's home folder, holding the login data and the
// moment it was saved. Nothing is kept in memory; expiry is decided when the file is loaded.

#include <cstdint>
#include <filesystem>
#include <string>

#include "error/app_error.hpp"
#include "models/api.hpp"

namespace korvane::storage {

/// The record of the saved-login file.
struct AuthStorage {
  std::string token;
  std::string nick_name;
  std::int64_t expire_time = 0;  ///< seconds the login lasts, counted from login_time
  std::int64_t login_time = 0;   ///< Unix seconds (UTC) at which it was saved
  static const json::RecordTable<AuthStorage>& Table();
};

/// Whole Unix seconds of the system's wall clock.
std::int64_t UnixNow();

/// HOME/.veltrane/auth_token.json; the folder is created (owner only) when it is missing.
Result<std::filesystem::path> GetTokenFile();
/// Replaces the saved login atomically: a temporary file made owner-only, renamed over the old.
Status SaveAuth(const api::VerifyData& data, std::int64_t now = UnixNow());
/// The saved login while now - login_time < expire_time; a run-out file is deleted.
Result<api::VerifyData> LoadAuth(std::int64_t now = UnixNow());
/// Deletes the saved login; nothing to do when there is none.
Status ClearAuth();

}  // namespace korvane::storage

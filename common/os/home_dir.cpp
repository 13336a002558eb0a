/*
 * Looks for the home folder in the environment, then in the account database.
 */
#include "os/home_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace korvane::os {

std::optional<std::string> HomeDir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return std::string(home);
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // With no matching entry getpwuid_r still returns 0 but leaves found null, so both are checked.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return std::string(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace korvane::os

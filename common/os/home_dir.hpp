#pragma once

#include <optional>
#include <string>

namespace korvane::os {

/// The user's home folder: HOME when set and not empty, else the account database's entry
/// (HOME may be unset for a program started by the system); none when neither gives one.
std::optional<std::string> HomeDir();

}  // namespace korvane::os

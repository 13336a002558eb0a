#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace korvane::testing_support {

/// A new empty folder of this test's own under the system's temporary folder, named
/// `<prefix>-XXXXXX`; the test removes it when done.
inline std::filesystem::path NewTestFolder(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  return pattern;
}

}  // namespace korvane::testing_support

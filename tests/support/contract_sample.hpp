#pragma once

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace korvane::testing_support {

/// A record sample that the probe tool, the desktop program and the page all read and write,
/// without its final line break. The test target defines KORVANE_CONTRACT_DIR.
inline std::string ContractSample(const std::string& name) {
  std::ifstream file(std::string(KORVANE_CONTRACT_DIR) + "/" + name);
  if (!file) throw std::runtime_error("no contract sample " + name);
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

}  // namespace korvane::testing_support

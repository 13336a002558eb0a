#include "internal/cli/text.hpp"

#include <algorithm>

namespace probex::cli {

size_t ExampleColumn(std::span<const Example> examples) {
  size_t longest = 0;
  for (const Example& e : examples) longest = std::max(longest, e.command.size());
  return longest + 2;
}

std::string ExampleLines(std::span<const Example> examples, size_t column) {
  std::string out;
  for (const Example& e : examples) {
    if (!out.empty()) out += '\n';
    out += "  ";
    out += e.command;
    out.append(column > e.command.size() ? column - e.command.size() : 1, ' ');
    out += "# ";
    out += e.comment;
  }
  return out;
}

std::string_view TruncateBytes(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  // Back off over continuation bytes (10xxxxxx) to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace probex::cli

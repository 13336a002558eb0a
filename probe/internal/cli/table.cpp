#include "internal/cli/table.hpp"

#include <algorithm>

#include "internal/cli/text.hpp"

namespace probex::cli {

void TabTable::AddLine(std::string_view line) {
  Line cells;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string_view::npos; start = tab + 1) {
    cells.emplace_back(line.substr(start, tab - start));
  }
  cells.emplace_back(line.substr(start));
  lines_.push_back(std::move(cells));
}

std::string TabTable::Render() const {
  std::string out;
  std::vector<size_t> widths;
  Format(widths, 0, lines_.size(), out);
  return out;
}

// Column by column: a block of consecutive lines that all have a cell in the current column
// shares its width; the lines inside the block are formatted for the next column the same way.
void TabTable::Format(std::vector<size_t>& widths, size_t line0, size_t line1, std::string& out) const {
  const size_t column = widths.size();
  for (size_t at = line0; at < line1; ++at) {
    if (column + 1 >= lines_[at].size()) continue;
    WriteLines(widths, line0, at, out);
    line0 = at;
    size_t width = 0;
    for (; at < line1 && column + 1 < lines_[at].size(); ++at) {
      width = std::max(width, CodePointCount(lines_[at][column]) + gap_);
    }
    widths.push_back(width);
    Format(widths, line0, at, out);
    widths.pop_back();
    line0 = at;
  }
  WriteLines(widths, line0, line1, out);
}

void TabTable::WriteLines(const std::vector<size_t>& widths, size_t line0, size_t line1, std::string& out) const {
  for (size_t i = line0; i < line1; ++i) {
    const Line& line = lines_[i];
    for (size_t j = 0; j < line.size(); ++j) {
      out += j < widths.size() ? PadRight(line[j], widths[j]) : line[j];
    }
    out += '\n';
  }
}

}  // namespace probex::cli

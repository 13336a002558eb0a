#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace probex::cli {

/// Aligns tab-separated lines into columns. Every piece of a line that ends in a tab is a
/// cell; in each run of consecutive lines that have a cell in the same column, the column is
/// as wide as its widest cell plus the gap. The piece after a line's last tab is printed
/// unchanged. Widths are counted in code points; the filler is spaces.
class TabTable {
 public:
  explicit TabTable(size_t gap = 2) : gap_(gap) {}

  /// One line, without its line feed.
  void AddLine(std::string_view line);
  /// All lines, aligned, each ended by a line feed.
  std::string Render() const;

 private:
  using Line = std::vector<std::string>;  // cells; the last one is not tab-terminated
  void Format(std::vector<size_t>& widths, size_t line0, size_t line1, std::string& out) const;
  void WriteLines(const std::vector<size_t>& widths, size_t line0, size_t line1, std::string& out) const;

  size_t gap_;
  std::vector<Line> lines_;
};

}  // namespace probex::cli

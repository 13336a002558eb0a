#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace probex::cli {

/// One line of an example block: the command and what it does.
struct Example {
  std::string_view command;
  std::string_view comment;
};

/// The column at which the comments of these examples line up: two past the longest command.
size_t ExampleColumn(std::span<const Example> examples);

/// "  command<blanks># comment" per example, lines joined by "\n" (none after the last).
std::string ExampleLines(std::span<const Example> examples, size_t column);

/// The number of Unicode code points of UTF-8 text (bytes that do not continue a character).
size_t CodePointCount(std::string_view text);

/// `text` padded with spaces on the right to `width` code points; longer text stays whole.
std::string PadRight(std::string_view text, size_t width);

/// `text` with every control character (C0, DEL, C1) and every byte that is not part of a
/// well-formed UTF-8 character replaced by "?": a phone's values must not steer the terminal
/// (colours, titles, cursor moves, 8-bit escapes) or break the layout (tabs, line feeds).
/// Every value from a phone that the text outputs print goes through it.
std::string Printable(std::string_view text);

/// One label line of the text reports: the label padded to 20 code points, a space, the value
/// (made Printable), a line feed.
std::string LabelLine(std::string_view label, std::string_view value);

/// A section heading: an empty line, the title and a rule of `rule` "-" characters.
std::string Heading(std::string_view title, size_t rule = 20);

/// The header of one device's block when a report covers several: "设备 i/n" under an empty
/// line, then a rule of 50 "=".
std::string DeviceHeader(size_t position, size_t count);

/// `text` repeated `n` times.
std::string Repeat(std::string_view text, size_t n);

/// At most `limit` bytes of `text`, cut back to a character boundary so UTF-8 stays whole.
std::string_view TruncateBytes(std::string_view text, size_t limit);

}  // namespace probex::cli

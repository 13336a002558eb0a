/*
 * Text helpers behind the command reports and the help text. Padding counts code points, while
 * truncation and example columns count bytes. LabelLine cleans its value through Printable;
 * Heading and ExampleLines print what they get, so callers clean phone values first.
 */
#include "internal/cli/text.hpp"

#include <algorithm>

#include "pkg/json/writer.hpp"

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
    // A command that reaches or passes the column still gets one space before its "#".
    out.append(column > e.command.size() ? column - e.command.size() : 1, ' ');
    out += "# ";
    out += e.comment;
  }
  return out;
}

size_t CodePointCount(std::string_view text) {
  size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx; counting all others gives 2 for the six bytes
  // of "令牌".
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

std::string PadRight(std::string_view text, size_t width) {
  std::string out(text);
  size_t have = CodePointCount(text);
  if (have < width) out.append(width - have, ' ');
  return out;
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t n = json::Utf8SequenceLength(text, 0);
    const auto lead = static_cast<unsigned char>(text[0]);
    // C0 controls and DEL (one byte), C1 controls (U+0080 to U+009F: C2 80 to C2 9F) and every
    // byte that is not part of a well-formed character.
    const bool control = n == 1 ? (lead < 0x20 || lead == 0x7f)
                                : n == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0;
    if (n == 0 || control) {
      out += '?';
      // A malformed byte has length 0, so one byte is dropped to keep the loop moving: "a", FF,
      // "b" becomes "a?b".
      text.remove_prefix(n == 0 ? 1 : n);
      continue;
    }
    out.append(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

std::string LabelLine(std::string_view label, std::string_view value) {
  // Only the value is made Printable; the label is printed as given.
  std::string out = PadRight(label, 20);
  out += ' ';
  out += Printable(value);
  out += '\n';
  return out;
}

std::string Repeat(std::string_view text, size_t n) {
  std::string out;
  out.reserve(text.size() * n);
  for (size_t i = 0; i < n; ++i) out += text;
  return out;
}

std::string Heading(std::string_view title, size_t rule) {
  return "\n" + std::string(title) + "\n" + std::string(rule, '-') + "\n";
}

std::string DeviceHeader(size_t position, size_t count) {
  return "\n设备 " + std::to_string(position) + "/" + std::to_string(count) + "\n" + std::string(50, '=') + "\n";
}

std::string_view TruncateBytes(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte left out. For six 3-byte characters and a limit of 8, `end` goes
  // from 8 over 7 to 6, leaving two whole characters. The result is a view into the caller's text
  // and must not outlive it.
  size_t end = limit;
  // Back off over continuation bytes (10xxxxxx) to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace probex::cli

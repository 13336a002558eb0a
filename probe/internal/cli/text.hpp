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

/// At most `limit` bytes of `text`, cut back to a character boundary so UTF-8 stays whole.
std::string_view TruncateBytes(std::string_view text, size_t limit);

}  // namespace probex::cli

/*
 * Reads an environment file line by line and sets each variable before it looks at the next line.
 * ParseLine splits a line into key and value, or reports either a line to skip or the byte index
 * where parsing failed; LoadEnvFile turns that index into the error message. Because lines take
 * effect at once, a failure halfway leaves the earlier variables set.
 */
#include "environment/env_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "util/utf8.hpp"

namespace korvane {
namespace {

bool IsKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

struct Parsed {
  std::string key;
  std::string value;
};

// Parses one line: a key/value pair, nothing (blank or comment), or the index of the error.
std::optional<Parsed> ParseLine(const std::string& line, bool* skip, size_t* errorAt) {
  *skip = false;
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i == line.size() || line[i] == '#') {
    *skip = true;
    return std::nullopt;
  }
  // Exactly one space must follow the word here; further blanks are skipped below. With a tab
  // instead, "export" is taken as the key, so "export\tA=1" fails at index 7, where '=' was
  // expected.
  if (line.compare(i, 7, "export ") == 0) {
    i += 7;
    while (i < line.size() && IsBlank(line[i])) ++i;
  }
  size_t keyStart = i;
  while (i < line.size() && IsKeyChar(line[i])) ++i;
  Parsed out;
  out.key = line.substr(keyStart, i - keyStart);
  while (i < line.size() && IsBlank(line[i])) ++i;
  // Blanks may stand between key and '=', but nothing else: "A B=1" stops at index 2, the 'B'.
  if (out.key.empty() || i == line.size() || line[i] != '=') {
    *errorAt = i;
    return std::nullopt;
  }
  ++i;
  while (i < line.size() && IsBlank(line[i])) ++i;

  // After a closing quote only blanks or a comment may follow. Here '#' needs no blank before it,
  // unlike in a bare value.
  auto restIsComment = [&](size_t from) {
    while (from < line.size() && IsBlank(line[from])) ++from;
    return from == line.size() || line[from] == '#';
  };

  if (i < line.size() && line[i] == '\'') {
    // Single quotes know no escapes, so the very next quote closes the value.
    size_t close = line.find('\'', i + 1);
    if (close == std::string::npos || !restIsComment(close + 1)) {
      *errorAt = close == std::string::npos ? line.size() : close + 1;
      return std::nullopt;
    }
    out.value = line.substr(i + 1, close - i - 1);
    return out;
  }
  if (i < line.size() && line[i] == '"') {
    for (size_t k = i + 1; k < line.size(); ++k) {
      char c = line[k];
      if (c == '"') {
        if (!restIsComment(k + 1)) {
          *errorAt = k + 1;
          return std::nullopt;
        }
        return out;
      }
      if (c != '\\') {
        out.value += c;
        continue;
      }
      // A backslash as the last character leaves the quote open, so it is reported like a missing
      // closing quote.
      if (++k == line.size()) break;
      switch (line[k]) {
        case 'n': out.value += '\n'; break;
        case 't': out.value += '\t'; break;
        case 'r': out.value += '\r'; break;
        case '"':
        case '\\':
        case '$':
        case '\'': out.value += line[k]; break;
        default: *errorAt = k; return std::nullopt;
      }
    }
    *errorAt = line.size();  // no closing quote
    return std::nullopt;
  }
  // Bare value: up to a comment that follows white space, trailing blanks dropped.
  size_t end = line.size();
  for (size_t k = i; k < line.size(); ++k) {
    // A '#' counts as a comment only after a blank and not as the value's first character: "A=a#b
    // c #d" gives "a#b c", and "A=#x" gives "#x".
    if (line[k] == '#' && k > i && IsBlank(line[k - 1])) {
      end = k;
      break;
    }
    if (line[k] == '"' || line[k] == '\'') {
      *errorAt = k;
      return std::nullopt;
    }
  }
  while (end > i && IsBlank(line[end - 1])) --end;
  out.value = line.substr(i, end - i);
  return out;
}

}  // namespace

Status LoadEnvFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return IoError::FromErrno(errno != 0 ? errno : ENOENT);
  std::string line;
  while (std::getline(in, line)) {
    // Lines are split at '\n' only, so a file with Windows line endings would otherwise carry '\r'
    // into its values.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A file that is not UTF-8 text is a read failure, not a value: what came before stays set.
    if (!util::IsValidUtf8(line)) return IoError::Other("InvalidData", "stream did not contain valid UTF-8");
    bool skip = false;
    size_t errorAt = 0;
    std::optional<Parsed> parsed = ParseLine(line, &skip, &errorAt);
    if (skip) continue;
    if (!parsed) {
      return AppError::Config("Error parsing line: '" + line + "', error at line index: " + std::to_string(errorAt));
    }
    const char* current = std::getenv(parsed->key.c_str());
    // This also covers variables set by earlier lines, so the first of two equal keys wins. A
    // value that is not valid UTF-8 counts as unset and is replaced.
    if (current != nullptr && util::IsValidUtf8(current)) continue;  // never override
    if (::setenv(parsed->key.c_str(), parsed->value.c_str(), 1) != 0) return IoError::FromErrno(errno);
  }
  // Reaching the end of the file also stops getline; only bad() tells a real read error from that.
  if (in.bad()) return IoError::FromErrno(errno != 0 ? errno : EIO);
  return Unit{};
}

std::string EnvFileErrorText(const AppError& error) {
  if (const IoError* io = error.io()) return io->Description();
  return error.text();
}

}  // namespace korvane

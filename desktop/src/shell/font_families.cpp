/*
 * Takes the font families that a caller's predicate rules out from the font-family lists inside a
 * document's style elements, and copies the text around those lists through unchanged.
 * NarrowDocumentFonts finds the style bodies, NarrowStylesheet scans a body for declarations, and
 * NarrowFamilyList splits a value at its commas and lets ReadEntry read the items. These are light
 * scanners rather than a full CSS or HTML parser, so a value they cannot read comes back as
 * written. Both scanners track a `copied` offset: input before it is already in the output.
 */
#include "shell/font_families.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "util/ascii.hpp"

namespace korvane::shell {
namespace {

using util::EqualsIgnoringAsciiCase;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Generic families and the CSS-wide keywords: never font names, always kept.
constexpr std::array<std::string_view, 18> kKeywords = {
    "serif",    "sans-serif",    "cursive",      "fantasy",    "monospace", "system-ui",
    "ui-serif", "ui-sans-serif", "ui-monospace", "ui-rounded", "math",      "emoji",
    "fangsong", "inherit",       "initial",      "unset",      "revert",    "revert-layer"};

bool IsKeyword(std::string_view ident) {
  return std::any_of(kKeywords.begin(), kKeywords.end(),
                     [&](std::string_view k) { return EqualsIgnoringAsciiCase(ident, k); });
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// `text` is a view into the value being narrowed, so an Entry must not outlive that value; `name`
// is an owned copy because it can differ from the spelling.
struct Entry {
  std::string_view text;  // as written
  std::string name;       // the family it names; empty for a keyword
};

// One list item: a quoted name without escapes, or identifiers separated by white space.
std::optional<Entry> ReadEntry(std::string_view item) {
  item = Trim(item);
  if (item.empty()) return std::nullopt;
  if (item.front() == '"' || item.front() == '\'') {
    // A lone quote is its own first and last character; without the size test, size() - 2 would
    // wrap around.
    if (item.size() < 2 || item.back() != item.front()) return std::nullopt;
    std::string_view inner = item.substr(1, item.size() - 2);
    if (inner.find_first_of("\\\"'") != std::string_view::npos) return std::nullopt;
    return Entry{item, std::string(inner)};
  }
  std::string name;
  size_t words = 0;
  for (size_t i = 0; i < item.size();) {
    if (IsSpace(item[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < item.size() && IsNameChar(item[i])) ++i;
    if (i == start) return std::nullopt;  // anything but a name: leave the value alone
    // Unquoted words are joined by one space whatever separated them, as CSS does: "Segoe\t  UI"
    // becomes "Segoe UI".
    if (words++ > 0) name += ' ';
    name.append(item.substr(start, i - start));
  }
  // Vendor keywords (-apple-system, -webkit-body) are the engine's to resolve.
  if (words == 1 && (IsKeyword(name) || name.front() == '-')) name.clear();
  return Entry{item, std::move(name)};
}

// When a string or a comment starts at `i`: where it ends (one past it); otherwise `i`.
size_t SkipStringOrComment(std::string_view css, size_t i) {
  char c = css[i];
  if (c == '"' || c == '\'') {
    for (++i; i < css.size() && css[i] != c; ++i) {
      if (css[i] == '\\') ++i;
    }
    return std::min(i + 1, css.size());
  }
  if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
    size_t close = css.find("*/", i + 2);
    return close == std::string_view::npos ? css.size() : close + 2;
  }
  return i;
}

// Where a value that starts at `i` ends: the first ';', '}' or '{' outside strings and comments.
size_t ValueEnd(std::string_view css, size_t i) {
  while (i < css.size()) {
    if (css[i] == ';' || css[i] == '}' || css[i] == '{') return i;
    size_t next = SkipStringOrComment(css, i);
    i = next == i ? i + 1 : next;
  }
  return css.size();
}

std::string NarrowStylesheet(std::string_view css, const FamilyAbsent& absent) {
  std::string out;
  size_t copied = 0;         // css[..copied) is in `out`
  size_t segment = 0;        // where the current prelude or declaration began
  std::vector<bool> blocks;  // per open block: whether it is an @font-face rule
  for (size_t i = 0; i < css.size();) {
    if (size_t next = SkipStringOrComment(css, i); next != i) {
      i = next;
      continue;
    }
    char c = css[i];
    if (c == '{') {
      // The block's kind is decided from its prelude, the text since the last '{', '}' or ';'. An
      // @font-face block must keep its font-family, which there names the font being defined.
      blocks.push_back(util::StartsWithIgnoringAsciiCase(Trim(css.substr(segment, i - segment)), "@font-face"));
      segment = i + 1;
    } else if (c == '}') {
      if (!blocks.empty()) blocks.pop_back();
      segment = i + 1;
    } else if (c == ';') {
      segment = i + 1;
    } else if (c == ':' && !blocks.empty() && !blocks.back() &&
               EqualsIgnoringAsciiCase(Trim(css.substr(segment, i - segment)), "font-family")) {
      size_t end = ValueEnd(css, i + 1);
      if (end < css.size() && css[end] == '{') {  // a selector such as font-family:hover, not a declaration
        // Stopping on the '{' rather than after it lets the next round push the block, which keeps
        // `blocks` in step with the braces.
        i = end;
        continue;
      }
      // Copies up to and including the colon, then the new list. The terminator stays uncopied and
      // is handled by the next round, so a '}' still pops its block.
      out.append(css.substr(copied, i + 1 - copied));
      out += NarrowFamilyList(css.substr(i + 1, end - i - 1), absent);
      copied = i = end;
      continue;
    }
    ++i;
  }
  out.append(css.substr(copied));
  return out;
}

size_t FindIgnoringCase(std::string_view text, std::string_view needle, size_t from) {
  // Adding the needle's length to `i`, instead of subtracting it from the text's, avoids wrapping
  // when the text is the shorter one.
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (EqualsIgnoringAsciiCase(text.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string NarrowFamilyList(std::string_view value, const FamilyAbsent& absent) {
  std::vector<Entry> entries;
  size_t start = 0;
  // `i` runs one past the last character so that the end closes the final item as a comma would.
  // An empty value therefore yields one empty item, which ReadEntry refuses.
  for (size_t i = 0; i <= value.size(); ++i) {
    if (i < value.size() && (value[i] == '"' || value[i] == '\'')) {
      // Commas inside quotes do not split the list. Escapes are not considered here, since
      // ReadEntry refuses a quoted name with a backslash.
      size_t close = value.find(value[i], i + 1);
      if (close == std::string_view::npos) return std::string(value);
      i = close;
      continue;
    }
    if (i < value.size() && value[i] != ',') continue;
    std::optional<Entry> entry = ReadEntry(value.substr(start, i - start));
    if (!entry) return std::string(value);
    entries.push_back(std::move(*entry));
    start = i + 1;
  }
  std::string narrowed;
  for (const Entry& e : entries) {
    if (!e.name.empty() && absent(e.name)) continue;
    if (!narrowed.empty()) narrowed += ',';
    narrowed.append(e.text);
  }
  return narrowed.empty() ? std::string(value) : narrowed;
}

std::string NarrowDocumentFonts(std::string_view html, const FamilyAbsent& absent) {
  std::string out;
  size_t copied = 0;
  for (size_t open = FindIgnoringCase(html, "<style", 0); open != std::string_view::npos;
       open = FindIgnoringCase(html, "<style", copied)) {
    size_t body = html.find('>', open);
    if (body == std::string_view::npos) break;
    ++body;
    size_t close = FindIgnoringCase(html, "</style", body);
    if (close == std::string_view::npos) break;
    out.append(html.substr(copied, body - copied));
    out += NarrowStylesheet(html.substr(body, close - body), absent);
    // The end tag stays uncopied and the next search starts on it; "</style" does not match
    // "<style", so the scan moves on.
    copied = close;
  }
  out.append(html.substr(copied));
  return out;
}

}  // namespace korvane::shell

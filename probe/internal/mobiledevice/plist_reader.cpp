/*
 * Reads property-list text line by line, without an XML parser, into one flat map of typed values.
 * Both readers remember the latest key and store the next readable scalar under it, so nested
 * dictionaries lose their structure and an array gives only its first scalar. ParsePlistIORegistry
 * takes the whole text and wants tags at the start of a line; ParsePlistGasGauge reads one
 * section, tracks its depth and accepts tags anywhere in a line.
 */
#include "internal/mobiledevice/plist_reader.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "internal/mobiledevice/value_parse.hpp"

namespace probex::mobiledevice {
namespace {

// The views point into the given text, which must outlive them.
std::vector<std::string_view> TrimmedLines(std::string_view output) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // Equality is allowed so that the piece after a final newline is also taken; an empty text gives
  // one empty line.
  while (start <= output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    lines.push_back(TrimSpace(output.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

/// The text between `open` at the start of the line and the first `close` after it; none when
/// the closing tag is missing.
std::optional<std::string_view> LeadingElement(std::string_view line, std::string_view open, std::string_view close) {
  if (!StartsWith(line, open)) return std::nullopt;
  std::string_view rest = line.substr(open.size());
  size_t end = rest.find(close);
  if (end == std::string_view::npos) return std::nullopt;
  return rest.substr(0, end);
}

/// The text between the first `open` anywhere in the line and the next `close`.
std::optional<std::string_view> InnerElement(std::string_view line, std::string_view open, std::string_view close) {
  size_t at = line.find(open);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + open.size());
  size_t end = rest.find(close);
  if (end == std::string_view::npos) return std::nullopt;
  return rest.substr(0, end);
}

/// The "%d" conversion: leading blanks, an optional sign, at least one digit, read up to the
/// first other character. 0 when nothing converts or the number does not fit 64 bits.
std::int64_t ScanInteger(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // from_chars accepts a minus sign but not a plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)ptr;
  return ec == std::errc() ? value : 0;
}

/// The "%f" conversion: 0 when nothing converts or the value is not a finite double.
double ScanReal(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)ptr;
  // from_chars also reads "inf" and "nan", which the finite check turns into 0.
  return ec == std::errc() && std::isfinite(value) ? value : 0;
}

}  // namespace

TypedMap ParsePlistIORegistry(std::string_view output) {
  TypedMap result;
  std::optional<std::string> pending;
  for (std::string_view line : TrimmedLines(output)) {
    // A new key replaces one still waiting, which is why the name of a dictionary gets no entry of
    // its own. The rest of a key line is not looked at.
    if (auto key = LeadingElement(line, "<key>", "</key>"); key && !key->empty()) {
      pending = std::string(*key);
      continue;
    }
    if (!pending) continue;
    std::optional<Value> value;
    if (auto t = LeadingElement(line, "<integer>", "</integer>"); t && !t->empty()) {
      value = ScanInteger(*t);
    } else if (auto r = LeadingElement(line, "<real>", "</real>"); r && !r->empty()) {
      value = ScanReal(*r);
    } else if (auto s = LeadingElement(line, "<string>", "</string>"); s && !s->empty()) {
      value = std::string(*s);
    } else if (StartsWith(line, "<true/>")) {
      value = true;
    } else if (StartsWith(line, "<false/>")) {
      value = false;
    }
    // The key goes on waiting past lines such as <array>, empty elements and kinds not read here.
    if (!value) continue;
    // A name that occurs again, at whatever level, overwrites the earlier value.
    result[*pending] = std::move(*value);
    // Without this, the second element of an array would replace the first.
    pending.reset();
  }
  return result;
}

TypedMap ParsePlistGasGauge(std::string_view output) {
  TypedMap result;
  bool inSection = false;
  int depth = 0;
  std::optional<std::string> pending;
  for (std::string_view line : TrimmedLines(output)) {
    if (line.find("<key>GasGauge</key>") != std::string_view::npos) {
      inSection = true;
      continue;
    }
    if (!inSection) continue;
    if (line.find("<dict>") != std::string_view::npos) {
      ++depth;
      continue;
    }
    if (line.find("</dict>") != std::string_view::npos) {
      // At depth 1 this closes the GasGauge dictionary itself; stopping here keeps the sections
      // after it out of the result.
      if (depth == 1) break;
      --depth;
      continue;
    }
    if (auto key = InnerElement(line, "<key>", "</key>")) {
      // An empty key also drops the one that was waiting, whereas ParsePlistIORegistry passes over
      // an empty key and goes on waiting.
      pending = key->empty() ? std::nullopt : std::optional<std::string>(*key);
      continue;
    }
    if (!pending) continue;
    std::optional<Value> value;
    if (line.find("<integer>") != std::string_view::npos) {
      // The opening tag alone selects the branch, so "<integer>5" without its closing tag gives no
      // value and leaves the key waiting.
      if (auto t = InnerElement(line, "<integer>", "</integer>"); t && !t->empty()) value = ReadSignedDigits(*t);
    } else if (line.find("<real>") != std::string_view::npos) {
      // ParseFloat64 stops at an exponent, so "1e3" is 1 here but 1000 through ScanReal.
      if (auto r = InnerElement(line, "<real>", "</real>"); r && !r->empty()) value = ParseFloat64(*r);
    } else if (line.find("<string>") == std::string_view::npos) {
      if (line.find("<true/>") != std::string_view::npos) {
        value = true;
      } else if (line.find("<false/>") != std::string_view::npos) {
        value = false;
      }
    } else if (auto s = InnerElement(line, "<string>", "</string>"); s && !s->empty()) {
      value = std::string(*s);
    }
    if (!value) continue;
    result[*pending] = std::move(*value);
    pending.reset();
  }
  return result;
}

}  // namespace probex::mobiledevice

/*
 * Turns the printed text of device tools into lists, maps and single values. The line readers
 * share one splitter that trims each line before passing it on, and the two map readers differ in
 * a single flag. Nothing here reports an error: lines that do not fit are skipped.
 */
#include "internal/mobiledevice/text_output.hpp"

#include "internal/mobiledevice/value_parse.hpp"

namespace probex::mobiledevice {
namespace {

template <class Fn>
void ForEachLine(std::string_view output, Fn&& fn) {
  size_t start = 0;
  // The test is <= so that the piece after the last newline is visited too: "a\n" gives "a", then
  // an empty line. When no newline is left, start becomes size + 1 and the loop ends.
  while (start <= output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    fn(TrimSpace(output.substr(start, end - start)));
    start = end + 1;
  }
}

DomainMap ParseLines(std::string_view output, bool keepEmptyKey) {
  DomainMap map;
  ForEachLine(output, [&](std::string_view line) {
    size_t colon = line.find(':');
    if (line.empty() || colon == std::string_view::npos) return;
    // The line is already trimmed, so "  : x" also counts as beginning with a colon.
    if (colon == 0 && !keepEmptyKey) return;
    // "Time: 10:30" is stored under "Time" with the value "10:30".
    map[std::string(TrimSpace(line.substr(0, colon)))] = std::string(TrimSpace(line.substr(colon + 1)));
  });
  return map;
}

}  // namespace

std::vector<std::string> ParseDeviceList(std::string_view output) {
  std::vector<std::string> udids;
  ForEachLine(TrimSpace(output), [&](std::string_view line) {
    if (!line.empty()) udids.emplace_back(line);
  });
  return udids;
}

DomainMap ParseKeyValueLines(std::string_view output) { return ParseLines(output, false); }

DomainMap ParseDomainLines(std::string_view output) { return ParseLines(output, true); }

std::string ValueFromKeyOutput(std::string_view output) {
  std::string_view text = TrimSpace(output);
  size_t colon = text.find(':');
  if (colon != std::string_view::npos) return std::string(TrimSpace(text.substr(colon + 1)));
  return std::string(text);
}

std::string IDLockFromInfo(const DomainMap& info) {
  // The lock key wins when both keys are present.
  if (auto it = info.find("fm-activation-locked"); it != info.end()) {
    // The tool prints data values in Base64: "WUVT" is "YES", "Tk8=" is "NO".
    if (it->second == "YES" || it->second == "WUVT") return "有锁";
    if (it->second == "NO" || it->second == "Tk8=") return "无锁";
    return it->second;
  }
  if (auto it = info.find("ActivationState"); it != info.end()) return it->second;
  return "";
}

}  // namespace probex::mobiledevice

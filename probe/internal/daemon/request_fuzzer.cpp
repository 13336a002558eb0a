// libFuzzer target: the request-line decoder, and the daemon over the same bytes as its input.
// Every line the daemon reads must get exactly one reply line, with the request's id when the
// line decodes and an empty id when it does not. Built only with clang (scripts/fuzz).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/daemon/daemon.hpp"
#include "internal/daemon/line_io.hpp"
#include "internal/daemon/protocol.hpp"
#include "internal/mobiledevice/simple_manager.hpp"
#include "os/fd.hpp"

namespace {

using probex::daemon::Daemon;
using probex::daemon::DecodeRequest;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "fuzz check failed: %s\n", why.c_str());
  std::abort();
}

int MemFile(std::string_view content) {
  int fd = ::memfd_create("fuzz", MFD_CLOEXEC);
  if (fd < 0) Fail("memfd_create");
  if (!korvane::os::WriteAll(fd, content)) Fail("write");
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string ReadAll(int fd) {
  ::lseek(fd, 0, SEEK_SET);
  std::string out;
  char buf[8192];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string line(text.substr(0, nl));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines = Lines(input);

  // The ids the replies must carry, up to and including the first quit.
  std::map<std::string, int> expected;
  for (const std::string& line : lines) {
    if (line.size() + 1 > probex::daemon::LineReader::kMaxLine) return 0;  // ends the daemon: not this check
    auto req = DecodeRequest(line);
    ++expected[req.ok() ? req.value().ID : ""];
    if (req.ok() && req.value().Cmd == "quit") break;
  }

  int in = MemFile(input);
  int out = MemFile("");
  {
    Daemon::Settings settings;
    settings.inputFd = in;
    settings.outputFd = out;
    settings.manager = std::make_shared<probex::mobiledevice::SimpleManager>();
    settings.skuLookup = [](const std::string&, const std::string&) { return probex::sku::Lookup{}; };
    settings.defaultToken = [] { return std::string(); };
    settings.cache.sweepEvery = std::chrono::milliseconds(0);
    settings.pool.sweepEvery = std::chrono::milliseconds(0);
    Daemon daemon(std::move(settings));
    if (probex::errors::ErrorPtr err = daemon.Start()) Fail("daemon failed: " + err->Text());
  }
  std::string written = ReadAll(out);
  ::close(in);
  ::close(out);

  std::map<std::string, int> got;
  for (const std::string& line : Lines(written)) {
    auto reply = probex::json::Value::parse(line, nullptr, false);
    if (!reply.is_object() || !reply.contains("id") || !reply["id"].is_string() || !reply.contains("success") ||
        !reply["success"].is_boolean() || !reply.contains("data")) {
      Fail("not a reply line: " + line);
    }
    ++got[reply["id"].get<std::string>()];
  }
  if (got != expected) Fail("replies do not match the requests one to one");
  return 0;
}

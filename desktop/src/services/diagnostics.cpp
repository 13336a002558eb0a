/*
 * Sends each diagnostic line either to the installed sink or straight to a file descriptor, and
 * renders durations as short text. Diag and DiagOut differ just in the stream they hand to
 * WriteLine, which looks up the sink under the mutex that SetDiagnosticSink also takes.
 */
#include "services/diagnostics.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include "os/fd.hpp"

namespace korvane::services {
namespace {

std::mutex& SinkMutex() {
  // Allocated and never deleted, so lines can still be written while static objects are being
  // destroyed.
  static auto* mu = new std::mutex;
  return *mu;
}

std::function<void(DiagStream, std::string_view)>& Sink() {
  static auto* sink = new std::function<void(DiagStream, std::string_view)>;
  return *sink;
}

void WriteLine(DiagStream stream, std::string_view line) {
  {
    std::lock_guard lock(SinkMutex());
    if (Sink()) {
      // Runs with the mutex held, so a sink must not call Diag, DiagOut or SetDiagnosticSink: the
      // mutex is not recursive.
      Sink()(stream, line);
      return;
    }
  }
  // Text and line feed are joined first so that they go out in a single WriteAll call.
  std::string text(line);
  text.push_back('\n');
  const int fd = stream == DiagStream::Out ? STDOUT_FILENO : STDERR_FILENO;
  (void)os::WriteAll(fd, text);
}

}  // namespace

void Diag(std::string_view line) { WriteLine(DiagStream::Err, line); }
void DiagOut(std::string_view line) { WriteLine(DiagStream::Out, line); }

void SetDiagnosticSink(std::function<void(DiagStream, std::string_view)> sink) {
  std::lock_guard lock(SinkMutex());
  Sink() = std::move(sink);
}

std::string FormatElapsed(std::chrono::nanoseconds elapsed) {
  long long n = elapsed.count();
  if (n < 0) n = 0;
  struct Unit {
    long long size;
    int digits;
    const char* name;
  };
  static constexpr Unit kUnits[] = {{1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "µs"}};
  for (const Unit& u : kUnits) {
    if (n < u.size) continue;
    std::string out = std::to_string(n / u.size);
    std::string frac = std::to_string(n % u.size);
    // Restores the leading zeros that to_string drops: 1050000 ns leaves 50000, padded to 050000
    // and trimmed to 05, giving 1.05ms.
    frac.insert(0, static_cast<size_t>(u.digits) - frac.size(), '0');
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    if (!frac.empty()) out += "." + frac;
    return out + u.name;
  }
  return std::to_string(n) + "ns";
}

}  // namespace korvane::services

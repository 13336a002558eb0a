// A DaemonClient ping behind one long output line: the daemon (a small script standing in for the
// probe tool) writes a line of the given size just ahead of each ping reply. Prints the median and
// the worst ping time, and the client's CPU time, over the rounds.
//
//   daemon_client_long_line_bench [rounds] [line_mb]     (defaults: 5 rounds, 20 MB)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/daemon_client.hpp"
#include "services/diagnostics.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// User plus system time of this process over its threads, so work done on any client thread
// counts, while the daemon, a separate process, does not. For example 1 s and 200000 us of user
// time plus 300000 us of system time give 1.5.
double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const long lineMb = argc > 2 ? std::atol(argv[2]) : 20;
  korvane::services::SetDiagnosticSink([](korvane::services::DiagStream, std::string_view) {});

  // The process id keeps two runs at the same time from overwriting each other's script.
  std::filesystem::path script = std::filesystem::temp_directory_path() /
                                 ("long-line-daemon-" + std::to_string(::getpid()) + ".py");
  // The long line is built once, before the request loop, so a request costs the daemon only the
  // writing. The reply echoes the request's id and follows the long line on the same pipe, so the
  // client has to get through that line first. The temporary stream closes at the end of this
  // statement, which leaves the file complete before it is started.
  std::ofstream(script) << "#!/usr/bin/env python3\n"
                           "import json, sys\n"
                           "long = b'x' * ("
                        << lineMb
                        << " * 1000 * 1000) + b'\\n'\n"
                           "for line in sys.stdin:\n"
                           "    req = json.loads(line)\n"
                           "    sys.stdout.buffer.write(long)\n"
                           "    reply = {'id': req['id'], 'success': True,\n"
                           "             'data': {'status': 'ok', 'version': '1.0.0', 'timestamp': 0}}\n"
                           "    sys.stdout.buffer.write(json.dumps(reply).encode() + b'\\n')\n"
                           "    sys.stdout.flush()\n";
  // The script is started by its path, so it needs the execute bit.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);

  korvane::services::DaemonTimings timings;
  timings.startPause = std::chrono::milliseconds(200);
  timings.ping = std::chrono::milliseconds(60000);
  auto client = korvane::services::DaemonClient::New({script.string(), std::nullopt, false}, timings);
  if (!client.ok()) {
    std::fprintf(stderr, "cannot start: %s\n", client.error().Display().c_str());
    return 1;
  }
  std::vector<double> ms;
  int answered = 0;
  // Taken after the client has started, so start-up CPU is left out of the per-ping figure.
  const double cpu0 = CpuSeconds();
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    auto ok = client.value()->Ping();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // A failed ping still adds its time to the list; only the answered count tells it apart.
    answered += ok.ok() && ok.value() ? 1 : 0;
  }
  const double cpu = CpuSeconds() - cpu0;
  std::sort(ms.begin(), ms.end());
  // With 5 rounds the median is index 2, the third smallest; with 4 it is also index 2, the upper
  // of the middle two.
  std::printf("ping behind a %ld MB line: %d/%d answered, median %.1f ms, max %.1f ms, client CPU %.2f s per ping\n",
              lineMb, answered, rounds, ms[ms.size() / 2], ms.back(), cpu / rounds);
  // The client goes before the script it was started from is deleted.
  client.value().reset();
  std::filesystem::remove(script);
  return 0;
}

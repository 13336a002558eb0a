// Round trips through DaemonClient: ping and a cached list, each with 20 event lines written by the
// daemon just ahead of the reply (scripted fake probe tool), and the same against the real probe
// tool in daemon and watch mode with one fake phone. Prints p50/p99 per case.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fake_devices.hpp"
#include "services/daemon_client.hpp"
#include "services/diagnostics.hpp"

namespace {

using korvane::services::DaemonClient;
using Clock = std::chrono::steady_clock;

struct Figures {
  double p50, p99, max;
};

Figures Measure(int n, const std::function<void()>& op, const std::function<void()>& between) {
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    auto start = Clock::now();
    op();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    between();
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * (ms.size() - 1) + 0.5))]; };
  return {at(0.50), at(0.99), ms.back()};
}

std::unique_ptr<DaemonClient> Start(const std::string& path) {
  auto c = DaemonClient::New(
      {path, std::string("bench-token"), true},
      {std::chrono::milliseconds(300), std::chrono::seconds(3), std::chrono::seconds(15), std::chrono::seconds(30)});
  if (!c) {
    std::fprintf(stderr, "cannot start %s: %s\n", path.c_str(), c.error().Display().c_str());
    std::exit(1);
  }
  return std::move(c).value();
}

void Row(const char* name, int n, Figures f) {
  std::printf("| %s | %d | %.3f | %.3f | %.3f |\n", name, n, f.p50, f.p99, f.max);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 500;
  // The client's progress lines would dominate the figures on a terminal.
  korvane::services::SetDiagnosticSink([](korvane::services::DiagStream, std::string_view) {});

  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("korvane-daemon-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string device =
      R"({"udid":"u1","deviceName":"n","productType":"iPhone9,1","modelName":"iPhone 7","serialNumber":"s",)"
      R"("imei":"1","modelNumber":"MN","ecid":"1","productVersion":"13.3.1","buildVersion":"17D50",)"
      R"("activationState":"Activated","passcodeEnabled":false,"isJailbroken":false,"idLock":"无锁",)"
      R"("saleArea":"CH","lastSeen":"2026-01-01T00:00:00Z"})";
  std::ofstream(dir / "script") << "ping: events 20 ;; reply {\"status\":\"ok\"}\n"
                                << "list: events 20 ;; reply {\"cached\":true,\"count\":1,\"timestamp\":\"t\","
                                   "\"devices\":["
                                << device << "]}\n";
  ::setenv("FAKE_PROBEX_SCRIPT", (dir / "script").c_str(), 1);
  ::unsetenv("FAKE_PROBEX_LOG");

  std::printf("| case | requests | p50 ms | p99 ms | max ms |\n|---|---:|---:|---:|---:|\n");
  {
    auto client = Start(FAKE_PROBEX);
    auto drain = [&] {
      while (client->TryRecvEvent().value()) {
      }
    };
    Row("ping, 20 event lines ahead (scripted daemon)", n,
        Measure(
            n, [&] { client->Ping(); }, drain));
    Row("cached list, 20 event lines ahead (scripted daemon)", n,
        Measure(
            n, [&] { client->ListDevices(false); }, drain));
  }
  {
    fake_idevice::FakeDevices devices;
    devices.Attach("BENCH-0001");
    ::setenv("HOME", dir.c_str(), 1);
    devices.Activate();
    auto client = Start(PROBEX_BINARY);
    client->ListDevices(true);  // fills the daemon's cache
    auto none = [] {};
    Row("ping (real probex --daemon --watch)", n,
        Measure(
            n, [&] { client->Ping(); }, none));
    // The cache lives 10 s, refreshed by every watch poll: every list here is answered from it.
    Row("cached list, 1 phone (real probex --daemon --watch)", n,
        Measure(
            n, [&] { client->ListDevices(false); }, none));
  }
  fs::remove_all(dir);
  return 0;
}

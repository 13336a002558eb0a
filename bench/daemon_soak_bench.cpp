// Memory of a long watch run: probex --daemon --watch over the fake device tools while phones are
// attached and detached and requests keep coming. Prints the daemon's resident memory (VmRSS)
// after the warm-up and then every minute.
//
//   daemon_soak_bench [seconds] [phones]     (defaults: 600 s, 4 phones)

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "fake_devices.hpp"
#include "probex_child.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Udid(int i) { return "soak-phone-" + std::to_string(i); }

}  // namespace

int main(int argc, char** argv) {
  const auto duration = std::chrono::seconds(argc > 1 ? std::atoi(argv[1]) : 600);
  const int phones = argc > 2 ? std::atoi(argv[2]) : 4;

  fake_idevice::FakeDevices world;
  world.Activate();
  for (int i = 0; i < phones; ++i) world.Attach(Udid(i));
  ::unsetenv("FAKE_IDEVICE_LOG");  // ten minutes of tool runs would only fill a log

  probex_child::Child daemon({.argv = {PROBEX_BINARY, "--daemon", "--watch"},
                              .env = {{"HOME", world.Root()}, {"PROBEX_TOKEN", std::nullopt}},
                              .stderrPath = world.Root() + "/stderr.txt"});
  std::atomic<long> replies{0}, attached{0}, detached{0}, bad{0};
  std::thread reader([&] {
    while (auto line = daemon.ReadLine(3600s)) {
      auto v = nlohmann::json::parse(*line, nullptr, false);
      if (!v.is_object()) {
        ++bad;
      } else if (v.contains("event")) {
        ++(v["event"] == "device_attached" ? attached : detached);
      } else {
        ++replies;
      }
    }
  });

  auto sample = [&](const char* label, Clock::time_point start) {
    long secs = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
    std::printf("%-6s t=%4lds  rss=%6ld KiB  replies=%ld attached=%ld detached=%ld\n", label, secs, daemon.RssKiB(),
                replies.load(), attached.load(), detached.load());
    std::fflush(stdout);
  };

  const auto start = Clock::now();
  // Warm-up: the first polls, connections and the SKU-less readings settle.
  std::this_thread::sleep_for(15s);
  sample("start", start);
  long startRss = daemon.RssKiB(), maxRss = startRss;
  int step = 0, toggled = 0;
  auto nextSample = Clock::now() + 60s;
  std::vector<bool> present(phones, true);
  while (Clock::now() - start < duration) {
    // Four requests a second; every two seconds one phone is unplugged or plugged back.
    std::string id = std::to_string(step);
    switch (step % 4) {
      case 0: daemon.Send(R"({"id":")" + id + R"(","cmd":"ping"})"); break;
      case 1: daemon.Send(R"({"id":")" + id + R"(","cmd":"list"})"); break;
      case 2: daemon.Send(R"({"id":")" + id + R"(","cmd":"battery","udid":")" + Udid(step % phones) + "\"}"); break;
      case 3: daemon.Send(R"({"id":")" + id + R"(","cmd":"list","params":{"refresh":true}})"); break;
    }
    if (step % 8 == 7) {
      int i = toggled++ % phones;
      if (present[i]) {
        world.Detach(Udid(i));
      } else {
        world.Attach(Udid(i));
      }
      present[i] = !present[i];
    }
    ++step;
    std::this_thread::sleep_for(250ms);
    maxRss = std::max(maxRss, daemon.RssKiB());
    if (Clock::now() >= nextSample) {
      sample("", start);
      nextSample += 60s;
    }
  }
  sample("end", start);
  long endRss = daemon.RssKiB();
  daemon.CloseInput();
  int status = daemon.Wait(60s);
  reader.join();
  std::printf("requests=%d replies=%ld bad_lines=%ld exit=%d  rss start=%ld KiB end=%ld KiB max=%ld KiB\n", step,
              replies.load(), bad.load(), status, startRss, endRss, maxRss);
  return (status == 0 && bad == 0 && replies == step) ? 0 : 1;
}

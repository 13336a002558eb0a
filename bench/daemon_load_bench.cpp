// Load on the daemon's line protocol: probex --daemon --watch over the fake device tools with two
// phones attached (so `list` is answered from the cache the polls keep fresh).
//
//   daemon_load_bench [rounds] [requests] [pings]     (defaults: 3 rounds, 10000 requests, 2000 pings)
//
// Each round: (1) the requests, half `ping` and half `list`, written as fast as the pipe takes
// them while a second thread reads the replies: every reply must arrive exactly once, as one
// whole JSON line; (2) sequential pings, each sent after the previous reply: the round trip.

#include <algorithm>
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

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "daemon_load_bench: %s\n", why.c_str());
  std::exit(1);
}

/// The next reply line (event lines skipped), parsed.
nlohmann::json NextReply(probex_child::Child& d) {
  for (;;) {
    auto line = d.ReadLine(30s);
    if (!line) Die("no reply within 30 s");
    auto v = nlohmann::json::parse(*line, nullptr, false);
    if (!v.is_object()) Die("not one JSON object: " + line->substr(0, 200));
    if (!v.contains("event")) return v;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const int requests = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int pings = argc > 3 ? std::atoi(argv[3]) : 2000;

  fake_idevice::FakeDevices world;
  world.Activate();
  world.Attach("load-phone-1");
  world.Attach("load-phone-2", "iphonexs-dualimei");
  ::unsetenv("FAKE_IDEVICE_LOG");

  probex_child::Child d({.argv = {PROBEX_BINARY, "--daemon", "--watch"},
                         .env = {{"HOME", world.Root()}, {"PROBEX_TOKEN", std::nullopt}},
                         .stderrPath = world.Root() + "/stderr.txt"});
  d.Send(R"({"id":"warm","cmd":"list"})");
  if (NextReply(d)["id"] != "warm") Die("warm-up list not answered");

  std::vector<double> rates, p50s, p99s, maxes;
  for (int round = 0; round < rounds; ++round) {
    std::string batch;
    for (int i = 0; i < requests; ++i) {
      batch += i % 2 ? R"({"id":")" + std::to_string(i) + R"(","cmd":"list"})" + "\n"
                     : R"({"id":")" + std::to_string(i) + R"(","cmd":"ping"})" + "\n";
    }
    std::vector<int> seen(requests, 0);
    int cached = 0;
    auto start = Clock::now();
    std::thread writer([&] {
      if (!d.Write(batch)) Die("write failed");
    });
    for (int got = 0; got < requests; ++got) {
      nlohmann::json r = NextReply(d);
      int id = std::stoi(r["id"].get<std::string>());
      if (id < 0 || id >= requests || seen[id]++) Die("unknown or repeated reply id " + std::to_string(id));
      if (r["success"] != true) Die("failed reply: " + r.dump());
      if (id % 2 && r["data"]["cached"] == true) ++cached;
    }
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    rates.push_back(requests / secs);

    std::vector<double> rtt;
    for (int i = 0; i < pings; ++i) {
      auto t0 = Clock::now();
      d.Send(R"({"id":"p","cmd":"ping"})");
      if (NextReply(d)["id"] != "p") Die("ping not answered");
      rtt.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    p50s.push_back(Percentile(rtt, 0.5));
    p99s.push_back(Percentile(rtt, 0.99));
    maxes.push_back(*std::max_element(rtt.begin(), rtt.end()));
    std::printf(
        "round %d: %d requests in %.3f s = %.0f req/s (%d of %d lists cached, none lost); "
        "ping rtt p50 %.1f us p99 %.1f us max %.1f us\n",
        round + 1, requests, secs, requests / secs, cached, requests / 2, p50s.back(), p99s.back(), maxes.back());
    std::fflush(stdout);
  }
  d.CloseInput();
  int status = d.Wait(30s);
  std::printf("median of %d rounds: %.0f req/s; ping rtt p50 %.1f us, p99 %.1f us; exit %d\n", rounds, Median(rates),
              Median(p50s), Median(p99s), status);
  return status == 0 ? 0 : 1;
}

// Device-reading timings over the fake device tools, each run made to take a realistic time.
//
//   scan_bench [rounds] [delay_ms]     (defaults: 7 rounds, 300 ms per tool run)
//
// Every round measures each case once, side by side, so a noisy machine slows all of them
// alike; the medians and their ratios are printed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fake_devices.hpp"
#include "internal/info/battery/provider.hpp"
#include "internal/mobiledevice/real_manager.hpp"
#include "internal/service/scanner.hpp"

namespace {

using probex::service::Context;
using probex::service::Scanner;
using Clock = std::chrono::steady_clock;

constexpr int kPhones = 8;

// The same index gives the same id, so attaching, detaching and writing a phone's files all reach
// the same phone.
std::string Udid(int i) { return "bench-phone-" + std::to_string(i); }

// Takes a copy because it sorts, which leaves the caller's samples in round order. Seven samples
// give v[3]; four give the mean of v[1] and v[2].
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One measured operation. Each round appends one entry to both ms and runs, so the same index in
// the two belongs to the same round.
struct Case {
  std::string name;
  std::function<void()> setUp;  // untimed
  std::function<void()> run;    // timed
  std::string runPrefix;        // counted in the tool log, per timed run
  std::vector<double> ms;
  std::vector<int> runs;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  // Kept as text because it goes unchanged into the environment and into the printed heading.
  const char* delay = argc > 2 ? argv[2] : "300";
  ::setenv("FAKE_IDEVICE_DELAY_MS", delay, 1);

  fake_idevice::FakeDevices world;
  world.Activate();
  auto manager = std::make_shared<probex::mobiledevice::RealManager>();
  Scanner scanner({.manager = manager});

  // Detaches all eight phones first, so exactly n are attached whatever the case before left
  // behind.
  auto attach = [&](int n) {
    for (int i = 0; i < kPhones; ++i) world.Detach(Udid(i));
    for (int i = 0; i < n; ++i) world.Attach(Udid(i));
  };
  // Checks the number of devices as well as success, so a scan that missed a phone ends the run
  // instead of passing for a fast one.
  auto scan = [&](size_t expected) {
    auto result = scanner.ScanDevices(Context::Background());
    if (!result.ok() || result.value().size() != expected) {
      std::fprintf(stderr, "scan failed or incomplete\n");
      std::exit(1);
    }
  };
  // An untrusted phone read field by field without a reading scope, as every getter would run
  // the identity tool again after a failure.
  auto readFieldByField = [&](const std::string& udid) {
    // One connection serves all the getters below, and its cost is part of the timed run.
    auto device = manager->Connect(udid).value();
    (void)device->GetDeviceName();
    (void)device->GetProductType();
    (void)device->GetProductVersion();
    (void)device->GetSerialNumber();
    (void)device->GetBuildVersion();
    (void)device->GetActivationState();
    (void)device->IsPasscodeEnabled();
    (void)device->GetIMEI();
    (void)device->GetIMEI2();
    (void)device->GetMEID();
    (void)device->GetModelNumber();
    (void)device->GetECID();
    (void)device->GetIDLock();
    (void)device->GetSaleArea();
    device->Disconnect();
  };
  // Holds the cycle count and both capacities, for the case where the battery reading finds them
  // all in IORegistry.
  const std::string fullIORegistry =
      "<plist version=\"1.0\">\n<dict>\n\t<key>IORegistry</key>\n\t<dict>\n"
      "\t\t<key>CycleCount</key>\n\t\t<integer>312</integer>\n"
      "\t\t<key>DesignCapacity</key>\n\t\t<integer>1960</integer>\n"
      "\t\t<key>NominalChargeCapacity</key>\n\t\t<integer>1725</integer>\n\t</dict>\n</dict>\n</plist>\n";
  // Connects anew on every call, so the time covers the connection as well as the reading.
  auto battery = [&] {
    probex::info::battery::Provider provider(manager->Connect(Udid(0)).value());
    if (!provider.GetBatteryInfo().ok()) std::exit(1);
  };

  // The order matters: the ratios at the end pick cases 0 to 3 by index, so a new case belongs
  // after those. The lambdas hold references to the locals above, which live until main returns.
  std::vector<Case> cases = {
      {"scan, 1 phone", [&] { attach(1); }, [&] { scan(1); }, "ideviceinfo -u", {}, {}},
      {"scan, 8 phones", [&] { attach(kPhones); }, [&] { scan(kPhones); }, "ideviceinfo -u", {}, {}},
      {"untrusted, one reading (GetDeviceByUDID)",
       [&] { attach(1), world.Write(Udid(0), "untrusted"); },
       [&] {
         if (!scanner.GetDeviceByUDID(Context::Background(), Udid(0)).ok()) std::exit(1);
       },
       "ideviceinfo -u",
       {},
       {}},
      {"untrusted, field by field (no reading scope)",
       [&] { attach(1), world.Write(Udid(0), "untrusted"); },
       [&] { readFieldByField(Udid(0)); },
       "ideviceinfo -u",
       {},
       {}},
      {"battery, IORegistry empty (GasGauge needed)", [&] { attach(1); }, battery, "", {}, {}},
      {"battery, IORegistry complete",
       [&] { attach(1), world.Write(Udid(0), "ioregentry-AppleSmartBattery.plist", fullIORegistry); },
       battery,
       "",
       {},
       {}},
  };

  // Rounds are the outer loop, so a slow spell of the machine spreads over the cases instead of
  // falling on one.
  for (int r = 0; r < rounds; ++r) {
    for (Case& c : cases) {
      c.setUp();
      // Read after setUp, so tool runs made by the preparation are not counted.
      size_t before = world.Runs().size();
      auto start = Clock::now();
      c.run();
      c.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      // The log is fetched once the time has been taken, so reading it adds nothing to the figure.
      std::vector<std::string> runs = world.Runs();
      int n = 0;
      // rfind from position 0 can match only at the start, which makes it a prefix test; an empty
      // prefix matches every entry. With 12 entries before and 15 after, entries 12 to 14 are
      // looked at.
      for (size_t i = before; i < runs.size(); ++i) n += runs[i].rfind(c.runPrefix, 0) == 0 ? 1 : 0;
      c.runs.push_back(n);
    }
  }

  std::printf("tool run delay %s ms, %d rounds; runs = tool runs per timed operation\n", delay, rounds);
  std::printf("%-48s %10s %8s  %s\n", "case", "median ms", "runs", "run prefix");
  for (const Case& c : cases) {
    // The time is the median over the rounds, but the run count is that of the first round alone.
    std::printf("%-48s %10.1f %8d  %s\n", c.name.c_str(), Median(c.ms), c.runs.front(),
                c.runPrefix.empty() ? "(all tools)" : c.runPrefix.c_str());
  }
  // Phones read one after another would push this towards 8, phones read side by side towards 1.
  std::printf("ratio scan(8)/scan(1): %.2f\n", Median(cases[1].ms) / Median(cases[0].ms));
  std::printf("ratio untrusted field by field / untrusted one reading: %.2f\n",
              Median(cases[3].ms) / Median(cases[2].ms));
  return 0;
}

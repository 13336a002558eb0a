// korvane-stock-assistant: configuration from the environment, the probe tool's API host,
// then the window with the page and its commands.
#include <pthread.h>

#include <cstring>
#include <future>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/command_table.hpp"
#include "environment/startup.hpp"
#include "os/hardening.hpp"
#include "os/process_groups.hpp"
#include "services/api_client.hpp"
#include "services/device_service.hpp"
#include "services/probex_locator.hpp"
#include "services/probex_settings.hpp"
#include "shell/app_context.hpp"
#include "shell/dispatcher.hpp"
#include "shell/shell.hpp"
#include "shell/single_instance.hpp"

namespace {

using korvane::Result;
using korvane::shell::AppContext;

// The context is built on a thread of its own with a large stack, as the embedded table and
// the capability are big values.
constexpr size_t kContextThreadStack = size_t{8} << 20;

std::optional<Result<AppContext>> BuildContextOnThread() {
  std::optional<Result<AppContext>> result;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* out) -> void* {
        static_cast<std::optional<Result<AppContext>>*>(out)->emplace(korvane::shell::BuildAppContext());
        return nullptr;
      },
      &result);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::cerr << "failed to spawn a thread with an 8 MiB stack: " << std::strerror(rc) << "\n";
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  return result;
}

// Sets the probe tool's API host on a thread of its own, so the window does not wait for the
// tool. The host and the tool's path are read here, on the main thread, while nothing else
// touches the environment; `done` is set once the run has ended and its warning is printed.
std::thread StartProbexHostStep(std::promise<void> done) {
  std::string host = korvane::services::AutoProbexApiHost();
  std::string probexPath = korvane::services::GetProbexPath();
  return std::thread([host = std::move(host), probexPath = std::move(probexPath), done = std::move(done)]() mutable {
    if (korvane::Status st = korvane::services::SetProbexApiHost(host, probexPath); !st.ok()) {
      std::ostringstream warning;  // both lines in one write, never split by other output
      korvane::services::WarnProbexHostFailed(st.error(), warning);
      std::cerr << warning.str() << std::flush;
    }
    done.set_value();
  });
}

}  // namespace

int main(int argc, char** argv) {
  korvane::shell::ShellOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--dev") options.devMode = true;
    if (arg == "--automation") options.automation = true;
  }
  // Process-wide set-up, before any thread starts.
  korvane::os::IgnoreSigpipe();
  // The login token lives in this process's memory.
  korvane::os::DisableCoreDumps();
  // libcurl's global set-up is not thread-safe: here, before any thread.
  if (korvane::Status http = korvane::api_client::InitHttp(); !http.ok()) {
    std::cerr << "error while setting up HTTP: " << http.error().Display() << "\n";
    return 101;
  }

  korvane::LoadEnvironment(korvane::EnvSearch::System(), std::cout, std::cerr);
  // After the environment files, which may hold the acceleration setting.
  korvane::shell::PrepareEngine();

  // One copy per user: a second start brings the running copy's window to the front and ends
  // here, before it touches the saved login, the probe tool or the server.
  using Outcome = korvane::shell::InstanceClaim::Outcome;
  const std::string programName(korvane::shell::AppIdentity{}.programName);
  korvane::shell::InstanceClaim instance = korvane::shell::ClaimInstance(
      korvane::shell::DataFolder(korvane::shell::AppIdentity{}.identifier));
  switch (instance.outcome) {
    case Outcome::HandedOver:
      std::cerr << programName << " is already running: its window was brought to the front\n";
      return 0;
    case Outcome::Unanswered:
      std::cerr << programName << " is already running, but " << instance.error << "\n";
      return 1;
    case Outcome::Unusable:
      std::cerr << "warning: a second copy of " << programName << " cannot be told apart: " << instance.error << "\n";
      break;
    case Outcome::First: options.laterStarts = instance.requests.get(); break;
  }

  // Never destroyed: its daemon goes with the process, never under a command thread still running.
  // Held through a static pointer, so it stays reachable (no leak) to the end.
  static const auto* const kept = new std::shared_ptr(std::make_shared<korvane::services::DeviceService>());
  const std::shared_ptr<korvane::services::DeviceService>& devices = *kept;
  std::promise<void> hostSet;
  const std::vector<korvane::CommandEntry> commands = korvane::commands::CommandTable(
      devices, [hostDone = hostSet.get_future().share()] { hostDone.wait(); });
  const korvane::Dispatcher dispatcher(commands);
  std::thread hostStep = StartProbexHostStep(std::move(hostSet));

  std::optional<Result<AppContext>> context = BuildContextOnThread();
  if (!context || !context->ok()) {
    std::cerr << "error while building the application context"
              << (context ? ": " + context->error().Display() : std::string()) << "\n";
    hostStep.join();
    return 101;
  }

  korvane::Status run = korvane::shell::RunShell(
      context->value(), options, [&dispatcher](korvane::CommandCall call, korvane::shell::AnswerFn answer) {
        return dispatcher.Dispatch(std::move(call), std::move(answer));
      });
  // The event watch would otherwise start a new daemon for the one ended below, while the exit
  // tears down what it uses.
  devices->Close();
  // Once the window has been open and is closed, probe runs still under way have no one to answer
  // any more, start-up's own among them: a hung tool does not hold the exit up for its time limit.
  // A window that never opened leaves start-up's run its time, so the tool's host is still set.
  if (run.ok()) korvane::os::KillRunningGroups();
  hostStep.join();
  korvane::os::KillRunningGroups();
  if (!run.ok()) {
    std::cerr << "error while running the application: " << run.error().Display() << "\n";
    return 101;
  }
  return 0;
}

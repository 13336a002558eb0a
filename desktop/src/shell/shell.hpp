#pragma once

#include "error/app_error.hpp"
#include "shell/app_context.hpp"
#include "shell/ipc_router.hpp"

namespace korvane::shell {

struct ShellOptions {
  /// Load the page from the development server instead of the embedded files.
  bool devMode = false;
  /// Let a WebDriver session drive the window (tests only).
  bool automation = false;
  /// A listening socket on which later starts of the program ask for the window
  /// (AnswerLaterStarts); -1 for none.
  int laterStarts = -1;
};

/// The program's per-user data folder, private to the user, where the engine keeps the page's
/// storage: named by the bundle identifier under the user's data folder.
std::string DataFolder(std::string_view identifier);

/// Process-wide settings of the web engine, from the environment and the machine's GL. Call
/// before any thread starts.
void PrepareEngine();

/// Opens the window and runs the event loop on the calling (main) thread until the window
/// closes. The opener and `commands` are the only handlers installed.
Status RunShell(const AppContext& context, const ShellOptions& options, CommandSink commands);

/// Runs a task on the main thread. Safe from any thread; the one way back from workers.
void PostToMain(std::function<void()> task);

}  // namespace korvane::shell

#pragma once

#include <span>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "shell/app_identity.hpp"
#include "shell/capability.hpp"
#include "shell/embedded_assets.hpp"

namespace korvane::shell {

/// The one window opened at start.
struct WindowConfig {
  std::string label = "main";
  std::string page = "index.html";
  std::string title;
  int width = 1400;
  int height = 900;
  /// Below this the page scrolls; a smaller screen still gets a window that fits it.
  int minWidth = 1024;
  int minHeight = 640;
  bool centered = true;
};

/// One size of the window icon: `size` x `size` pixels of 8-bit RGBA, rows from the top.
struct IconImage {
  int size;
  std::string_view rgba;
};

/// The fixed description of the program that the shell runs: identity, window, page files,
/// icon and the main window's capability. Built once per run; never changes.
struct AppContext {
  AppIdentity identity;
  WindowConfig window;
  std::string devUrl;
  const AssetTable* assets = nullptr;
  const Capability* capability = nullptr;
  /// The program's icon in the sizes a window icon is shown at, smallest first.
  std::span<const IconImage> windowIcons;
};

/// Builds the context from the built-in values; fails only when one of them is malformed.
Result<AppContext> BuildAppContext();

}  // namespace korvane::shell

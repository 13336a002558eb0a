#pragma once

#include <string_view>

#include "korvane/build_settings.hpp"

namespace korvane::shell {

/// Who the program is: shown as the window title and answered to the page's identity queries.
struct AppIdentity {
  std::string_view name = "Korvane入库助手";
  std::string_view version = build::kVersion;
  std::string_view identifier = "com.korvane.stock-assistant";
  std::string_view programName = "korvane-stock-assistant";
  std::string_view description = "Korvane入库助手";
  std::string_view authors = "you";
};

/// The custom scheme that serves the embedded page, and the origin of its pages.
inline constexpr std::string_view kAppScheme = "korvane";
inline constexpr std::string_view kAppOrigin = "korvane://localhost";
/// The page's development server, loaded in development mode.
inline constexpr std::string_view kDevServerOrigin = "http://localhost:1420";

}  // namespace korvane::shell

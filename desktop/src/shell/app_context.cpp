/*
 * Fills one AppContext from built-in values, then checks the development address and the window's
 * label and size, so a caller gets either a complete context or a Config error.
 */
#include "shell/app_context.hpp"

#include "shell/origin.hpp"

namespace korvane::shell {
namespace blobs {
extern const std::span<const IconImage> kWindowIcons;
}  // namespace blobs

Result<AppContext> BuildAppContext() {
  AppContext ctx;
  ctx.window.title = std::string(ctx.identity.name);
  ctx.devUrl = std::string(kDevServerOrigin) + "/";
  // Borrowed pointers: the context owns neither object.
  ctx.assets = &AssetTable::Embedded();
  ctx.capability = &Capability::MainWindow();
  ctx.windowIcons = blobs::kWindowIcons;
  if (OriginOf(ctx.devUrl).empty()) return AppError::Config("invalid development address " + ctx.devUrl);
  if (ctx.window.label.empty() || ctx.window.width <= 0 || ctx.window.height <= 0) {
    return AppError::Config("invalid window settings");
  }
  return ctx;
}

}  // namespace korvane::shell

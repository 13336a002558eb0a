/*
 * Decides which framework operations the main window's page may call and which targets the opener
 * may open. A call's name is first classified by its "plugin:" prefix; a framework name is then
 * looked up in the fixed grant list, and a refusal is worded by AclDeniedText. The opener's target
 * rule is separate from the list: being granted "plugin:opener|open" says nothing about the
 * target, so both checks are needed. Nothing here changes after the list is wrapped.
 */
#include "shell/capability.hpp"

#include <algorithm>

namespace korvane::shell {
namespace {

// The framework's default grant for its core modules, plus changing windows and the opener's
// open. Kept as data so the check and its tests read the same list.
constexpr std::string_view kMainWindowGrant[] = {
    // application (7)
    "plugin:app|version",
    "plugin:app|name",
    "plugin:app|framework_version",
    "plugin:app|identifier",
    "plugin:app|bundle_type",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    // events (4)
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:event|emit",
    "plugin:event|emit_to",
    // images (5)
    "plugin:image|new",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|rgba",
    "plugin:image|size",
    // menus (22)
    "plugin:menu|new",
    "plugin:menu|create_default",
    "plugin:menu|append",
    "plugin:menu|prepend",
    "plugin:menu|insert",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|items",
    "plugin:menu|get",
    "plugin:menu|popup",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|text",
    "plugin:menu|set_text",
    "plugin:menu|is_enabled",
    "plugin:menu|set_enabled",
    "plugin:menu|set_accelerator",
    "plugin:menu|is_checked",
    "plugin:menu|set_checked",
    "plugin:menu|set_icon",
    // paths (8)
    "plugin:path|resolve_directory",
    "plugin:path|resolve",
    "plugin:path|normalize",
    "plugin:path|join",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|basename",
    "plugin:path|is_absolute",
    // resources (1)
    "plugin:resources|close",
    // tray icons (11)
    "plugin:tray|new",
    "plugin:tray|get_by_id",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_menu",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_title",
    "plugin:tray|set_visible",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_show_menu_on_left_click",
    // web views (4)
    "plugin:webview|get_all_webviews",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:webview|internal_toggle_devtools",
    // windows, reading (26)
    "plugin:window|get_all_windows",
    "plugin:window|scale_factor",
    "plugin:window|inner_position",
    "plugin:window|outer_position",
    "plugin:window|inner_size",
    "plugin:window|outer_size",
    "plugin:window|is_fullscreen",
    "plugin:window|is_minimized",
    "plugin:window|is_maximized",
    "plugin:window|is_focused",
    "plugin:window|is_decorated",
    "plugin:window|is_resizable",
    "plugin:window|is_maximizable",
    "plugin:window|is_minimizable",
    "plugin:window|is_closable",
    "plugin:window|is_visible",
    "plugin:window|is_enabled",
    "plugin:window|is_always_on_top",
    "plugin:window|title",
    "plugin:window|current_monitor",
    "plugin:window|primary_monitor",
    "plugin:window|available_monitors",
    "plugin:window|monitor_from_point",
    "plugin:window|cursor_position",
    "plugin:window|theme",
    "plugin:window|internal_toggle_maximize",
    // windows, changing (18)
    "plugin:window|center",
    "plugin:window|close",
    "plugin:window|hide",
    "plugin:window|show",
    "plugin:window|maximize",
    "plugin:window|minimize",
    "plugin:window|unmaximize",
    "plugin:window|set_always_on_top",
    "plugin:window|set_focus",
    "plugin:window|set_fullscreen",
    "plugin:window|set_ignore_cursor_events",
    "plugin:window|set_max_size",
    "plugin:window|set_min_size",
    "plugin:window|set_position",
    "plugin:window|set_size",
    "plugin:window|set_skip_taskbar",
    "plugin:window|set_title",
    "plugin:window|start_dragging",
    // opener (1)
    "plugin:opener|open",
};

}  // namespace

// The object is built on the first call, and C++ makes that initialization thread-safe. It keeps
// just a span over the list, which works because the array has static storage; a Capability built
// over a local array would dangle once that array is gone.
const Capability& Capability::MainWindow() {
  static const Capability capability(kMainWindowGrant);
  return capability;
}

// Compares whole names, byte for byte, with no wildcards: "plugin:window|show" is granted, while
// "plugin:window|destroy" is not in the list and gives false. The program's own commands give
// false too, so ask IsFrameworkOperation before treating false as a refusal.
bool Capability::Allows(std::string_view operation) const {
  return std::find(granted_.begin(), granted_.end(), operation) != granted_.end();
}

// Looks at the prefix alone, so an unknown name such as "plugin:foo|bar" still counts as a
// framework operation and is then refused by Allows.
bool IsFrameworkOperation(std::string_view name) { return name.starts_with("plugin:"); }

// The name goes into the text unchanged, without quotes or escaping.
std::string AclDeniedText(std::string_view operation) {
  return "Command " + std::string(operation) + " not allowed by ACL";
}

bool OpenerAllows(std::string_view target) {
  // The rule ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ checked by hand: a backtracking regex
  // engine recurses per character and would overflow the stack on a long target.
  auto isWord = [](char c) {
    // Plain ASCII ranges, independent of the locale. Bytes of a multi-byte UTF-8 character do not
    // count, so a target with such a character right after the prefix is refused.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (!target.starts_with(prefix)) continue;
    // \w+ may stop after its first character, so .+ needs just one more that is not a line break.
    size_t p = prefix.size();
    // The size test comes first and keeps both index reads in range. "mailto:a" has 8 bytes and p
    // is 7, so 7 + 1 < 8 fails and it is refused; "mailto:ab" passes.
    if (p + 1 < target.size() && isWord(target[p]) && target[p + 1] != '\n') return true;
  }
  return false;
}

}  // namespace korvane::shell

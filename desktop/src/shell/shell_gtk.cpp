// The window framework over WebKitGTK: window, custom scheme, page messages, events, automation.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <sys/stat.h>
#include <webkit2/webkit2.h>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "korvane/build_settings.hpp"
#include "shell/gl_policy.hpp"
#include "shell/origin.hpp"
#include "shell/shell.hpp"
#include "shell/single_instance.hpp"

namespace korvane::shell {
namespace blobs {
extern const std::string_view kPageBridgeScript;
}  // namespace blobs

namespace {

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;
struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

template <class T>
struct GObjectDeleter {
  void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// Everything the callbacks reach. Created once and never destroyed: late worker threads may
// still post replies after the loop ends.
struct Shell {
  const AppContext* context = nullptr;
  ShellOptions options;
  WebKitWebContext* webContext = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
  EventHub* events = nullptr;
  IpcRouter* router = nullptr;
  /// Known only to the bridge in the top-level page.
  std::string channelKey = NewChannelKey();
};

void RunScript(Shell* shell, const std::string& script) {
  webkit_web_view_evaluate_javascript(shell->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The reply goes back as a plain envelope through the page's settle function, so a rejection
// reaches the page as the bare text.
std::string SettleScript(uint64_t id, const CommandReply& reply) {
  std::string envelope;
  try {
    envelope = ReplyEnvelope(reply).dump();
  } catch (const nlohmann::json::exception& e) {
    envelope = ReplyEnvelope(CommandReply::Reject(std::string("reply cannot be written: ") + e.what())).dump();
  }
  return "window.__KORVANE__ && window.__KORVANE__.__settle(" + std::to_string(id) + ", " + envelope + ");";
}

// The 4.1 API hands the message over as a JavaScript result that holds the value.
void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  GCharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
  nlohmann::json message = nlohmann::json::parse(text ? text.get() : "", nullptr, false);
  const auto id = message.is_object() ? message.find("id") : message.end();
  if (!message.is_object() || id == message.end() || !id->is_number_unsigned()) return;  // not ours: nobody waits
  // Another frame's message: an answer would settle a call of the top-level page.
  if (!FromOwnBridge(message, shell->channelKey)) return;
  uint64_t callId = id->get<uint64_t>();

  const gchar* uri = webkit_web_view_get_uri(shell->view);
  if (uri == nullptr || !IsOwnOrigin(uri, shell->options.devMode)) {
    RunScript(shell, SettleScript(callId, CommandReply::Reject("origin not allowed to call the program")));
    return;
  }
  auto answered = std::make_shared<std::atomic<bool>>(false);
  shell->router->Handle(message, [shell, callId, answered](CommandReply r) {
    if (answered->exchange(true)) return;
    PostToMain([shell, script = SettleScript(callId, r)] { RunScript(shell, script); });
  });
}

void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  std::optional<ResolvedAsset> asset = ResolveAsset(*shell->context->assets, path ? path : "");
  if (!asset) {
    GErrorPtr err(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not embedded"));
    webkit_uri_scheme_request_finish_error(request, err.get());
    return;
  }
  auto* bytes = new std::string(std::move(asset->bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(gbytes));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(gbytes))));
  g_bytes_unref(gbytes);
  std::string contentType(asset->contentType);
  webkit_uri_scheme_response_set_content_type(response.get(), contentType.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  // The type also as a header, as the page's own requests read it there. No security policy.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", contentType.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The window shows only the program's own pages, and opens no other windows.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || uri == nullptr ||
      !IsOwnOrigin(uri, shell->options.devMode)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document has none of the old one's handlers.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Shell*>(data)->events->Clear();
}

// A WebDriver session ends by closing its browsing context: that closes the window.
void OnViewClose(WebKitWebView*, gpointer data) { gtk_widget_destroy(static_cast<Shell*>(data)->window); }

// A later start of the program asks for this window instead of opening its own.
gboolean OnLaterStart(gint fd, GIOCondition, gpointer data) {
  AnswerLaterStarts(fd, [window = GTK_WINDOW(static_cast<Shell*>(data)->window)] { gtk_window_present(window); });
  return G_SOURCE_CONTINUE;
}

// Ending the program by signal closes the window normally, so the page's storage is written.
gboolean OnQuitSignal(gpointer data) {
  gtk_widget_destroy(static_cast<Shell*>(data)->window);
  return G_SOURCE_REMOVE;
}

WebKitWebView* OnAutomationCreateWebView(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell*>(data)->view;
}

void OnAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(shell->context->identity.programName).c_str());
  webkit_application_info_set_version(info, build::kVersionMajor, build::kVersionMinor, build::kVersionPatch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(OnAutomationCreateWebView), shell);
}

// The icon's pixels are used where they lie in the executable: nothing to decode or scale.
void SetWindowIcons(GtkWindow* window, std::span<const IconImage> icons) {
  GList* list = nullptr;
  for (const IconImage& icon : icons) {
    list = g_list_append(
        list, gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(icon.rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
                                       icon.size, icon.size, icon.size * 4, nullptr, nullptr));
  }
  gtk_window_set_icon_list(window, list);
  g_list_free_full(list, g_object_unref);
}

void ApplyAcceleration(WebKitWebView* view, AccelerationPolicy policy) {
  if (policy == AccelerationPolicy::EngineDefault) return;
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   policy == AccelerationPolicy::Never
                                                       ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                                       : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
}

// The configured size where the screen has room for it; on a smaller screen (a 1366x768 laptop)
// the window takes the work area instead of reaching past its edges.
void FitWindowToScreen(GtkWindow* window, const WindowConfig& config) {
  int width = config.width;
  int height = config.height;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) {
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    width = std::min(width, area.width);
    height = std::min(height, area.height);
  }
  GdkGeometry hints{};
  hints.min_width = std::min(config.minWidth, width);
  hints.min_height = std::min(config.minHeight, height);
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_default_size(window, width, height);
}

// The engine's DMA-BUF renderer serves only a composited view, yet it makes a GL context in this
// process (llvmpipe without a GPU) whenever it is on: about 6 MiB of the program's RSS, measured
// with WebKitGTK 2.50.6 (Debian 12's 2.50.6-1~deb12u2; bench/README.md, run L). It can go once
// the engine no longer makes that context for a view that never composites: after an engine
// upgrade, run bench/window_startup.py with the program and WEBKIT_DISABLE_DMABUF_RENDERER=0 side
// by side. The engine's processes and the probe tool inherit the setting; the device tools get
// only the probe's short list of variables, and what the opener starts gets it removed.
constexpr const char* kDmabufRendererEnv = "WEBKIT_DISABLE_DMABUF_RENDERER";
bool gDmabufRendererTurnedOff = false;

// The engine keeps the page's storage here (serials and IMEIs among it): the user's alone, a
// folder an older run left open to others included.
std::string PrivateFolder(const gchar* base, std::string_view identifier) {
  GCharPtr path(g_build_filename(base, std::string(identifier).c_str(), nullptr));
  if (g_mkdir_with_parents(path.get(), 0700) != 0 || ::chmod(path.get(), 0700) != 0) {
    std::cerr << "cannot make " << path.get() << " private: " << g_strerror(errno) << "\n";
  }
  return path.get();
}

}  // namespace

std::string DataFolder(std::string_view identifier) { return PrivateFolder(g_get_user_data_dir(), identifier); }

void PrepareEngine() {
  const char* value = std::getenv(kAccelerationEnv);
  std::optional<std::string_view> accelerationOverride;
  if (value != nullptr) accelerationOverride = value;
  if (std::getenv(kDmabufRendererEnv) == nullptr && NeverAcceleratesUpFront(accelerationOverride, HasRenderNode())) {
    gDmabufRendererTurnedOff = setenv(kDmabufRendererEnv, "1", 0) == 0;
  }
}

void PostToMain(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

Status RunShell(const AppContext& context, const ShellOptions& options, CommandSink commands) {
  // The GL the machine has is looked at while the display opens.
  std::optional<std::string_view> accelerationOverride;
  if (const char* value = std::getenv(kAccelerationEnv)) accelerationOverride = value;
  std::future<std::optional<bool>> softwareGl = std::async(std::launch::async, SoftwareGlOnly);
  if (!gtk_init_check(nullptr, nullptr)) return AppError::CommandFailed("cannot open a display");

  auto* shell = new Shell{&context, options};

  // Storage that outlives the window, in a per-user folder named by the bundle identifier. What
  // the engine's processes write there is the user's alone, as the saved login is: the folders
  // are private. The process's umask stays as it came, for the programs the opener starts.
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", DataFolder(context.identity.identifier).c_str(), "base-cache-directory",
      PrivateFolder(g_get_user_cache_dir(), context.identity.identifier).c_str(), nullptr));
  shell->webContext = webkit_web_context_new_with_website_data_manager(data.get());

  std::string scheme(kAppScheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell->webContext);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(shell->webContext, scheme.c_str(), OnSchemeRequest, shell, nullptr);

  if (options.automation) {
    webkit_web_context_set_automation_allowed(shell->webContext, TRUE);
    g_signal_connect(shell->webContext, "automation-started", G_CALLBACK(OnAutomationStarted), shell);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string bridge = BridgeWithKey(blobs::kPageBridgeScript, shell->channelKey);
  WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler(content, "korvane");
  g_signal_connect(content, "script-message-received::korvane", G_CALLBACK(OnScriptMessage), shell);

  shell->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell->webContext,
                                             "user-content-manager", content, "is-controlled-by-automation",
                                             options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);  // the view holds it
  ApplyAcceleration(shell->view, ChooseAcceleration(accelerationOverride, softwareGl.get()));
  // Under test the page's console goes to the output, where the window tests look for errors.
  if (options.automation) {
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(shell->view), TRUE);
  }

  shell->events = new EventHub(PostToMain, [shell](const std::string& js) { RunScript(shell, js); });
  shell->router = new IpcRouter({
      .capability = context.capability,
      .commands = std::move(commands),
      .events = shell->events,
      .open = [](const std::string& target) -> Status {
        GError* raw = nullptr;
        GObjectPtr<GAppLaunchContext> launch(g_app_launch_context_new());
        if (gDmabufRendererTurnedOff) g_app_launch_context_unsetenv(launch.get(), kDmabufRendererEnv);
        if (g_app_info_launch_default_for_uri(target.c_str(), launch.get(), &raw)) return Unit{};
        GErrorPtr err(raw);
        return AppError::CommandFailed(err ? err->message : "cannot open " + target);
      },
      .identity = context.identity,
  });

  g_signal_connect(shell->view, "decide-policy", G_CALLBACK(OnDecidePolicy), shell);
  g_signal_connect(shell->view, "load-changed", G_CALLBACK(OnLoadChanged), shell);
  if (options.automation) g_signal_connect(shell->view, "close", G_CALLBACK(OnViewClose), shell);

  shell->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(shell->window);
  gtk_window_set_title(window, context.window.title.c_str());
  FitWindowToScreen(window, context.window);
  if (context.window.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_widget_set_name(shell->window, context.window.label.c_str());
  SetWindowIcons(window, context.windowIcons);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell->view));
  g_signal_connect(shell->window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_unix_signal_add(SIGTERM, OnQuitSignal, shell);
  g_unix_signal_add(SIGINT, OnQuitSignal, shell);
  if (options.laterStarts >= 0) g_unix_fd_add(options.laterStarts, G_IO_IN, OnLaterStart, shell);

  std::string url = options.devMode ? context.devUrl : std::string(kAppOrigin) + "/" + context.window.page;
  webkit_web_view_load_uri(shell->view, url.c_str());
  gtk_widget_show_all(shell->window);
  gtk_widget_grab_focus(GTK_WIDGET(shell->view));

  gtk_main();
  return Unit{};
}

}  // namespace korvane::shell

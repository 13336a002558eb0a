// The floor: the least a GTK + WebKitGTK window can do to show a page. The engine keeps all its
// default settings; the window has the program's size; the page's files are served from a
// folder through a custom scheme, as the program serves its embedded files.
//
//   floor <page-folder> [--automation]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

namespace {

const char* gFolder = nullptr;
WebKitWebView* gView = nullptr;

const char* ContentType(const std::string& path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"}, {".png", "image/png"}};
  for (const auto& [ext, type] : kTypes) {
    if (g_str_has_suffix(path.c_str(), ext)) return type;
  }
  return "application/octet-stream";
}

void OnRequest(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* file = g_build_filename(gFolder, path.c_str(), nullptr);
  gchar* data = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(file, &data, &size, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  g_free(file);
  GInputStream* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), ContentType(path));
  g_object_unref(stream);
}

WebKitWebView* OnAutomationCreateWebView(WebKitAutomationSession*, gpointer) { return gView; }

void OnAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(OnAutomationCreateWebView), nullptr);
}

void OnViewClose(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    g_printerr("usage: floor <page-folder> [--automation]\n");
    return 2;
  }
  gFolder = argv[1];
  bool automation = argc > 2 && std::strcmp(argv[2], "--automation") == 0;

  WebKitWebContext* context = webkit_web_context_get_default();
  // Module scripts need the scheme to count as secure and CORS-enabled, as the program's does.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");
  webkit_web_context_register_uri_scheme(context, "floor", OnRequest, nullptr, nullptr);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(OnAutomationStarted), nullptr);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                       automation ? TRUE : FALSE, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(gView));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(gView, "close", G_CALLBACK(OnViewClose), window);
  webkit_web_view_load_uri(gView, "floor://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

// Prints one line per top-level window that the X server maps: the wall-clock time in
// milliseconds since the epoch, then the window's width and height. Runs until killed.
//
//   map_watch            (the display from DISPLAY)
#include <X11/Xlib.h>
#include <sys/time.h>
#include <cstdio>

int main(void) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    fprintf(stderr, "map_watch: cannot open the display\n");
    return 1;
  }
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify || event.xmap.override_redirect) continue;
    struct timeval now;
    gettimeofday(&now, nullptr);
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display, event.xmap.window, &attrs)) continue;
    printf("%.3f %d %d\n", now.tv_sec * 1000.0 + now.tv_usec / 1000.0, attrs.width, attrs.height);
    fflush(stdout);
  }
}

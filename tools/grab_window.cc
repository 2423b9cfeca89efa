// grab-window [--with-popups] WINDOW-ID OUT.png: saves an X window's
// contents as a PNG. The window is read until two reads in a row agree, so a
// dialog that is still drawing (a preview filled row by row) is taken once it
// has settled. With --with-popups the picture is read from the screen,
// cropped to the window and the open popups (menus: mapped override-redirect
// windows), since a window's own contents never hold the popups above it.
// Exit status 0 when the file is written, 1 with a message otherwise.
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool same_pixels(GdkPixbuf *a, GdkPixbuf *b) {
  if (gdk_pixbuf_get_width(a) != gdk_pixbuf_get_width(b) ||
      gdk_pixbuf_get_height(a) != gdk_pixbuf_get_height(b) ||
      gdk_pixbuf_get_rowstride(a) != gdk_pixbuf_get_rowstride(b) ||
      gdk_pixbuf_get_n_channels(a) != gdk_pixbuf_get_n_channels(b))
    return false;
  return std::memcmp(gdk_pixbuf_read_pixels(a), gdk_pixbuf_read_pixels(b),
                     gdk_pixbuf_get_byte_length(a)) == 0;
}

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

// The window itself, or with popups the part of the screen around it and
// every open popup.
Area area_of(GdkDisplay *display, Window id, bool with_popups) {
  Display *x = gdk_x11_display_get_xdisplay(display);
  XWindowAttributes a;
  if (!XGetWindowAttributes(x, id, &a)) return {};
  if (!with_popups) return {0, 0, a.width, a.height};
  const Window root = DefaultRootWindow(x);
  int x1 = 0, y1 = 0;
  Window child;
  XTranslateCoordinates(x, id, root, 0, 0, &x1, &y1, &child);
  int x2 = x1 + a.width, y2 = y1 + a.height;
  Window root_back, parent, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(x, root, &root_back, &parent, &children, &n)) {
    for (unsigned i = 0; i < n; i++) {
      XWindowAttributes c;
      if (!XGetWindowAttributes(x, children[i], &c) || c.map_state != IsViewable ||
          !c.override_redirect)
        continue;
      x1 = std::min(x1, c.x);
      y1 = std::min(y1, c.y);
      x2 = std::max(x2, c.x + c.width);
      y2 = std::max(y2, c.y + c.height);
    }
    XFree(children);
  }
  XWindowAttributes r;
  XGetWindowAttributes(x, root, &r);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, r.width);
  y2 = std::min(y2, r.height);
  return {x1, y1, x2 - x1, y2 - y1};
}

GdkPixbuf *grab(GdkDisplay *display, GdkWindow *window, Window id, bool with_popups) {
  gdk_x11_display_error_trap_push(display);
  const Area a = area_of(display, id, with_popups);
  gdk_x11_display_error_trap_pop_ignored(display);
  if (a.width <= 0 || a.height <= 0) return nullptr;
  GdkWindow *from = with_popups ? gdk_screen_get_root_window(gdk_display_get_default_screen(display)) : window;
  return gdk_pixbuf_get_from_window(from, a.x, a.y, a.width, a.height);
}

}  // namespace

int main(int argc, char **argv) {
  const bool with_popups = argc == 4 && std::strcmp(argv[1], "--with-popups") == 0;
  if (argc != 3 && !with_popups) {
    std::fprintf(stderr, "usage: grab-window [--with-popups] WINDOW-ID OUT.png\n");
    return 1;
  }
  const char *id_text = argv[argc - 2], *out = argv[argc - 1];
  char *end = nullptr;
  errno = 0;
  const unsigned long id = std::strtoul(id_text, &end, 0);
  if (errno != 0 || end == id_text || *end != '\0' || id == 0) {
    std::fprintf(stderr, "grab-window: '%s' is not a window id\n", id_text);
    return 1;
  }
  gdk_set_allowed_backends("x11");
  if (!gdk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "grab-window: cannot open the display '%s'\n",
                 g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "");
    return 1;
  }
  GdkDisplay *display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  GdkWindow *window = gdk_x11_window_foreign_new_for_display(display, (Window)id);
  gdk_x11_display_error_trap_pop_ignored(display);
  if (window == nullptr) {
    std::fprintf(stderr, "grab-window: no window %s\n", id_text);
    return 1;
  }
  // At most 25 reads 200 ms apart; a window still changing after five
  // seconds is taken as it is then.
  GdkPixbuf *shot = grab(display, window, (Window)id, with_popups);
  for (int i = 0; shot != nullptr && i < 25; i++) {
    g_usleep(200 * 1000);
    GdkPixbuf *again = grab(display, window, (Window)id, with_popups);
    if (again == nullptr) {
      g_object_unref(shot);
      shot = nullptr;
      break;
    }
    const bool settled = same_pixels(shot, again);
    g_object_unref(shot);
    shot = again;
    if (settled) break;
  }
  if (shot == nullptr) {
    std::fprintf(stderr, "grab-window: cannot read window %s (gone or not mapped)\n", id_text);
    return 1;
  }
  GError *error = nullptr;
  const bool saved = gdk_pixbuf_save(shot, out, "png", &error, nullptr);
  g_object_unref(shot);
  if (!saved) {
    std::fprintf(stderr, "grab-window: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  return 0;
}

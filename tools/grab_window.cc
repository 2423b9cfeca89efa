// grab-window WINDOW-ID OUT.png: saves an X window's contents as a PNG.
// The window is read until two reads in a row agree, so a dialog that is
// still drawing (a preview filled row by row) is taken once it has settled.
// Exit status 0 when the file is written, 1 with a message otherwise.
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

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

GdkPixbuf *grab(GdkWindow *window) {
  int width = 0, height = 0;
  gdk_window_get_geometry(window, nullptr, nullptr, &width, &height);
  if (width <= 0 || height <= 0) return nullptr;
  return gdk_pixbuf_get_from_window(window, 0, 0, width, height);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: grab-window WINDOW-ID OUT.png\n");
    return 1;
  }
  char *end = nullptr;
  errno = 0;
  const unsigned long id = std::strtoul(argv[1], &end, 0);
  if (errno != 0 || end == argv[1] || *end != '\0' || id == 0) {
    std::fprintf(stderr, "grab-window: '%s' is not a window id\n", argv[1]);
    return 1;
  }
  gdk_set_allowed_backends("x11");
  if (!gdk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "grab-window: cannot open the display '%s'\n",
                 g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "");
    return 1;
  }
  GdkDisplay *display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  GdkWindow *window = gdk_x11_window_foreign_new_for_display(display, (Window)id);
  gdk_x11_display_error_trap_pop_ignored(display);
  if (window == nullptr) {
    std::fprintf(stderr, "grab-window: no window %s\n", argv[1]);
    return 1;
  }
  // At most 25 reads 200 ms apart; a window still changing after five
  // seconds is taken as it is then.
  GdkPixbuf *shot = grab(window);
  for (int i = 0; shot != nullptr && i < 25; i++) {
    g_usleep(200 * 1000);
    GdkPixbuf *again = grab(window);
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
    std::fprintf(stderr, "grab-window: cannot read window %s (gone or not mapped)\n", argv[1]);
    return 1;
  }
  GError *error = nullptr;
  const bool saved = gdk_pixbuf_save(shot, argv[2], "png", &error, nullptr);
  g_object_unref(shot);
  if (!saved) {
    std::fprintf(stderr, "grab-window: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  return 0;
}

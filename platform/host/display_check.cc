#include "display_check.h"

#include <dlfcn.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "files/i18n.h"

namespace kelo::host {

namespace {

const char *env(const char *name) {
  const char *value = getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The compositor's socket: WAYLAND_DISPLAY itself when it is a path, else
// under XDG_RUNTIME_DIR.
bool wayland_reachable(const char *display) {
  std::string path = display;
  if (path[0] != '/') {
    const char *runtime = env("XDG_RUNTIME_DIR");
    if (runtime == nullptr) return false;
    path = std::string(runtime) + "/" + path;
  }
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool connected = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// A full X connection (with authorisation), as the dialog will make it.
// libX11 is opened here, for interactive runs only, so that no other run
// maps it and the libraries it needs; it stays loaded.
bool x11_reachable(const char *display) {
  void *x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (x11 == nullptr) return false;
  using OpenDisplay = void *(*)(const char *);
  using CloseDisplay = int (*)(void *);
  const auto open_display = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
  const auto close_display = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
  bool reached = false;
  if (open_display != nullptr && close_display != nullptr) {
    if (void *connection = open_display(display)) {
      close_display(connection);
      reached = true;
    }
  }
  return reached;
}

}  // namespace

bool display_reachable(std::string &error) {
  const char *wayland = env("WAYLAND_DISPLAY");
  const char *x11 = env("DISPLAY");
  if (wayland != nullptr && wayland_reachable(wayland)) return true;
  if (x11 != nullptr && x11_reachable(x11)) return true;
  if (x11 != nullptr)
    error = format_message(_("--interactive needs a display, but kelo cannot connect to the "
                             "display '%s'"),
                           x11);
  else if (wayland != nullptr)
    error = format_message(_("--interactive needs a display, but kelo cannot connect to the "
                             "Wayland display '%s'"),
                           wayland);
  else
    error = _("--interactive needs a display, but DISPLAY is not set");
  return false;
}

}  // namespace kelo::host

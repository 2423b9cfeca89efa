// Whether a dialog could open a window here: the display of DISPLAY (or the
// Wayland compositor of WAYLAND_DISPLAY) accepts a connection.
#ifndef KELO_HOST_DISPLAY_CHECK_H
#define KELO_HOST_DISPLAY_CHECK_H

#include <string>

namespace kelo::host {

// True when a client can connect; false with the line to show the user,
// naming the display.
bool display_reachable(std::string &error);

}  // namespace kelo::host

#endif

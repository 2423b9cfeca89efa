// The host window of `kelo open`: one GTK 3 window per image, with a zoomable
// canvas, a rectangular selection, File/Edit/View/Filters menus, undo and
// redo, and the plug-ins run on the image from the Filters menu through the
// one Host that every window shares (so a plug-in's drawable menus list every
// open image).
#ifndef KELO_HOST_WINDOW_IMAGE_WINDOW_H
#define KELO_HOST_WINDOW_IMAGE_WINDOW_H

#include <string>
#include <vector>

#include "cli_commands.h"

namespace kelo::host {

// Opens a window per file (a file that cannot be opened is reported on
// standard error and in a dialog), or an empty window offering File > Open
// when there is none, and runs the GTK main loop until the last window
// closes. Needs gtk_init done. Returns the exit status: failure when no
// window could be opened.
int run_image_windows(HostSetup &setup, const std::vector<std::string> &files);

}  // namespace kelo::host

#endif

// What a window shows, written out for the window tests: with
// KELO_WINDOW_DUMP naming a file, F12 in a window appends to it the title,
// the visible labels and progress bars, and every menu item with its path,
// mnemonic and sensitivity, read from the widgets themselves.
#ifndef KELO_HOST_WINDOW_STATE_DUMP_H
#define KELO_HOST_WINDOW_STATE_DUMP_H

#include <gtk/gtk.h>

namespace kelo::host {

// Does nothing unless KELO_WINDOW_DUMP is set.
void install_state_dump(GtkWidget *window);

}  // namespace kelo::host

#endif

// The interactive entry the driver calls.
#ifndef BRUSHMILL_DIALOG_H
#define BRUSHMILL_DIALOG_H

#include <glib.h>

// Runs the dialog: sets pcvals.run to 0, builds the window, turns the main
// loop until the window is destroyed and flushes the displays. Returns
// pcvals.run (1 after "OK", 0 after "Cancel" or closing), or -1 when no
// dialog can be shown.
gint create_brushmill(void);

#endif

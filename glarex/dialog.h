// The main dialog of an interactive run.
#ifndef GLAREX_DIALOG_H
#define GLAREX_DIALOG_H

#include <glib.h>

// Runs the dialog on the driver's values; TRUE when the user chose to render.
gboolean dlg_run(void);

#endif

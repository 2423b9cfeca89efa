// The canvas filter's driver and dialog: shared state and entry points.
#ifndef WEFT_WEFT_H
#define WEFT_WEFT_H

#include <gtk/gtk.h>

#include "kelo.h"
#include "weft_vals.h"

// Data key of the last-values store (not the procedure name).
#define WEFT_DATA_KEY "plug_in_weft"
#define WEFT_PROCEDURE "plug_in_apply_canvas"

// The dialog's outcome: 1 after OK, else 0.
struct WeftInterface {
  gint32 run;
};

extern WeftVals svals;
extern WeftInterface s_int;

// Applies the texture to the drawable's selection through its shadow tiles.
void weftpi(KeloDrawable *drawable);

// Shows the dialog editing svals until it is closed; returns s_int.run.
// An entry of the plug-in's windows (KELO_FRAME_UI_ENTRY).
extern "C" gint weft_dialog(void);
void weft_ok_callback(GtkWidget *widget, gpointer data);

#endif

// The interactive side: the main window with its eight pages and preview,
// the transfer between the window's controls and pcvals, and the window's
// handlers.
#ifndef BRUSHMILL_DIALOG_H
#define BRUSHMILL_DIALOG_H

#include <gtk/gtk.h>

// Runs the dialog: sets pcvals.run to 0, builds the window, turns the main loop
// until the window is destroyed, flushes the displays; returns pcvals.run
// (1 after "OK", 0 after "Cancel"/close). An entry of the plug-in's windows
// (KELO_FRAME_UI_ENTRY).
extern "C" gint create_brushmill(void);

// Builds the main window "The Brushmill!" (not shown).
GtkWidget *create_dialog(void);

// Copies every slider and check box into pcvals.
void storevals(void);
// Sets every control from pcvals and refreshes the views that depend on it.
void restorevals(void);

void dialog_ok_callback(GtkWidget *widget, gpointer data);
void dialog_cancel_callback(GtkWidget *widget, gpointer data);
void dialog_close_callback(GtkWidget *widget, gpointer data);

// The main window while it exists, else NULL.
extern GtkWidget *dlg;

#endif

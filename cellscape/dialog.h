// The Cellscape dialog: the live preview, the channel pages, the seed
// buttons, copying and selective loading, the graph window and the file
// choosers.
#ifndef CELLSCAPE_DIALOG_H
#define CELLSCAPE_DIALOG_H

#include <gtk/gtk.h>

// The dialog's 64 x 220 preview while the dialog is up, else nullptr.
extern GtkWidget *cml_preview;

// Runs the main dialog; 1 after OK, 0 after Cancel or closing.
// An entry of the plug-in's windows (KELO_FRAME_UI_ENTRY).
extern "C" gint Cellscape_dialog(void);

#endif

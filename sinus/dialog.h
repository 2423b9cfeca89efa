// The sinus dialog: three notebook pages of settings and a live preview of
// the whole drawable.
#ifndef SINUS_DIALOG_H
#define SINUS_DIALOG_H

#include <gtk/gtk.h>

// Runs the dialog on svals; TRUE when the user pressed OK. An entry of the
// plug-in's windows (KELO_FRAME_UI_ENTRY).
extern "C" gint sinus_dialog(void);
// Redraws the preview; the first call gives the preview widget, later calls
// pass nullptr and draw into the same one.
void sinus_do_preview(GtkWidget *widget);

#endif

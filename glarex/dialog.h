// The main dialog of an interactive run: the preview, the "Settings" page of
// the placement values and the "Selector" page of the flare definitions.
#ifndef GLAREX_DIALOG_H
#define GLAREX_DIALOG_H

#include <gtk/gtk.h>

#include "flare.h"
#include "preview_renderer.h"

struct GlarexDialog {
  gint init;       // TRUE while building: preview updates are ignored
  Glarex *glarex;  // the current definition, borrowed from the list
  GtkWidget *shell;
  PreviewRenderer *preview;
  gdouble pwin[4];  // x0, y0, x1, y1: the drawable area the preview shows
  gint update_preview;
  GtkWidget *notebook;
  GtkWidget *sizeentry;
  GtkWidget *asupsample_frame;
  GtkWidget *selector_list;
  gint init_params_done;
  gint editing;  // the editor is open: its pass owns the flare computation
};

// The dialog of the present run, NULL outside dlg_run.
extern GlarexDialog *dlg;

// Runs the dialog on the driver's values; TRUE when the user chose to render.
// An entry of the plug-in's windows (KELO_FRAME_UI_ENTRY).
extern "C" gboolean dlg_run(void);

// Starts a preview pass, unless the dialog is being built, the automatic
// update is off or the editor is open.
void dlg_preview_update(void);
// The square area around the drawable's centre covering its longer side.
void dlg_preview_calc_window(void);
// A button press in a preview (the main one or the editor's) moves the centre.
gboolean dlg_preview_handle_event(GtkWidget *widget, GdkEvent *event, gpointer data);
// Frame "Preview" around a preview widget, as both dialogs show it.
GtkWidget *dlg_preview_frame(GtkWidget *preview);

// Shared by both dialogs' previews over the flare computation: a restart
// ends the running pass first (which tears its computation down) and then
// clears the flag, so the next pass sets the computation up afresh; the
// deinit step tears it down once it was set up.
void dlg_preview_restart(PreviewRenderer *preview, gint *init_params_done);
void dlg_preview_calc_deinit(gint *init_params_done);

#endif

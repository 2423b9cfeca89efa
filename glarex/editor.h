// The flare editor: every field of one definition on four pages, with a
// preview of the component on the page shown. It edits a working copy and
// copies it back into the definition on OK.
#ifndef GLAREX_EDITOR_H
#define GLAREX_EDITOR_H

#include <gtk/gtk.h>

#include "flare.h"
#include "preview_renderer.h"

// Called once when the editor window is destroyed; run is TRUE after OK.
typedef void (*EdCallback)(gint run, gpointer calldata);

// Notebook page numbers; each selects the components of the preview.
enum { ED_PAGE_GENERAL = 2, ED_PAGE_GLOW, ED_PAGE_RAYS, ED_PAGE_SFLARE };

struct EditorDialog {
  gint init;  // TRUE while building or rescanning: preview updates are ignored
  gint run;   // TRUE when closed with OK
  EdCallback callback;
  gpointer calldata;
  Glarex *target_glarex;  // borrowed: the definition being edited
  Glarex *glarex;         // owned working copy
  GtkWidget *shell;
  PreviewRenderer *preview;
  GtkWidget *notebook;
  gint cur_page;
  GtkWidget *polygon_entry;
  GtkWidget *polygon_toggle;
  gint init_params_done;
};

// The editor state, made at the first edit and reused by later ones.
extern EditorDialog *ed;

// Opens the editor on glarex; the main dialog stays insensitive meanwhile.
void ed_run(Glarex *glarex, EdCallback callback, gpointer calldata);

#endif

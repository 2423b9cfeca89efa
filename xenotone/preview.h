// What Xenotone and Xenotone2 share around their previews: the geometry of
// the drawable and its selection, pixels read through one cached tile, the
// preview's source image sampled from the selection, the main dialog's frame
// and its run loop. Each program maps wint.source into wint.working with its
// own colour map and shows it with preview_show_working.
#ifndef XENOTONE_PREVIEW_H
#define XENOTONE_PREVIEW_H

#include <vector>

#include "keloui.h"

// Geometry, set by xenotone_set_geometry at the start of a run.
extern KeloDrawable *drawable;
extern gint tile_width, tile_height;
extern gint img_width, img_height, img_bpp;
extern gint sel_x1, sel_y1, sel_x2, sel_y2;  // x2, y2 exclusive
extern gint sel_width, sel_height;
extern gint preview_width, preview_height;

// The tile cached for preview sampling (none: nullptr, row and column -1).
extern KeloTile *the_tile;
extern gint tile_row, tile_col;

struct XenotoneInterface {
  GtkWidget *preview;
  std::vector<guchar> source;   // preview_width x preview_height RGB, sampled once
  std::vector<guchar> working;  // the source through the current colour map
  gint run;                     // 1 after OK
};
extern XenotoneInterface wint;
extern GtkWidget *maindlg;

// Fetches the tile size, the drawable's size, bpp and selection, and the
// preview size for it.
void xenotone_set_geometry(KeloDrawable *d);

// The drawable's pixel (x, y) into dst (4 bytes, the bytes beyond bpp 0);
// outside the drawable dst becomes 0.
void xenotone_get_pixel(gint x, gint y, guchar *dst);

// Samples the selection into wint.source (corners exactly) and sizes
// wint.working.
void build_preview_source_image(void);

// Draws wint.working into the preview and has it shown.
void preview_show_working(void);

// Opens the main dialog of program `prog` (also its window role): starts the
// toolkit, samples the preview source, builds the dialog with its About, OK
// and Cancel buttons (stored in maindlg; destroying it ends the main loop) and
// returns the grid in its main area, with the preview (wint.preview) in a
// sunken frame at row 0, column 0 and tooltips enabled.
GtkGrid *preview_dialog_open(const gchar *prog, const gchar *title, const gchar *help_path,
                             GCallback about_callback);

// OK: sets the run flag and destroys the dialog.
void dialog_ok_callback(GtkWidget *widget, gpointer data);

// Shows maindlg, draws the preview with `update`, runs the main loop, then
// releases the about box, the cached tile and the preview images. Returns the
// run flag.
gint preview_dialog_run(void (*update)(void));

#endif

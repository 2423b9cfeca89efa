// The main window's 150 x 150 preview of the selection with "Update" and
// "Reset". A painting processes pending events while it runs, so the
// buttons and the window's destruction are checked against it: a second
// request is refused while a painting runs, and once the preview widget is
// gone nothing draws into it.
#ifndef BRUSHMILL_PREVIEW_H
#define BRUSHMILL_PREVIEW_H

#include <gtk/gtk.h>

#include "ppmtool.h"

constexpr gint kPreviewSide = 150;

extern GtkWidget *previewprev, *previewbutton, *resetpreviewbutton;

// The column with the label "Preview", the preview and the two buttons;
// drawn once with mode 0.
GtkWidget *create_preview(void);
// Mode 0 initial, 1 "Update" (paints), 2 "Reset" (shows the unpainted
// selection squeezed to 150 x 150).
void updatepreviewprev(gint mode);
// Lays a checkerboard under the transparent parts of img (alpha: red byte =
// 255 - alpha).
void drawalpha(ppm_image *img, const ppm_image *alpha);
// The selection squeezed to 150 x 150 (grabbed and made on first use, then
// kept for the run); the map editors darken copies of it.
const ppm_image *squeezed_selection(void);

#endif

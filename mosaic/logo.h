// The 83 x 100 RGB picture beside the dialog's options: a few lit tiles.
#ifndef MOSAIC_LOGO_H
#define MOSAIC_LOGO_H

#include <glib.h>

inline constexpr gint logo_width = 83, logo_height = 100, logo_bpp = 3;

// Fills logo_data, logo_width x logo_height x logo_bpp bytes, row by row.
void mosaic_make_logo(guchar *logo_data);

#endif

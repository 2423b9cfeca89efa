// The 100 x 100 logo beside the preview: one palette index per pixel, rows
// top to bottom, and a 256-entry RGB palette.
#ifndef SINUS_LOGO_H
#define SINUS_LOGO_H

#include <glib.h>

#define SINUS_LOGO_SIZE 100

// logo_data: SINUS_LOGO_SIZE * SINUS_LOGO_SIZE indices; header_data_cmap:
// 256 * 3 bytes.
void sinus_make_logo(guchar *logo_data, guchar *header_data_cmap);

#endif

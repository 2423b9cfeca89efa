// The about window's logo, drawn by code: strokes of a broad brush in a few
// colours laid over a warm paper tone.
#ifndef BRUSHMILL_LOGO_H
#define BRUSHMILL_LOGO_H

#include <glib.h>

#include <vector>

constexpr gint brushmill_logo_width = 177;
constexpr gint brushmill_logo_height = 70;

// brushmill_logo_width x brushmill_logo_height RGB pixels, row by row.
std::vector<guint8> brushmill_logo(void);

#endif

/*
 * Renders a row of flare pixels in place, then turns each RGBA result into a sample colour.
 */
#include "flare_samples.h"

#include "calc.h"

void flare_sample_row(SupersampleColor *colors, gint x1, gint n, gdouble xoffset, gdouble y,
                      guchar *pixels) {
  calc_glarex_row(pixels, x1, n, xoffset, y, pixels);
  for (gint j = 0; j < n; j++) flare_sample_color(&colors[j], pixels + 4 * j);
}

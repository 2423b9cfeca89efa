#include "logo.h"

#include <algorithm>
#include <cmath>

// Tiles of 12 pixels in staggered rows on dark grout, coloured along a warm
// to cool sweep, each lit from the upper left: a lighter band on its top
// and left edges, a darker one on its bottom and right.
void mosaic_make_logo(guchar *logo_data) {
  const gint tile = 12, grout = 2;
  for (gint y = 0; y < logo_height; y++)
    for (gint x = 0; x < logo_width; x++) {
      guchar *px = logo_data + ((gsize)y * logo_width + x) * logo_bpp;
      const gint row = y / tile;
      const gint sx = x + (row % 2) * (tile / 2);
      const gint u = sx % tile, v = y % tile;
      if (u < grout || v < grout) {
        px[0] = 40, px[1] = 36, px[2] = 32;
        continue;
      }
      const gdouble t = (gdouble)(sx / tile + row) / 14.0;
      gdouble rgb[3] = {230 - 150 * t, 120 + 60 * std::sin(3.0 * t), 60 + 170 * t};
      gdouble light = 0.0;
      if (u < grout + 2 || v < grout + 2) light = 0.35;
      if (u >= tile - 2 || v >= tile - 2) light = -0.35;
      for (gint b = 0; b < 3; b++) {
        const gdouble c = light > 0 ? rgb[b] + light * (255 - rgb[b]) : rgb[b] * (1 + light);
        px[b] = (guchar)std::clamp(c, 0.0, 255.0);
      }
    }
}

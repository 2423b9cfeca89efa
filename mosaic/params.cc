/*
 * Decides whether a parameter record can be rendered.
 */
#include "params.h"

#include <cmath>
#include <initializer_list>

gboolean mosaic_params_valid(const MosaicParams &p) {
  for (gdouble v : {p.tile_size, p.tile_height, p.tile_spacing, p.tile_neatness, p.light_dir,
                    p.color_variation})
    if (!std::isfinite(v)) return FALSE;
  if (!(p.tile_size >= 1.0 && p.tile_size <= kMosaicMaxTileSize)) return FALSE;
  // The unsigned cast turns negatives into huge values, so one comparison bounds both ends.
  return (guint32)p.tile_type <= 2 && (guint32)p.tile_surface <= 1 &&
         (guint32)p.grout_color <= 1;
}

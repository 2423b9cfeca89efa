/*
 * Runs the caller's row mapping over the bounds of the selection. One region reads the original
 * pixels while a second collects the results, so the two never mix before the frame helper
 * finishes the run.
 */
#include "row_filter.h"

#include <vector>

#include "frame.h"

namespace {
constexpr gint kProgressCadence = 10;
}

void filter_selection_rows(KeloDrawable *drawable, const RowMapper &map_row) {
  gint x1, y1, x2, y2;
  kelo_drawable_mask_bounds(drawable->id, &x1, &y1, &x2, &y2);
  guint bpp = drawable->bpp;
  gint w = x2 - x1;

  std::vector<guchar> src_row((gsize)(w > 0 ? w : 0) * bpp), dest_row(src_row.size());
  KeloPixelRgn src_rgn, dest_rgn;
  kelo_pixel_rgn_init(&src_rgn, drawable, 0, 0, (gint)drawable->width, (gint)drawable->height,
                      FALSE, FALSE);
  kelo_pixel_rgn_init(&dest_rgn, drawable, 0, 0, (gint)drawable->width, (gint)drawable->height,
                      TRUE, TRUE);
  // With an empty width no row is mapped, yet kelo_frame_finish still runs.
  for (gint y = y1; w > 0 && y < y2; y++) {
    kelo_pixel_rgn_get_row(&src_rgn, src_row.data(), x1, y, w);
    map_row(src_row.data(), dest_row.data(), (gsize)w, bpp);
    kelo_pixel_rgn_set_row(&dest_rgn, dest_row.data(), x1, y, w);
    kelo_frame_row_progress(y, y1, y2, kProgressCadence);
  }
  kelo_frame_finish(drawable, x1, y1, x2, y2);
}

// The test plug-ins' way of changing pixels: the selection's rows inverted
// into the shadow, merged with undo and updated (or only flushed, leaving
// the shadow unmerged).
#ifndef KELO_HOST_TESTS_PROBE_INVERT_H
#define KELO_HOST_TESTS_PROBE_INVERT_H

#include <glib.h>

#include "frame.h"

// Inverts the selected rows of a drawable through a source region and a shadow region, for all
// rows or one half of them. Each row is read, every byte b, alpha too, becomes 255 - b, and the
// row is written to the shadow. The rows are then merged by kelo_frame_finish or, with merge
// false, just flushed.
enum class ProbeRows { kAll, kTopHalf, kBottomHalf };

inline void probe_invert_selection(gint32 drawable_id, ProbeRows rows = ProbeRows::kAll,
                                   bool merge = true) {
  KeloDrawable *drawable = kelo_drawable_get(drawable_id);
  if (drawable == nullptr) return;
  gint x1, y1, x2, y2;
  kelo_drawable_mask_bounds(drawable_id, &x1, &y1, &x2, &y2);
  // An odd row falls to the bottom half: y1 = 30 and y2 = 37 give 33, so the top takes 30 to 32
  // and the bottom 33 to 36, without gap or overlap.
  const gint middle = y1 + (y2 - y1) / 2;
  if (rows == ProbeRows::kTopHalf) y2 = middle;
  if (rows == ProbeRows::kBottomHalf) y1 = middle;
  KeloPixelRgn src, dest;
  kelo_pixel_rgn_init(&src, drawable, 0, 0, (gint)drawable->width, (gint)drawable->height, FALSE,
                      FALSE);
  kelo_pixel_rgn_init(&dest, drawable, 0, 0, (gint)drawable->width, (gint)drawable->height, TRUE,
                      TRUE);
  const gint w = x2 - x1;
  guchar *row = g_new(guchar, (gsize)w * drawable->bpp);
  for (gint y = y1; y < y2; y++) {
    kelo_pixel_rgn_get_row(&src, row, x1, y, w);
    for (gint i = 0; i < w * (gint)drawable->bpp; i++) row[i] = (guchar)(255 - row[i]);
    kelo_pixel_rgn_set_row(&dest, row, x1, y, w);
  }
  g_free(row);
  if (merge) kelo_frame_finish(drawable, x1, y1, x2, y2);
  else kelo_drawable_flush(drawable);
  kelo_drawable_detach(drawable);
}

#endif

/*
 * Scales the selection to a preview of at most 128 pixels a side, then picks which of its rows and
 * columns that preview reads.
 */
#include "preview_geometry.h"

#include <algorithm>

PreviewSize preview_size(gint sel_width, gint sel_height) {
  gint64 w = std::max(sel_width, 0), h = std::max(sel_height, 0);
  gint64 pw, ph;
  if (w > h) {
    pw = std::min<gint64>(w, 128);
    // A 300 x 200 selection gives 128 x 85. For 1000 x 3 this is 0, raised to 2 below.
    ph = h * pw / w;
  } else {
    ph = std::min<gint64>(h, 128);
    pw = h > 0 ? w * ph / h : 0;
  }
  return {(gint)std::max<gint64>(pw, 2), (gint)std::max<gint64>(ph, 2)};
}

std::vector<gint> preview_sample_positions(gint start, gint end, gint n) {
  std::vector<gint> positions((gsize)std::max(n, 0));
  if (positions.empty()) return positions;
  gint last = std::max(end - 1, start);
  gdouble step = n > 1 ? (gdouble)(last - start) / (n - 1) : 0.0;
  gdouble at = start;
  for (gint j = 0; j < n; j++, at += step) positions[(gsize)j] = std::min((gint)at, last);
  positions.back() = last;
  return positions;
}

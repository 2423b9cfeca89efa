// The preview's size and where it samples the selection.
#ifndef XENOTONE_PREVIEW_GEOMETRY_H
#define XENOTONE_PREVIEW_GEOMETRY_H

#include <glib.h>

#include <vector>

struct PreviewSize {
  gint width;
  gint height;
};

// The longer side of the selection becomes min(side, 128), the other keeps
// the aspect ratio (integer arithmetic); each side is at least 2, so the
// sampling steps below never divide by zero.
PreviewSize preview_size(gint sel_width, gint sel_height);

// The n (>= 2) coordinates at which a preview samples the span start..end-1:
// start, then repeated additions of (end - 1 - start) / (n - 1), truncated.
// The last one is end - 1 itself, which the additions can miss by rounding.
std::vector<gint> preview_sample_positions(gint start, gint end, gint n);

#endif

// Adaptive supersampling of a pixel rectangle: corner samples of each pixel,
// recursive subdivision where corners differ, and samples on shared edges
// computed once.
#ifndef GLAREX_ASUPSAMPLE_H
#define GLAREX_ASUPSAMPLE_H

#include <glib.h>

struct SupersampleColor {
  gdouble r, g, b, a;
};

typedef void (*SupersampleRenderFunc)(gdouble x, gdouble y, SupersampleColor *color,
                                      gpointer render_data);
typedef void (*SupersamplePutPixelFunc)(gint x, gint y, SupersampleColor color,
                                        gpointer put_pixel_data);
typedef void (*SupersampleProgressFunc)(gint y1, gint y2, gint y, gpointer progress_data);
// Sets colors[j] to the colour render gives at the point (x1 + j + xoffset, y),
// j = 0 .. n - 1.
typedef void (*SupersampleRenderRowFunc)(gint x1, gint n, gdouble xoffset, gdouble y,
                                         SupersampleColor *colors, gpointer render_data);
// Receives the final colours of the pixels x1 .. x1 + n - 1 of row y.
typedef void (*SupersamplePutRowFunc)(gint x1, gint n, gint y, const SupersampleColor *colors,
                                      gpointer put_data);

// Deepest subdivision accepted: 2^16 sub-pixels a side already needs far
// more memory than any machine has; callers check their depths against it.
#define SUPERSAMPLE_MAX_DEPTH 16

// Renders the pixels x1..x2, y1..y2 (inclusive) and returns the number of
// render calls. put_pixel and progress may be NULL. max_depth must lie in
// 0..SUPERSAMPLE_MAX_DEPTH (others render nothing and return 0).
gulong adaptive_supersample_area(gint x1, gint y1, gint x2, gint y2, gint max_depth,
                                 gdouble threshold, SupersampleRenderFunc render,
                                 gpointer render_data, SupersamplePutPixelFunc put_pixel,
                                 gpointer put_pixel_data, SupersampleProgressFunc progress,
                                 gpointer progress_data);

// The same pixels and render count, for callers that work a row at a time:
// the samples at the pixel corners of each row's edges, which every pixel
// needs, come from render_row (the top edge's for the first row, the bottom
// edge's before each row's pixels), render gives the samples inside pixels,
// and put_row (may be NULL) receives each row's pixels before progress is
// called.
gulong adaptive_supersample_rows(gint x1, gint y1, gint x2, gint y2, gint max_depth,
                                 gdouble threshold, SupersampleRenderFunc render,
                                 SupersampleRenderRowFunc render_row, gpointer render_data,
                                 SupersamplePutRowFunc put_row, gpointer put_data,
                                 SupersampleProgressFunc progress, gpointer progress_data);

#endif

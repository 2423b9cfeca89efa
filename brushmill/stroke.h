// Per-stroke operations of the painter: a brush's relief channel and sum,
// a pixel's hue, laying one stroke (drop shadow, darkened edges, relief)
// and choosing the best-matching brush for the adaptive rules.
//
// A brush's red channel is its coverage, green its relief map, blue the
// darkening map of colour brushes and the coverage of shadow brushes.
#ifndef BRUSHMILL_STROKE_H
#define BRUSHMILL_STROKE_H

#include <glib.h>

#include "ppmtool.h"
#include "settings.h"

void prepbrush(ppm_image *brush);
double sumbrush(const ppm_image *brush);
// Hue 0..254 of one RGB pixel; 0 for grays.
int gethue(const guchar *rgb);

// The byte tables of one painting's compositing: every product of a byte
// and a factor that depends only on a byte and the painting's settings.
struct stroke_tables {
  double coverage[256];          // v / 255
  guchar darken[256][256];       // [v][c]: (int)(c * (1 - v / 255) * dark)
  guchar colorbrush[256][256];   // [blue][c]: (int)(c * (1 - blue / 255))
  double shadow_factor[256];     // [s]: 1 - s / 255 * darkness / 100
  guchar relief[256][256];       // [green][c]: lightening toward white
  gboolean relief_on;            // brushrelief / 100 > 0.001
  gboolean blends_in_range;      // 0 <= 1 - generaldarkedge <= 1
  gboolean shadow_in_range;      // 0 <= generalshadowdarkness <= 100
  gboolean color_brush;          // colorbrushes
  int shadow_offset;             // depth - 2 * blur
};
void stroke_tables_init(stroke_tables *t, const brushmill_vals_t *vals);

// Lays brush (and shadow, when not NULL) with its top-left corner at (x, y)
// onto the painting and its transparency (may be NULL). The brush must lie
// inside the painting; the shadow is clipped.
void applybrush_with(const stroke_tables *t, const ppm_image *brush, const ppm_image *shadow,
                     ppm_image *p, ppm_image *a, int x, int y, int r, int g, int b);
// The same with tables made from runningvals.
void applybrush(const ppm_image *brush, const ppm_image *shadow, ppm_image *p, ppm_image *a,
                int x, int y, int r, int g, int b);

// Index of the brush among start, start + step, ... below end whose
// footprint at (x, y) covers the most uniform part of p (ties chosen at
// random). Brushes with sum 0 are skipped; 0 with a message when none is
// left.
int bestbrush(const ppm_image *p, const ppm_image *a, int tx, int ty, const ppm_image *brushes,
              int num, const double *brushsum, int start, int step);

// The stroke colour under the brush at (x, y) for colortype 0: the
// coverage-weighted mean, black for a brush of sum 0.
void brush_average_color(const ppm_image *brush, double sum, const ppm_image *src, int x, int y,
                         int *r, int *g, int *b);

#endif

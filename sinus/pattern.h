// Sine pattern synthesis: the coefficients of three plane waves drawn from
// the C library generator, and the per-pixel value that maps them through a
// blend curve and an exponent onto two colours.
#ifndef SINUS_PATTERN_H
#define SINUS_PATTERN_H

#include <glib.h>

#include "settings.h"

// Coefficients for one rendering (drawable or preview).
struct SinusParams {
  gint32 height, width;  // size of the area the coordinates are normalised by
  gdouble c11, c12, c13;  // first wave: x factor, y factor, phase
  gdouble c21, c22, c23;  // second wave
  gdouble c31, c32, c33;  // third wave, fading between the first two
  gdouble (*blend_func)(gdouble);
  gdouble blend_exponent;  // exp (blend_power)
  gdouble complex;
  guchar color[4];         // start colour, R, G, B, A
  gint32 dr, dg, db, da;   // end colour minus start colour
};

// The blend curves, all with results in 0..1.
gdouble linear(gdouble v);
gdouble bilinear(gdouble v);
gdouble cosinus(gdouble v);

// Fills everything but `width` and `height` from vals: reseeds the C library
// generator with vals.seed and draws the nine coefficients. Gray drawables
// and colors 0 go from white to black; colors 1 from background to
// foreground; any other value from col1 to col2. Alphas always come from
// col1 and col2.
void prepare_coef(SinusParams *params, const SinusVals &vals, gboolean drawable_is_grayscale,
                  const guchar foreground[3], const guchar background[3]);

// Fill one piece of w x h pixels at (x, y) of the area (absolute
// coordinates; width and height of params must be positive) with 1 (gray),
// 2 (gray, alpha), 3 (RGB) or 4 (RGBA) bytes per pixel; rows rowstride bytes
// apart.
void compute_block_1(guchar *data, gint rowstride, gint x, gint y, gint w, gint h,
                     const SinusParams *params);
void compute_block_2(guchar *data, gint rowstride, gint x, gint y, gint w, gint h,
                     const SinusParams *params);
void compute_block_3(guchar *data, gint rowstride, gint x, gint y, gint w, gint h,
                     const SinusParams *params);
void compute_block_4(guchar *data, gint rowstride, gint x, gint y, gint w, gint h,
                     const SinusParams *params);

// The compute function for bpp bytes per pixel, nullptr outside 1..4.
using SinusComputeBlock = void (*)(guchar *, gint, gint, gint, gint, gint, const SinusParams *);
SinusComputeBlock sinus_compute_block_for(guint bpp);

#endif

// The flare as the supersampler's samples: colours in 0..1, each sample over
// the source pixel nearest to it.
#ifndef GLAREX_FLARE_SAMPLES_H
#define GLAREX_FLARE_SAMPLES_H

#include <glib.h>

#include <array>

#include "asupsample.h"

// byte / 255 for every byte.
inline constexpr std::array<gdouble, 256> flare_sample_by255 = [] {
  std::array<gdouble, 256> q{};
  for (gint v = 0; v < 256; v++) q[v] = v / 255.0;
  return q;
}();

// The source pixel nearest to a sample coordinate: floor (v + 0.5), for v
// within the range of gint (sample points lie within half a pixel of one).
inline gint flare_sample_source(gdouble v) {
  const gdouble w = v + 0.5;
  const gint i = (gint)w;
  return i - (w < i);
}

// An RGBA pixel as a sample colour, each byte / 255.
inline void flare_sample_color(SupersampleColor *color, const guchar *rgba) {
  color->r = flare_sample_by255[rgba[0]];
  color->g = flare_sample_by255[rgba[1]];
  color->b = flare_sample_by255[rgba[2]];
  color->a = flare_sample_by255[rgba[3]];
}

// The flare's sample colours at the points (x1 + j + xoffset, y) over the
// RGBA pixels pixels[j], j = 0 .. n - 1, which it overwrites with the
// flare's pixels.
void flare_sample_row(SupersampleColor *colors, gint x1, gint n, gdouble xoffset, gdouble y,
                      guchar *pixels);

#endif

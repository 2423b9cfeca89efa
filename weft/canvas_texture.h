// The canvas texture: a woven height field of 128 x 128 signed texels, and the
// order in which each light direction reads it.
#ifndef WEFT_CANVAS_TEXTURE_H
#define WEFT_CANVAS_TEXTURE_H

#include <glib.h>

inline constexpr gint kWeftTextureSize = 128;

// Row by row: texel [r][c] is sdata[128 * r + c]. Generated at build time by
// canvas_gen: a plain weave of about 3 texels per thread, periodic in both
// axes, shaded as lit from the top right; values -75..75, mean about 0,
// standard deviation about 29.
extern const gint8 sdata[kWeftTextureSize * kWeftTextureSize];

// Light directions and what they read for texture column c (along the image
// row) and texture row r (down the image).
enum WeftDirection : gint32 {
  WEFT_TOP_RIGHT = 0,     // [r][c]
  WEFT_TOP_LEFT = 1,      // [r][127 - c]
  WEFT_BOTTOM_LEFT = 2,   // [c][r]
  WEFT_BOTTOM_RIGHT = 3,  // [c][127 - r]
};

// The 128 texels that image rows with texture row counter r read, for
// c = 0..127. r is taken modulo 128; a direction outside 0..3 reads like 0.
void weft_texture_row(gint r, gint32 direction, gint8 texels[kWeftTextureSize]);

#endif

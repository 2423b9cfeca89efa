// The per-row emboss of the canvas filter, free of the host: one image row in,
// one out.
#ifndef WEFT_EMBOSS_H
#define WEFT_EMBOSS_H

#include <glib.h>

#include "canvas_texture.h"

// Embosses width pixels of bpp bytes (1 gray, 2 gray + alpha, 3 RGB, 4 RGBA)
// from src into dest: pixel x takes the texel t = texels[x % 128], and each
// colour channel p becomes trunc(p + t * depth * 0.25), clamped to 0..255;
// alpha bytes are copied unchanged. src and dest may be the same buffer; other
// bpp values leave dest untouched. Bytes are identical to evaluating that
// double formula for every channel.
void weft_emboss_texels(const guchar *src, guchar *dest, gint width, gint bpp,
                        const gint8 texels[kWeftTextureSize], gint32 depth);

// One image row with texture row counter r and light direction `direction`
// (weft_texture_row), at depth `depth` (mult = depth * 0.25).
void weft_emboss_row(const guchar *src, guchar *dest, gint width, gint bpp, gint r,
                     gint32 direction, gint32 depth);

#endif

#include "emboss.h"

#include <algorithm>
#include <cstddef>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// With mult = depth / 4, p + t * mult = (4p + t * depth) / 4 exactly, so the
// truncated and clamped result is clamp(p + floor(t * depth / 4), 0, 255): a
// negative sum clamps to 0 whether it is floored or truncated. Each texel
// therefore shifts its colour channels by one integer; shifts beyond +-255
// saturate in the same way, so they are limited to that range.
gint texel_shift(gint8 t, gint32 depth) {
  const gint64 quarters = (gint64)t * depth;
  return (gint)std::clamp<gint64>(quarters >> 2, -255, 255);  // >> floors
}

// Applies per-byte rises and falls (one of them 0 for every byte) that repeat
// every `period` bytes, a multiple of 16.
void apply_pattern(const guchar *src, guchar *dest, size_t bytes, const guchar *rise,
                   const guchar *fall, size_t period) {
  for (size_t start = 0; start < bytes; start += period) {
    const size_t n = std::min(period, bytes - start);
    const guchar *s = src + start;
    guchar *d = dest + start;
    size_t i = 0;
#ifdef __SSE2__
    for (; i + 16 <= n; i += 16) {
      const __m128i p = _mm_loadu_si128((const __m128i *)(s + i));
      const __m128i up = _mm_load_si128((const __m128i *)(rise + i));
      const __m128i down = _mm_load_si128((const __m128i *)(fall + i));
      _mm_storeu_si128((__m128i *)(d + i), _mm_subs_epu8(_mm_adds_epu8(p, up), down));
    }
#endif
    for (; i < n; i++) d[i] = (guchar)std::clamp((gint)s[i] + rise[i] - fall[i], 0, 255);
  }
}

}  // namespace

void weft_emboss_texels(const guchar *src, guchar *dest, gint width, gint bpp,
                        const gint8 texels[kWeftTextureSize], gint32 depth) {
  if (width <= 0 || bpp < 1 || bpp > 4) return;
  const gint colours = bpp >= 3 ? 3 : 1;
  const gint used = std::min(width, kWeftTextureSize);
  // One texture period of per-byte shifts; alpha bytes shift by 0.
  alignas(16) guchar rise[kWeftTextureSize * 4] = {};
  alignas(16) guchar fall[kWeftTextureSize * 4] = {};
  for (gint c = 0; c < used; c++) {
    const gint shift = texel_shift(texels[c], depth);
    for (gint k = 0; k < colours; k++) {
      rise[c * bpp + k] = (guchar)std::max(shift, 0);
      fall[c * bpp + k] = (guchar)std::max(-shift, 0);
    }
  }
  apply_pattern(src, dest, (size_t)width * (size_t)bpp, rise, fall,
                (size_t)kWeftTextureSize * (size_t)bpp);
}

void weft_emboss_row(const guchar *src, guchar *dest, gint width, gint bpp, gint r,
                     gint32 direction, gint32 depth) {
  gint8 texels[kWeftTextureSize];
  weft_texture_row(r, direction, texels);
  weft_emboss_texels(src, dest, width, bpp, texels, depth);
}

#include "colormap2.h"

#include <algorithm>
#include <cmath>

#include "bounded_sine.h"

namespace {

// trunc(x) for a result that belongs in 0..255: clamped, NaN gives 0.
gint16 to_channel(gdouble x) {
  if (std::isnan(x)) return 0;
  if (x < 0.0) return 0;
  if (x > 255.0) return 255;
  return (gint16)x;
}

// std::trunc, bit for bit (the sign of zero included), without a library
// call where the value fits an integer.
gdouble trunc_double(gdouble x) {
  if (!(std::fabs(x) < 4503599627370496.0)) return x;  // 2^52: already integral, inf or NaN
  return std::copysign((gdouble)(gint64)x, x);
}

// One RGB-model channel: v' = trunc((sin((a / 180 + (v / 127.5 - 1) f) pi) + 1) 127.5 + 0.5).
gint16 wave_channel(gint v, gdouble frequency, gdouble angle) {
  return to_channel(
      (std::sin((angle / 180.0 + (v / 127.5 - 1.0) * frequency) * G_PI) + 1.0) * 127.5 + 0.5);
}

// One HSL component x in 0..1 through the wave: (sin(argument) + 1) / 2.
gdouble wave_argument(gdouble x, gdouble frequency, gdouble angle) {
  return (angle / 180.0 + (2.0 * x - 1.0) * frequency) * G_PI;
}
gdouble wave_component(gdouble x, gdouble frequency, gdouble angle) {
  return (std::sin(wave_argument(x, frequency, angle)) + 1.0) * 0.5;
}

// rgb_to_hsl and hsl_to_rgb are built from these stages, so that the fast
// path below computes every piece with the very same operations.

// Lightness and saturation depend on the largest and smallest channel only.
// False when the hue stays unset (no lightness or no chroma); *s is then
// untouched (no lightness) or 0.
bool lightness_saturation(gdouble max, gdouble min, gdouble *s, gdouble *l) {
  *l = (max + min) / 2.0;
  if (*l <= 0.0) return false;
  gdouble delta = max - min;
  *s = delta;
  if (*s <= 0.0) return false;
  *s = *l <= 0.5 ? delta / (max + min) : delta / (2.0 - max - min);
  return true;
}

gdouble hue(gdouble r, gdouble g, gdouble b, gdouble max, gdouble min) {
  gdouble delta = max - min;
  gdouble h;
  if (r == max)
    h = g == min ? 5.0 + (max - b) / delta : 1.0 - (max - g) / delta;
  else if (g == max)
    h = b == min ? 1.0 + (max - r) / delta : 3.0 - (max - b) / delta;
  else
    h = r == min ? 3.0 + (max - g) / delta : 5.0 - (max - r) / delta;
  return h / 6.0;
}

// The part of hsl_to_rgb that does not depend on the hue: v, m and the
// factor v ((v - m) / v) of the hue's fraction. v <= 0 means black.
struct HslChroma {
  gdouble v, m, c;
};

HslChroma hsl_chroma(gdouble s, gdouble l) {
  HslChroma k;
  k.v = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
  if (k.v <= 0.0) return k;
  k.m = 2.0 * l - k.v;
  k.c = k.v * ((k.v - k.m) / k.v);
  return k;
}

void hsl_sextant(gdouble h, const HslChroma &k, gdouble *r, gdouble *g, gdouble *b) {
  if (k.v <= 0.0) {
    *r = *g = *b = 0.0;
    return;
  }
  gdouble sextant = trunc_double(6.0 * h);  // kept in floating point: h may be anything
  gdouble vsf = k.c * (6.0 * h - sextant);
  gdouble mid1 = k.m + vsf;
  gdouble mid2 = k.v - vsf;
  if (sextant == 0.0) {
    *r = k.v;
    *g = mid1;
    *b = k.m;
  } else if (sextant == 1.0) {
    *r = mid2;
    *g = k.v;
    *b = k.m;
  } else if (sextant == 2.0) {
    *r = k.m;
    *g = k.v;
    *b = mid1;
  } else if (sextant == 3.0) {
    *r = k.m;
    *g = mid2;
    *b = k.v;
  } else if (sextant == 4.0) {
    *r = mid1;
    *g = k.m;
    *b = k.v;
  } else if (sextant == 5.0) {
    *r = k.v;
    *g = k.m;
    *b = mid2;
  }
}

// The bytes of hsl_sextant's colour; (r, g, b) is the input colour, kept
// when the hue has no sextant.
guint32 sextant_bytes(gdouble h, const HslChroma &k, gdouble r, gdouble g, gdouble b) {
  hsl_sextant(h, k, &r, &g, &b);
  return ((guint32)to_channel(r * 255.0 + 0.5) << 16) |
         ((guint32)to_channel(g * 255.0 + 0.5) << 8) | (guint32)to_channel(b * 255.0 + 0.5);
}

// How far the fast hue may be from the library's: kBoundedSineError plus the
// rounding of (sin + 1) / 2, with a wide margin.
constexpr gdouble kHueMargin = 1.0e-11;

gsize pair_index(guint max, guint min) { return (gsize)max * (max + 1) / 2 + min; }

// The cache of recent colours: direct-mapped on a hash of the colour.
constexpr guint kCacheBits = 16;
guint32 cache_slot(guint32 rgb) { return (rgb * 0x9E3779B1u) >> (32 - kCacheBits); }

}  // namespace

void rgb_to_hsl(gdouble r, gdouble g, gdouble b, gdouble *h, gdouble *s, gdouble *l) {
  gdouble max = r > g ? r : g;
  if (b >= max) max = b;
  gdouble min = r < g ? r : g;
  if (b < min) min = b;
  if (lightness_saturation(max, min, s, l)) *h = hue(r, g, b, max, min);
}

void hsl_to_rgb(gdouble h, gdouble s, gdouble l, gdouble *r, gdouble *g, gdouble *b) {
  hsl_sextant(h, hsl_chroma(s, l), r, g, b);
}

void transform(gint16 *r, gint16 *g, gint16 *b, const Xenotone2Values &vals) {
  if (vals.colormodel == XENOTONE2_RGB_MODEL) {
    if (vals.redmode) *r = wave_channel(*r, vals.redfrequency, vals.redangle);
    if (vals.greenmode) *g = wave_channel(*g, vals.greenfrequency, vals.greenangle);
    if (vals.bluemode) *b = wave_channel(*b, vals.bluefrequency, vals.blueangle);
  } else if (vals.colormodel == XENOTONE2_HSL_MODEL) {
    gdouble rd = *r / 255.0, gd = *g / 255.0, bd = *b / 255.0;
    gdouble h = 0.0, s = 0.0, l = 0.0;  // the unset hue and saturation are 0
    rgb_to_hsl(rd, gd, bd, &h, &s, &l);
    if (vals.redmode) h = wave_component(h, vals.redfrequency, vals.redangle);
    if (vals.greenmode) s = wave_component(s, vals.greenfrequency, vals.greenangle);
    if (vals.bluemode) l = wave_component(l, vals.bluefrequency, vals.blueangle);
    hsl_to_rgb(h, s, l, &rd, &gd, &bd);
    *r = to_channel(rd * 255.0 + 0.5);
    *g = to_channel(gd * 255.0 + 0.5);
    *b = to_channel(bd * 255.0 + 0.5);
  }
}

Xenotone2Mapper::Xenotone2Mapper(const Xenotone2Values &vals) : vals_(vals) {
  bool finite = std::isfinite(vals.redfrequency) && std::isfinite(vals.redangle) &&
                std::isfinite(vals.greenfrequency) && std::isfinite(vals.greenangle) &&
                std::isfinite(vals.bluefrequency) && std::isfinite(vals.blueangle);
  if (vals_.colormodel != XENOTONE2_HSL_MODEL) {
    // The RGB model maps each channel on its own; other models map nothing.
    for (gint v = 0; v < 256; v++) {
      gint16 r = (gint16)v, g = (gint16)v, b = (gint16)v;
      transform(&r, &g, &b, vals_);
      tables_.table[0][v] = (guint8)r;
      tables_.table[1][v] = (guint8)g;
      tables_.table[2][v] = (guint8)b;
    }
    return;
  }
  hsl_fast_ = finite;
  if (!hsl_fast_) return;
  cache_.assign((gsize)1 << kCacheBits, 0);
  for (gint v = 0; v < 256; v++) unit_[v] = v / 255.0;
  pairs_.resize(pair_index(255, 255) + 1);
  for (guint max = 0; max < 256; max++)
    for (guint min = 0; min <= max; min++) {
      gdouble s = 0.0, l = 0.0;
      PairPiece &p = pairs_[pair_index(max, min)];
      p.has_hue = lightness_saturation(unit_[max], unit_[min], &s, &l);
      if (vals_.greenmode) s = wave_component(s, vals_.greenfrequency, vals_.greenangle);
      if (vals_.bluemode) l = wave_component(l, vals_.bluefrequency, vals_.blueangle);
      HslChroma k = hsl_chroma(s, l);
      p.v = k.v, p.m = k.m, p.c = k.c;
    }
  unset_hue_ = vals_.redmode ? wave_component(0.0, vals_.redfrequency, vals_.redangle) : 0.0;
}

// Everything of one pixel that does not need the hue's sine.
struct Xenotone2Mapper::PixelParts {
  HslChroma k;
  gdouble r, g, b;  // the input colour, kept when the hue has no sextant
  gdouble h;        // the hue, or its final value when `exact`
  bool exact;
};

Xenotone2Mapper::PixelParts Xenotone2Mapper::pixel_parts(const guchar *px) const {
  guint rb = px[0], gb = px[1], bb = px[2];
  guint max = rb > gb ? rb : gb, min = rb < gb ? rb : gb;
  if (bb > max) max = bb;
  if (bb < min) min = bb;
  const PairPiece &p = pairs_[pair_index(max, min)];
  PixelParts parts{{p.v, p.m, p.c}, unit_[rb], unit_[gb], unit_[bb], unset_hue_, true};
  if (p.has_hue) {
    parts.h = hue(parts.r, parts.g, parts.b, unit_[max], unit_[min]);
    parts.exact = !vals_.redmode;
  }
  return parts;
}

void Xenotone2Mapper::render_hsl(const guchar *src, guchar *dest, gsize width, guint bpp) {
  // In batches: first everything but the hue's sine (or the cached result),
  // then the sines of the batch together (independent, so they overlap),
  // then the bytes.
  constexpr gsize kBatch = 256;
  guint32 out[kBatch];
  guint16 pending[kBatch];
  PixelParts parts_of[kBatch];
  gdouble argument[kBatch], sine[kBatch];
  bool bounded[kBatch];
  for (gsize start = 0; start < width; start += kBatch) {
    gsize n = std::min(kBatch, width - start), npending = 0;
    const guchar *px = src + start * bpp;
    for (gsize i = 0; i < n; i++, px += bpp) {
      guint32 rgb = ((guint32)px[0] << 16) | ((guint32)px[1] << 8) | px[2];
      guint64 entry = cache_[cache_slot(rgb)];
      if ((guint32)(entry >> 32) == rgb + 1) {
        out[i] = (guint32)entry;
        continue;
      }
      PixelParts parts = pixel_parts(px);
      if (parts.exact) {
        out[i] = sextant_bytes(parts.h, parts.k, parts.r, parts.g, parts.b);
        cache_[cache_slot(rgb)] = ((guint64)(rgb + 1) << 32) | out[i];
        continue;
      }
      argument[npending] = wave_argument(parts.h, vals_.redfrequency, vals_.redangle);
      parts_of[npending] = parts;
      pending[npending++] = (guint16)i;
    }
    for (gsize j = 0; j < npending; j++) bounded[j] = bounded_sine(argument[j], &sine[j]);
    for (gsize j = 0; j < npending; j++) {
      const guchar *p = src + (start + pending[j]) * bpp;
      const PixelParts &parts = parts_of[j];
      // The fast sine's bytes are taken when they are the same at both ends
      // of an interval that holds the library's value, within one sextant
      // (the bytes are monotonic in the hue there); else the library's sine.
      bool done = false;
      guint32 result = 0;
      if (bounded[j]) {
        gdouble fast = (sine[j] + 1.0) * 0.5, lo = fast - kHueMargin, hi = fast + kHueMargin;
        if (trunc_double(6.0 * lo) == trunc_double(6.0 * hi)) {
          result = sextant_bytes(lo, parts.k, parts.r, parts.g, parts.b);
          done = result == sextant_bytes(hi, parts.k, parts.r, parts.g, parts.b);
        }
      }
      if (!done)
        result = sextant_bytes((std::sin(argument[j]) + 1.0) * 0.5, parts.k, parts.r, parts.g,
                               parts.b);
      out[pending[j]] = result;
      guint32 rgb = ((guint32)p[0] << 16) | ((guint32)p[1] << 8) | p[2];
      cache_[cache_slot(rgb)] = ((guint64)(rgb + 1) << 32) | result;
    }
    guchar *d = dest + start * bpp;
    px = src + start * bpp;
    for (gsize i = 0; i < n; i++, px += bpp, d += bpp) {
      for (guint k = 3; k < bpp; k++) d[k] = px[k];
      d[0] = (guchar)(out[i] >> 16);
      d[1] = (guchar)(out[i] >> 8);
      d[2] = (guchar)out[i];
    }
  }
}

void Xenotone2Mapper::render_row(const guchar *src, guchar *dest, gsize width, guint bpp) {
  if (vals_.colormodel != XENOTONE2_HSL_MODEL) {
    map_channels_row(src, dest, width, bpp, tables_);
    return;
  }
  if (hsl_fast_) {
    render_hsl(src, dest, width, bpp);
    return;
  }
  for (gsize i = 0; i < width; i++, src += bpp, dest += bpp) {
    gint16 r = src[0], g = src[1], b = src[2];
    transform(&r, &g, &b, vals_);
    for (guint k = 3; k < bpp; k++) dest[k] = src[k];
    dest[0] = (guchar)r;
    dest[1] = (guchar)g;
    dest[2] = (guchar)b;
  }
}

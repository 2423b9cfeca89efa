#include "colormap2.h"

#include <cmath>

namespace {

// trunc(x) for a result that belongs in 0..255: clamped, NaN gives 0.
gint16 to_channel(gdouble x) {
  if (std::isnan(x)) return 0;
  if (x < 0.0) return 0;
  if (x > 255.0) return 255;
  return (gint16)x;
}

// One RGB-model channel: v' = trunc((sin((a / 180 + (v / 127.5 - 1) f) pi) + 1) 127.5 + 0.5).
gint16 wave_channel(gint v, gdouble frequency, gdouble angle) {
  return to_channel(
      (std::sin((angle / 180.0 + (v / 127.5 - 1.0) * frequency) * G_PI) + 1.0) * 127.5 + 0.5);
}

// One HSL component x in 0..1 through the wave.
gdouble wave_component(gdouble x, gdouble frequency, gdouble angle) {
  return (std::sin((angle / 180.0 + (2.0 * x - 1.0) * frequency) * G_PI) + 1.0) * 0.5;
}

constexpr guint kCacheBits = 16;

}  // namespace

void rgb_to_hsl(gdouble r, gdouble g, gdouble b, gdouble *h, gdouble *s, gdouble *l) {
  gdouble max = r > g ? r : g;
  if (b >= max) max = b;
  gdouble min = r < g ? r : g;
  if (b < min) min = b;

  *l = (max + min) / 2.0;
  if (*l <= 0.0) return;

  gdouble delta = max - min;
  *s = delta;
  if (*s <= 0.0) return;
  *s = *l <= 0.5 ? delta / (max + min) : delta / (2.0 - max - min);

  gdouble rc = (max - r) / delta;
  gdouble gc = (max - g) / delta;
  gdouble bc = (max - b) / delta;
  gdouble hue;
  if (r == max)
    hue = g == min ? 5.0 + bc : 1.0 - gc;
  else if (g == max)
    hue = b == min ? 1.0 + rc : 3.0 - bc;
  else
    hue = r == min ? 3.0 + gc : 5.0 - rc;
  *h = hue / 6.0;
}

void hsl_to_rgb(gdouble h, gdouble s, gdouble l, gdouble *r, gdouble *g, gdouble *b) {
  gdouble v = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
  if (v <= 0.0) {
    *r = *g = *b = 0.0;
    return;
  }
  gdouble m = 2.0 * l - v;
  gdouble sextant = std::trunc(6.0 * h);  // kept in floating point: h may be anything
  gdouble fract = 6.0 * h - sextant;
  gdouble vsf = v * ((v - m) / v) * fract;
  gdouble mid1 = m + vsf;
  gdouble mid2 = v - vsf;
  if (sextant == 0.0) {
    *r = v;
    *g = mid1;
    *b = m;
  } else if (sextant == 1.0) {
    *r = mid2;
    *g = v;
    *b = m;
  } else if (sextant == 2.0) {
    *r = m;
    *g = v;
    *b = mid1;
  } else if (sextant == 3.0) {
    *r = m;
    *g = mid2;
    *b = v;
  } else if (sextant == 4.0) {
    *r = mid1;
    *g = m;
    *b = v;
  } else if (sextant == 5.0) {
    *r = v;
    *g = m;
    *b = mid2;
  }
}

void transform(gint16 *r, gint16 *g, gint16 *b, const Xenotone2Values &vals) {
  if (vals.colormodel == XENOTONE2_RGB_MODEL) {
    if (vals.redmode) *r = wave_channel(*r, vals.redfrequency, vals.redangle);
    if (vals.greenmode) *g = wave_channel(*g, vals.greenfrequency, vals.greenangle);
    if (vals.bluemode) *b = wave_channel(*b, vals.bluefrequency, vals.blueangle);
  } else if (vals.colormodel == XENOTONE2_HSL_MODEL) {
    gdouble rd = *r / 255.0, gd = *g / 255.0, bd = *b / 255.0;
    gdouble h = 0.0, s = 0.0, l = 0.0;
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
  if (vals_.colormodel == XENOTONE2_HSL_MODEL) {
    cache_.assign((gsize)1 << kCacheBits, 0);
    return;
  }
  // The RGB model maps each channel on its own; other models map nothing.
  for (gint v = 0; v < 256; v++) {
    gint16 r = (gint16)v, g = (gint16)v, b = (gint16)v;
    transform(&r, &g, &b, vals_);
    table_[0][v] = (guint8)r;
    table_[1][v] = (guint8)g;
    table_[2][v] = (guint8)b;
  }
}

guint32 Xenotone2Mapper::map_hsl(guint32 rgb) {
  guint32 slot = (rgb * 0x9E3779B1u) >> (32 - kCacheBits);
  guint64 entry = cache_[slot];
  if ((guint32)(entry >> 32) == rgb + 1) return (guint32)entry;
  gint16 r = (gint16)(rgb >> 16), g = (gint16)((rgb >> 8) & 0xff), b = (gint16)(rgb & 0xff);
  transform(&r, &g, &b, vals_);
  guint32 result = ((guint32)r << 16) | ((guint32)g << 8) | (guint32)b;
  cache_[slot] = ((guint64)(rgb + 1) << 32) | result;
  return result;
}

void Xenotone2Mapper::render_row(const guchar *src, guchar *dest, gsize width, guint bpp) {
  if (cache_.empty()) {
    const guint8 *tr = table_[0], *tg = table_[1], *tb = table_[2];
    for (gsize i = 0; i < width; i++, src += bpp, dest += bpp) {
      guchar r = tr[src[0]], g = tg[src[1]], b = tb[src[2]];
      for (guint k = 3; k < bpp; k++) dest[k] = src[k];
      dest[0] = r;
      dest[1] = g;
      dest[2] = b;
    }
    return;
  }
  for (gsize i = 0; i < width; i++, src += bpp, dest += bpp) {
    guint32 out = map_hsl(((guint32)src[0] << 16) | ((guint32)src[1] << 8) | src[2]);
    for (guint k = 3; k < bpp; k++) dest[k] = src[k];
    dest[0] = (guchar)(out >> 16);
    dest[1] = (guchar)(out >> 8);
    dest[2] = (guchar)out;
  }
}

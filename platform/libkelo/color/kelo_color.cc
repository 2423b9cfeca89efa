/*
 * Converts one colour in place between RGB and HSV, all channels 0 to 255 and hue a circle of 256
 * steps. Both directions clamp their inputs first and use rounded integer arithmetic; the coarse
 * hue makes round trips inexact, though the largest channel survives.
 */
#include "kelo.h"

namespace {

inline gint clamp_byte(gint v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Division rounding toward minus infinity (the numerator may be negative).
inline gint floor_div(gint a, gint b) {
  gint q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

extern "C" void kelo_rgb_to_hsv(gint *red, gint *green, gint *blue) {
  const gint r = clamp_byte(*red), g = clamp_byte(*green), b = clamp_byte(*blue);
  const gint max = r > g ? (r > b ? r : b) : (g > b ? g : b);
  const gint min = r < g ? (r < b ? r : b) : (g < b ? g : b);
  const gint d = max - min;
  gint h = 0, s = 0;
  // Rounds 255 * d / max to nearest; black keeps saturation 0, avoiding division by zero.
  if (max > 0) s = (510 * d + max) / (2 * max);
  if (d > 0) {
    gint n;
    if (r == max)
      n = g - b;
    else if (g == max)
      n = 2 * d + (b - r);
    else
      n = 4 * d + (r - g);
    // Reds leaning to blue have negative n: (255, 0, 255) gives -43, wrapped below to 213.
    h = floor_div(256 * n + 3 * d, 6 * d) % 256;
    if (h < 0) h += 256;
  }
  *red = h;
  *green = s;
  *blue = max;
}

extern "C" void kelo_hsv_to_rgb(gint *hue, gint *saturation, gint *value) {
  const gint h = clamp_byte(*hue), s = clamp_byte(*saturation), v = clamp_byte(*value);
  if (s == 0) {
    *hue = *saturation = *value = v;
    return;
  }
  const gint h6 = 6 * h;
  const gint sector = h6 / 256, f = h6 % 256;
  const gint p = (v * (255 - s) + 127) / 255;
  // 65280 is 255 * 256, the scale of s * f. Hue 43 at full s and v has f = 2, so q is 253.
  const gint q = (v * (65280 - s * f) + 32640) / 65280;
  const gint t = (v * (65280 - s * (256 - f)) + 32640) / 65280;
  gint r, g, b;
  switch (sector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  *hue = r;
  *saturation = g;
  *value = b;
}

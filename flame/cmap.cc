// Built-in colormap lookup and the HSV conversions.
#include "cmap.h"

#include <cmath>

#include "random.h"

// The order of the checks matters: the random draw comes first, so a negative draw is also raised
// to map 0, and the modulo then sees no negative value, for which C++ would give a negative
// remainder.
int get_cmap(int index, double (*out)[3], int n) {
  if (index == -1) index = flame_random_draw();
  if (index < 0) index = 0;
  index %= NCMAPS;
  const unsigned char(*map)[3] = the_cmaps()[index];
  for (int i = 0; i < n; i++) {
    // The product is 64-bit so a large n cannot overflow it, and e stays below 256 because i < n.
    // With n = 100, i = 99 reads entry 253; with n = 256 the copy is one to one.
    const int e = (int)(((long long)i * 256) / n);
    for (int c = 0; c < 3; c++) out[i][c] = map[e][c] / 255.0;
  }
  return index;
}

void rgb2hsv(const double rgb[3], double hsv[3]) {
  const double r = rgb[0], g = rgb[1], b = rgb[2];
  double max = r, min = r;
  if (g > max) max = g;
  if (b > max) max = b;
  if (g < min) min = g;
  if (b < min) min = b;
  const double delta = max - min;
  const double v = max;
  const double s = max != 0.0 ? delta / max : 0.0;
  double h = 0.0;
  // Grays have delta 0, so they skip the divisions and keep hue 0.
  if (s != 0.0) {
    const double rc = (max - r) / delta, gc = (max - g) / delta, bc = (max - b) / delta;
    if (r == max)
      h = bc - gc;
    else if (g == max)
      h = 2.0 + rc - bc;
    else if (b == max)
      h = 4.0 + gc - rc;
    // Red with some blue comes out negative: (1, 0, 0.5) gives 0.5 - 1 = -0.5, stored as 5.5.
    if (h < 0.0) h += 6.0;
  }
  hsv[0] = h;
  hsv[1] = s;
  hsv[2] = v;
}

void hsv2rgb(const double hsv[3], double rgb[3]) {
  double h = hsv[0];
  const double s = hsv[1], v = hsv[2];
  // A hue that is not finite, or so large that subtracting 6 leaves it
  // unchanged, would never leave the loops below.
  if (!std::isfinite(h)) h = 0.0;
  if (h >= 1e9 || h <= -1e9) h = std::fmod(h, 6.0);
  while (h >= 6.0) h -= 6.0;
  while (h < 0.0) h += 6.0;
  // -tiny + 6 rounds to 6, which is hue 0.
  if (h >= 6.0) h = 0.0;
  // After the wrapping i is 0 to 5, with 5 taking the default case. Hue 0.5 at full saturation and
  // value gives t = 0.5 and the colour (1, 0.5, 0).
  const double i = std::floor(h);
  const double f = h - i;
  const double p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
  switch ((int)i) {
    case 0: rgb[0] = v, rgb[1] = t, rgb[2] = p; break;
    case 1: rgb[0] = q, rgb[1] = v, rgb[2] = p; break;
    case 2: rgb[0] = p, rgb[1] = v, rgb[2] = t; break;
    case 3: rgb[0] = p, rgb[1] = q, rgb[2] = v; break;
    case 4: rgb[0] = t, rgb[1] = p, rgb[2] = v; break;
    default: rgb[0] = v, rgb[1] = p, rgb[2] = q; break;
  }
}

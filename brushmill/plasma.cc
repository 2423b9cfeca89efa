// Midpoint-displacement plasma.
#include "plasma.h"

#include <cstdlib>
#include <cstring>

#include "ppmtool.h"

// Draws gray plasma by seeding the four corners of an image and halving rectangles between them.
// The red channel holds the work, with 0 meaning "not set yet"; computed values are kept within 1
// to 255, so an edge shared by two rectangles is computed once. Green and blue are copied from red
// at the end. The order of the random draws shapes the picture, so reordering the steps changes
// the result for a given seed.
int brushmill_random(void) { return g_random_int_range(0, 2147483647); }

namespace {

int clampv(double v) {
  const int i = trunc_to_int(v);
  return i <= 0 ? 1 : i > 255 ? 255 : i;
}

guchar &red(ppm_image *p, int x, int y) { return ppm_pixel(p, x, y)[0]; }

// Each midpoint and the centre are computed (and draw their random
// number) only while still unset; d is then at least 2.
void mkplasma_sub(ppm_image *p, int x1, int x2, int y1, int y2, float s) {
  const int dx = std::abs(x1 - x2), dy = std::abs(y1 - y2);
  if (dx == 0 && dy == 0) return;
  const int xm = (x1 + x2) / 2, ym = (y1 + y2) / 2;
  auto midpoint = [&](int x, int y, int ax, int ay, int bx, int by, int d) {
    if (red(p, x, y) != 0) return;
    const int r = brushmill_random();
    // The noise shrinks with the edge: d 8 and s 1 give offsets from -4 to 3.
    red(p, x, y) = (guchar)clampv((red(p, ax, ay) + red(p, bx, by)) * 0.5 + (r % d - d * 0.5) * s);
  };
  midpoint(xm, y1, x1, y1, x2, y1, dx);
  midpoint(xm, y2, x1, y2, x2, y2, dx);
  midpoint(x1, ym, x1, y1, x1, y2, dy);
  midpoint(x2, ym, x2, y1, x2, y2, dy);
  if (red(p, xm, ym) == 0) {
    const int r = brushmill_random();
    const int sum = red(p, x1, y1) + red(p, x2, y1) + red(p, x1, y2) + red(p, x2, y2);
    // With dx = dy = 4 and s 1, the centre strays from the corners' mean by -2 to 1.5.
    red(p, xm, ym) =
        (guchar)clampv(sum * 0.25 + ((r % (dx + dy)) * 0.5 - (dx + dy) * 0.25) * s);
  }
  if (dx > 1) {
    mkplasma_sub(p, x1, xm, y1, ym, s);
    mkplasma_sub(p, xm, x2, y1, ym, s);
  }
  if (dy > 1) {
    mkplasma_sub(p, x1, xm, ym, y2, s);
    mkplasma_sub(p, xm, x2, ym, y2, s);
  }
}

}  // namespace

void mkgrayplasma(ppm_image *p, float scale) {
  const size_t n = (size_t)p->width * p->height;
  for (size_t i = 0; i < n; i++) p->pixels[i * 3] = 0;
  const int X = p->width - 1, Y = p->height - 1;
  const int corners[4][2] = {{0, 0}, {0, Y}, {X, 0}, {X, Y}};
  for (const auto &c : corners) red(p, c[0], c[1]) = (guchar)(brushmill_random() % 255 + 1);
  mkplasma_sub(p, 0, X, 0, Y, scale);
  for (size_t i = 0; i < n; i++) p->pixels[i * 3 + 1] = p->pixels[i * 3 + 2] = p->pixels[i * 3];
}

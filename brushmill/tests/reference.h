// Plain transcriptions of the painter's steps, for the tests and the
// benchmarks to hold the fast paths against: each loop as the steps read,
// with nothing shared, hoisted or skipped.
#ifndef BRUSHMILL_TESTS_REFERENCE_H
#define BRUSHMILL_TESTS_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "ppmtool.h"
#include "settings.h"
#include "stroke.h"

namespace brushmill_reference {

// Works backwards: each target pixel looks up the source at its own angle minus the turn, so no
// target pixel is left unfilled. At 90 degrees a pixel right of the centre reads from above it, a
// clockwise turn on screen. The size stays the same, so corners need padding beforehand.
inline void plain_freerotate(ppm_image *p, double amount) {
  const double f = amount * G_PI * 2 / 360.0;
  ppm_image tmp;
  newppm(&tmp, p->width, p->height);
  for (int y = 0; y < p->height; y++)
    for (int x = 0; x < p->width; x++) {
      const double dx = x - p->width / 2.0, dy = y - p->height / 2.0;
      const double r = std::sqrt(dx * dx + dy * dy), a = std::atan2(dy, dx);
      getrgb(p, (float)(p->width / 2.0 + r * std::cos(a - f)),
             (float)(p->height / 2.0 + r * std::sin(a - f)), ppm_pixel(&tmp, x, y));
    }
  // The source is read until the last pixel is done, so it is freed only here. The struct copy
  // then hands the new pixels to the caller, and tmp must not be freed.
  killppm(p);
  *p = tmp;
}

// A box average over the part of the window inside the image. With radii of 2 a corner pixel
// divides by 9, not 25, so edges do not darken. The division drops the fraction.
inline void plain_blur(ppm_image *p, int xrad, int yrad) {
  ppm_image tmp;
  newppm(&tmp, p->width, p->height);
  for (int y = 0; y < p->height; y++)
    for (int x = 0; x < p->width; x++) {
      int sum[3] = {0, 0, 0}, n = 0;
      for (int v = y - yrad; v <= y + yrad; v++)
        for (int u = x - xrad; u <= x + xrad; u++) {
          if (u < 0 || v < 0 || u >= p->width || v >= p->height) continue;
          const guchar *k = ppm_pixel(p, u, v);
          for (int c = 0; c < 3; c++) sum[c] += k[c];
          n++;
        }
      for (int c = 0; c < 3; c++) ppm_pixel(&tmp, x, y)[c] = (guchar)(sum[c] / n);
    }
  killppm(p);
  *p = tmp;
}

// Brush preparation step by step: every slot a copy of the prepared brush,
// rotated, scaled and trimmed on its own; then relief channels, the common
// padding and the shadows.
inline void plain_brushes(const brushmill_vals_t &v, const ppm_image *in,
                          std::vector<ppm_image> *out, std::vector<ppm_image> *shadows) {
  const guchar black[3] = {0, 0, 0};
  ppm_image b;
  copyppm(in, &b);
  // The aspect is a power of ten: 0 keeps the height, and -0.5 turns 100 rows into 31.
  resize(&b, b.width, (int)(std::pow(10, v.brushaspect) * b.height));
  // Taken after the aspect change, so the longer side ends up at sizelast: 200 by 100 with
  // sizelast 50 gives 50 by 25.
  const double scale = v.sizelast / std::max(b.width, b.height);
  if (v.brushgamma != 1) ppmgamma(&b, (float)(1 / v.brushgamma), 1, 1, 1);
  resize(&b, (int)(b.width * scale), (int)(b.height * scale));
  // The diagonal plus one is room enough for any angle. A 30 by 40 brush has d = 51 and becomes 72
  // by 62, so turning cuts no corner.
  const int d = (int)(std::sqrt((double)b.width * b.width + b.height * b.height) + 1);
  pad(&b, d - b.width, d - b.width, d - b.height, d - b.height, black);
  const int n = v.orientnum * v.sizenum;
  out->assign(n, ppm_image());
  for (auto &k : *out) copyppm(&b, &k);
  killppm(&b);
  for (int s = 0; s < v.sizenum; s++) {
    // Sizes run from sizelast down the slots to sizefirst. With 4, 8 and three sizes the factors
    // below are 1, 0.75 and 0.5. A single size uses sizefirst.
    const double f = v.sizenum > 1 ? (double)s / (v.sizenum - 1) : 1;
    for (int o = 0; o < v.orientnum; o++) {
      ppm_image *k = &(*out)[s * v.orientnum + o];
      // The span is divided by the count, so its end is not reached: 0 and 360 with four steps
      // give 0, 90, 180 and 270.
      plain_freerotate(k, v.orientfirst + o * v.orientlast / v.orientnum);
      rescale(k, (f * v.sizefirst + (1 - f) * v.sizelast) / v.sizelast);
      autocrop(k, 1);
    }
  }
  int maxw = 0, maxh = 0;
  for (auto &k : *out) {
    if (!v.colorbrushes) prepbrush(&k);
    maxw = std::max(maxw, k.width);
    maxh = std::max(maxh, k.height);
  }
  for (auto &k : *out) {
    // An odd remainder goes to the right and bottom: 5 splits into 2 and 3.
    const int dx = maxw - k.width, dy = maxh - k.height;
    pad(&k, dx / 2, dx - dx / 2, dy / 2, dy - dy / 2, black);
  }
  shadows->clear();
  if (!v.generaldropshadow) return;
  for (auto &k : *out) {
    ppm_image s;
    copyppm(&k, &s);
    ppmgamma(&s, 0, 1, 1, 0);
    // Each blur pass spreads by 2 pixels, so the margin has to grow with the number of passes.
    const int p = 2 * v.generalshadowblur;
    pad(&s, p, p, p, p, black);
    for (int i = 0; i < v.generalshadowblur; i++) plain_blur(&s, 2, 2);
    shadows->push_back(s);
  }
}

// One stroke as the compositing steps read, on the painting P and its
// transparency T (may be NULL).
inline void plain_applybrush(const brushmill_vals_t &v, const ppm_image *B, const ppm_image *S,
                             ppm_image *P, ppm_image *T, int x, int y, int r, int g, int b) {
  const double dark = 1 - v.generaldarkedge, relief = v.brushrelief / 100;
  if (S) {
    // Takes the shadow's margin back off. Depth 7 and blur 3 give x + 1, which puts the shadow of
    // the brush itself 7 pixels away.
    const int sx = x + v.generalshadowdepth - 2 * v.generalshadowblur;
    const int sy = y + v.generalshadowdepth - 2 * v.generalshadowblur;
    for (int i = 0; i < S->height; i++)
      for (int j = 0; j < S->width; j++) {
        const int X = sx + j, Y = sy + i;
        if (X < 0 || Y < 0 || X >= P->width || Y >= P->height) continue;
        const int s = ppm_pixel(S, j, i)[2];
        if (s == 0) continue;
        const double k = 1 - (s / 255.0) * (v.generalshadowdarkness / 100);
        for (int c = 0; c < 3; c++) ppm_pixel(P, X, Y)[c] = (guchar)(int)(ppm_pixel(P, X, Y)[c] * k);
        if (T) ppm_pixel(T, X, Y)[0] = (guchar)(int)(ppm_pixel(T, X, Y)[0] * k);
      }
  }
  const int col[3] = {r, g, b};
  for (int i = 0; i < B->height; i++)
    for (int j = 0; j < B->width; j++) {
      const int vv = ppm_pixel(B, j, i)[0];
      if (vv == 0) continue;
      // Unlike the shadow, the brush is not clipped, so x and y must place it inside the painting.
      guchar *p = ppm_pixel(P, x + j, y + i);
      guchar *t = T ? ppm_pixel(T, x + j, y + i) : nullptr;
      if (v.colorbrushes) {
        const double c = ppm_pixel(B, j, i)[2] / 255.0;
        for (int k = 0; k < 3; k++) p[k] = (guchar)(int)(p[k] * (1 - c));
        if (t) t[0] = (guchar)(int)(t[0] * (1 - c));
      }
      // With a = 0.2 and dark = 0.375, C is 0.3: an old 201 fades to 60, and paint of 252 brings
      // it to 110. At a = 1 the paint replaces the old colour.
      const double a = vv / 255.0, C = (1 - a) * dark;
      for (int k = 0; k < 3; k++) p[k] = (guchar)(int)(p[k] * C);
      if (t) t[0] = (guchar)(int)(t[0] * C);
      // The faded value was already cut to a whole number above. Joining the two steps would round
      // differently.
      for (int k = 0; k < 3; k++) p[k] = (guchar)(int)(p[k] + col[k] * a);
    }
  if (relief > 0.001)
    for (int i = 1; i < B->height; i++)
      for (int j = 1; j < B->width; j++) {
        // Runs after all paint is down and blends towards white by the height: at relief 1, a
        // height of 51 lifts 100 to 131. Transparency is left alone.
        double h = ppm_pixel(B, j, i)[1] * relief;
        // A relief above 1 can push h past 255, which would make the old colour's weight negative.
        if (h > 255) h = 255;
        if (h < 0.001) continue;
        guchar *p = ppm_pixel(P, x + j, y + i);
        for (int k = 0; k < 3; k++) p[k] = (guchar)(int)((255 * h + p[k] * (255 - h)) / 255);
      }
}

}  // namespace brushmill_reference

#endif

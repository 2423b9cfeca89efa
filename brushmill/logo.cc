/*
 * Computes a picture pixel by pixel: a paper tone, then the strokes of kStrokes blended over it in
 * table order, so later ones cover earlier ones, and finally packed RGB bytes.
 */
#include "logo.h"

#include <cmath>

namespace {

// An ellipse in pixel units, with the half sizes as its semi-axes. As y grows downward, a positive
// angle tilts it clockwise.
struct Stroke {
  double cx, cy;      // centre
  double angle;       // radians
  double half_length, half_width;
  guint8 r, g, b;
};

// Seven overlapping strokes across the field.
constexpr Stroke kStrokes[] = {
    {28, 40, -0.5, 26, 7, 178, 34, 34},   {58, 28, 0.35, 30, 6, 230, 145, 30},
    {86, 44, -0.2, 28, 8, 40, 110, 60},   {112, 26, 0.6, 24, 6, 30, 80, 160},
    {136, 46, -0.45, 27, 7, 120, 50, 140}, {158, 30, 0.25, 18, 6, 200, 170, 40},
    {90, 58, 0.05, 70, 3, 60, 40, 30},
};

}  // namespace

std::vector<guint8> brushmill_logo(void) {
  const gint w = brushmill_logo_width, h = brushmill_logo_height;
  std::vector<guint8> rgb((size_t)w * h * 3);
  for (gint y = 0; y < h; y++)
    for (gint x = 0; x < w; x++) {
      // Paper: a warm tone with a faint weave.
      const double weave = 6 * std::sin(x * 0.9) * std::sin(y * 1.1);
      double c[3] = {238 + weave - y * 0.2, 226 + weave - y * 0.3, 196 + weave - y * 0.4};
      for (const Stroke &s : kStrokes) {
        const double dx = x - s.cx, dy = y - s.cy;
        // Rotates the offset into the stroke's own axes, where d reaches 1 at the edge: 13 pixels
        // along a half_length of 26 gives 0.25.
        const double u = dx * std::cos(s.angle) + dy * std::sin(s.angle);
        const double v = -dx * std::sin(s.angle) + dy * std::cos(s.angle);
        const double along = u / s.half_length, across = v / s.half_width;
        const double d = along * along + across * across;
        if (d >= 1.0) continue;
        // Bristle marks run along the stroke; the edge fades out.
        const double bristles = 0.8 + 0.2 * std::sin(v * 3.7 + std::sin(u * 0.3));
        // Full cover up to d = 2/3, then a fade; d = 0.9 leaves 0.3 before the bristle factor.
        const double cover = std::fmin(1.0, (1.0 - d) * 3.0) * bristles;
        const double paint[3] = {(double)s.r, (double)s.g, (double)s.b};
        for (int k = 0; k < 3; k++) c[k] = c[k] * (1.0 - cover) + paint[k] * cover;
      }
      for (int k = 0; k < 3; k++) {
        // Clamped first, since converting an out-of-range double to guint8 is undefined.
        const double v = c[k] < 0 ? 0 : c[k] > 255 ? 255 : c[k];
        rgb[((size_t)y * w + x) * 3 + k] = (guint8)v;
      }
    }
  return rgb;
}

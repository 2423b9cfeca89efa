#include "pattern.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

double uniform_draw() { return (double)rand() / RAND_MAX; }
double signed_draw() { return 2.0 * uniform_draw() - 1.0; }
double phase_draw() { return uniform_draw() * kTwoPi; }

// The nearest multiple of 2 pi, n rounded toward zero as trunc does; kept in
// floating point so huge factors cannot overflow an integer.
double tile_factor(double c) {
  const double n = std::trunc(c / kTwoPi + 0.5);
  return 2.0 * n * kPi;
}

// Fractional part in 0..1.
inline double fraction(double v) {
  double f = v - std::trunc(v);
  if (f < 0.0) f += 1.0;
  return f;
}

// The blend curves, inlined into the pixel loops.
inline double linear_curve(double v) { return fraction(v); }
inline double bilinear_curve(double v) {
  const double f = fraction(v);
  return f <= 0.5 ? 2.0 * f : 2.0 - 2.0 * f;
}
inline double cosinus_curve(double v) { return 0.5 - 0.5 * std::sin((v + 0.25) * kPi * 2.0); }

// One wave is sin (cx X + cy Y + phase), summed left to right. A wave whose x
// factor is zero does not change along a row, and one whose y factor is zero
// does not change down a column: for finite X, Y >= 0 the zero product is the
// same signed zero everywhere, so computing such a wave once per row (or once
// per column of a piece) gives the same bits as computing it per pixel.
enum class WaveShape { varies_both, varies_y, varies_x };

WaveShape shape_of(double cx, double cy) {
  if (cx == 0.0) return WaveShape::varies_y;  // also the constant wave
  if (cy == 0.0) return WaveShape::varies_x;
  return WaveShape::varies_both;
}

// Per-piece state of one wave: the column terms cx * X, or the whole wave
// per column when it does not vary along y.
struct WaveTable {
  double cx, cy, phase;
  WaveShape shape;
  std::vector<double> column;  // cx * X (varies_both) or the wave (varies_x)

  WaveTable(double cx_, double cy_, double phase_, const std::vector<double> &xs, double y0)
      : cx(cx_), cy(cy_), phase(phase_), shape(shape_of(cx_, cy_)), column(xs.size()) {
    const double ty0 = cy * y0;
    for (size_t i = 0; i < xs.size(); i++) {
      const double tx = cx * xs[i];
      column[i] = shape == WaveShape::varies_x ? std::sin(tx + ty0 + phase) : tx;
    }
  }

  // The wave along one row at Y into out[0..w).
  void row(double Y, double x0, double *out) const {
    const size_t w = column.size();
    switch (shape) {
      case WaveShape::varies_y: {
        const double s = std::sin(cx * x0 + cy * Y + phase);
        for (size_t i = 0; i < w; i++) out[i] = s;
        break;
      }
      case WaveShape::varies_x:
        for (size_t i = 0; i < w; i++) out[i] = column[i];
        break;
      case WaveShape::varies_both: {
        const double ty = cy * Y;
        for (size_t i = 0; i < w; i++) out[i] = std::sin(column[i] + ty + phase);
        break;
      }
    }
  }
};

// J from the three waves of one pixel.
template <double (*Blend)(double), bool kPow>
inline double pixel_value(double s1, double s2, double m, double complex, double exponent) {
  const double g = s1 * (0.5 + 0.5 * m) + s2 * (0.5 - 0.5 * m);
  double j = Blend(complex * (0.5 + 0.5 * g));
  if (kPow) j = std::pow(j, exponent);
  if (!std::isfinite(j)) j = 0.0;
  return j;
}

// The colour terms held in locals: the byte stores could alias the
// parameters, which would otherwise be reloaded for every pixel.
struct ColourRamp {
  gint color[4];
  double d[4];
  explicit ColourRamp(const SinusParams &p)
      : color{p.color[0], p.color[1], p.color[2], p.color[3]},
        d{(double)p.dr, (double)p.dg, (double)p.db, (double)p.da} {}
};

// Pixel bytes for J; additions wrap to 8 bits.
template <int kBpp>
inline void store_pixel(guchar *dest, double j, const ColourRamp &c) {
  if constexpr (kBpp >= 3) {
    dest[0] = (guchar)(c.color[0] + (gint)(j * c.d[0]));
    dest[1] = (guchar)(c.color[1] + (gint)(j * c.d[1]));
    dest[2] = (guchar)(c.color[2] + (gint)(j * c.d[2]));
    if constexpr (kBpp == 4) dest[3] = (guchar)(c.color[3] + (gint)(j * c.d[3]));
  } else {
    dest[0] = (guchar)(gint)(j * 255);
    if constexpr (kBpp == 2) dest[1] = (guchar)(c.color[3] + (gint)(j * c.d[3]));
  }
}

template <int kBpp, double (*Blend)(double), bool kPow>
void fill_rows(guchar *data, gint rowstride, gint y, gint h, const SinusParams &p,
               const WaveTable (&waves)[3], double x0, double *s1, double *s2, double *m) {
  const size_t w = waves[0].column.size();
  const ColourRamp ramp(p);
  const double complex = p.complex, exponent = p.blend_exponent;
  for (gint r = 0; r < h; r++) {
    const double Y = (double)(y + r) / p.height;
    waves[0].row(Y, x0, s1);
    waves[1].row(Y, x0, s2);
    waves[2].row(Y, x0, m);
    guchar *d = data + (gsize)r * (gsize)rowstride;
    for (size_t i = 0; i < w; i++, d += kBpp)
      store_pixel<kBpp>(d, pixel_value<Blend, kPow>(s1[i], s2[i], m[i], complex, exponent), ramp);
  }
}

template <int kBpp>
void compute_block(guchar *data, gint rowstride, gint x, gint y, gint w, gint h,
                   const SinusParams &p) {
  if (w <= 0 || h <= 0) return;
  std::vector<double> xs((size_t)w);
  for (gint i = 0; i < w; i++) xs[(size_t)i] = (double)(x + i) / p.width;
  const double y0 = (double)y / p.height;
  const WaveTable waves[3] = {WaveTable(p.c11, p.c12, p.c13, xs, y0),
                              WaveTable(p.c21, p.c22, p.c23, xs, y0),
                              WaveTable(p.c31, p.c32, p.c33, xs, y0)};
  std::vector<double> rows(3 * (size_t)w);
  double *s1 = rows.data(), *s2 = s1 + w, *m = s2 + w;
  const double x0 = xs[0];
  // exp (0) is exactly 1, and pow (j, 1) is j, so the power is skipped then.
  const bool use_pow = p.blend_exponent != 1.0;
#define SINUS_FILL(blend)                                                             \
  (use_pow ? fill_rows<kBpp, blend, true>(data, rowstride, y, h, p, waves, x0, s1, s2, m) \
           : fill_rows<kBpp, blend, false>(data, rowstride, y, h, p, waves, x0, s1, s2, m))
  if (p.blend_func == bilinear)
    SINUS_FILL(bilinear_curve);
  else if (p.blend_func == cosinus)
    SINUS_FILL(cosinus_curve);
  else
    SINUS_FILL(linear_curve);
#undef SINUS_FILL
}

}  // namespace

gdouble linear(gdouble v) { return linear_curve(v); }
gdouble bilinear(gdouble v) { return bilinear_curve(v); }
gdouble cosinus(gdouble v) { return cosinus_curve(v); }

void prepare_coef(SinusParams *params, const SinusVals &vals, gboolean drawable_is_grayscale,
                  const guchar foreground[3], const guchar background[3]) {
  srand((unsigned)vals.seed);

  switch (vals.blend) {
    case SINUS_BLEND_BILINEAR: params->blend_func = bilinear; break;
    case SINUS_BLEND_SINUSOIDAL: params->blend_func = cosinus; break;
    default: params->blend_func = linear; break;
  }

  // Nine draws in a fixed order; without perturbation the x terms of the
  // first two waves and the y term of the third are drawn and dropped, so
  // the other coefficients stay the same either way.
  const bool perturb = vals.perturb != 0;
  double d = signed_draw();
  params->c11 = perturb ? d * vals.xscale : 0.0;
  params->c12 = signed_draw() * vals.yscale;
  params->c13 = phase_draw();
  d = signed_draw();
  params->c21 = perturb ? d * vals.xscale : 0.0;
  params->c22 = signed_draw() * vals.yscale;
  params->c23 = phase_draw();
  params->c31 = signed_draw() * vals.xscale;
  d = signed_draw();
  params->c32 = perturb ? d * vals.yscale : 0.0;
  params->c33 = phase_draw();

  if (vals.tiling) {
    params->c11 = tile_factor(params->c11);
    params->c12 = tile_factor(params->c12);
    params->c21 = tile_factor(params->c21);
    params->c22 = tile_factor(params->c22);
    params->c31 = tile_factor(params->c31);
    params->c32 = tile_factor(params->c32);
  }

  params->complex = vals.complex;
  params->blend_exponent = std::exp(vals.blend_power);

  guchar col1[4] = {vals.col1[0], vals.col1[1], vals.col1[2], vals.col1[3]};
  guchar col2[4] = {vals.col2[0], vals.col2[1], vals.col2[2], vals.col2[3]};
  if (drawable_is_grayscale || vals.colors == SINUS_COLORS_BW) {
    col1[0] = col1[1] = col1[2] = 255;
    col2[0] = col2[1] = col2[2] = 0;
  } else if (vals.colors == SINUS_COLORS_FG_BG) {
    for (int i = 0; i < 3; i++) {
      col2[i] = foreground[i];
      col1[i] = background[i];
    }
  }
  for (int i = 0; i < 4; i++) params->color[i] = col1[i];
  params->dr = (gint32)col2[0] - col1[0];
  params->dg = (gint32)col2[1] - col1[1];
  params->db = (gint32)col2[2] - col1[2];
  params->da = (gint32)col2[3] - col1[3];
}

void compute_block_1(guchar *data, gint rowstride, gint x, gint y, gint w, gint h,
                     const SinusParams *params) {
  compute_block<1>(data, rowstride, x, y, w, h, *params);
}

void compute_block_2(guchar *data, gint rowstride, gint x, gint y, gint w, gint h,
                     const SinusParams *params) {
  compute_block<2>(data, rowstride, x, y, w, h, *params);
}

void compute_block_3(guchar *data, gint rowstride, gint x, gint y, gint w, gint h,
                     const SinusParams *params) {
  compute_block<3>(data, rowstride, x, y, w, h, *params);
}

void compute_block_4(guchar *data, gint rowstride, gint x, gint y, gint w, gint h,
                     const SinusParams *params) {
  compute_block<4>(data, rowstride, x, y, w, h, *params);
}

SinusComputeBlock sinus_compute_block_for(guint bpp) {
  switch (bpp) {
    case 1: return compute_block_1;
    case 2: return compute_block_2;
    case 3: return compute_block_3;
    case 4: return compute_block_4;
    default: return nullptr;
  }
}

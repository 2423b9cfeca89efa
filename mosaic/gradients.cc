/*
 * Turns an image into three byte maps: horizontal slope, vertical slope and their combined
 * strength. find_gradients builds a smoothing and a derivative kernel, then for each direction
 * runs one down the columns and the other along the rows, and keeps the largest channel of each
 * pixel. Slopes are stored with 128 as zero, which gradient_magnitude subtracts again, so both
 * maps must be complete before it runs. One progress counter spans both directions.
 */
#include "gradients.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The passes run in single-precision floats: every product of a tap and a
// byte and every sum of seven of them is an integer below 2^24, so they are
// exact, and a correctly rounded division truncated toward zero is the
// integer division. That lets the compiler vectorise the loops.
#define MOSAIC_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))

// For sigma 1 the taps are 2, 34, 154, 255, 154, 34, 2 and the divisor is 635. Summing the
// truncated taps, not the exact curve, keeps a flat area at its own value.
GradientKernel make_curve(gdouble sigma) {
  GradientKernel k{};
  const gdouble sigma2 = 2.0 * sigma * sigma;
  k.taps[kGradientLength] = 255;
  for (gint i = 1; i <= kGradientLength; i++) {
    const gint tap = (gint)(std::exp(-(i * i) / sigma2) * 255.0);
    k.taps[kGradientLength + i] = k.taps[kGradientLength - i] = tap;
  }
  for (gint tap : k.taps) k.divisor += tap;
  return k;
}

// For sigma 1 the right-hand taps are 154, 69 and 8 and the divisor is 462. A full step from 0 to
// 255 then gives at most 231 * 255 / 462 = 127.5, which fits a byte once offset by 128. Sigma must
// leave some tap nonzero, or the divisor is 0.
GradientKernel make_curve_d(gdouble sigma) {
  GradientKernel k{};
  const gdouble sigma2 = 2.0 * sigma * sigma;
  for (gint i = 1; i <= kGradientLength; i++) {
    const gint tap = (gint)(i * std::exp(-(i * i) / sigma2) / (sigma * sigma) * 255.0);
    k.taps[kGradientLength + i] = tap;
    k.taps[kGradientLength - i] = -tap;
    k.divisor += 2 * tap;
  }
  return k;
}

namespace {

// Truncation has to come before the offset: -127.5 becomes -127 and then 1, while adding 128 first
// would give 0.
inline guchar to_byte(float acc, float divisor, float offset) {
  // trunc (acc / divisor) + offset, clamped; acc / divisor is below 2^8 in
  // magnitude, so the cast is defined.
  const float v = (float)(gint)(acc / divisor) + offset;
  return (guchar)std::clamp(v, 0.0f, 255.0f);
}

// The kernel in floats, with its divisor and the result's offset.
struct FloatKernel {
  float taps[2 * kGradientLength + 1];
  float divisor, offset;
  FloatKernel(const GradientKernel &kernel, gboolean derivative)
      : divisor((float)kernel.divisor), offset(derivative ? 128.0f : 0.0f) {
    for (gint k = 0; k < 2 * kGradientLength + 1; k++) taps[k] = (float)kernel.taps[k];
  }
};

}  // namespace

// Compiled for AVX2 and for the baseline, with the version chosen at run time by the processor.
// dest must not overlap src, since later rows still read source rows above them.
MOSAIC_VECTOR_CLONES
void gradient_column_rows(const guchar *src, guchar *dest, gint width, gint height, gint bpp,
                          const GradientKernel &kernel, gboolean derivative, gint y0, gint y1) {
  const gsize stride = (gsize)width * bpp;
  const FloatKernel f(kernel, derivative);
  const float *taps = f.taps, divisor = f.divisor, offset = f.offset;
  for (gint p = y0; p < y1; p++) {
    // One pointer per tap, clamped to the image: for p = 0 the first four all point at row 0. The
    // byte loop below then needs no edge test.
    const guchar *rows[2 * kGradientLength + 1];
    for (gint k = -kGradientLength; k <= kGradientLength; k++)
      rows[k + kGradientLength] = src + (gsize)std::clamp(p + k, 0, height - 1) * stride;
    guchar *out = dest + (gsize)(p - y0) * stride;
    for (gsize e = 0; e < stride; e++) {
      float acc = 0.0f;
      for (gint k = 0; k < 2 * kGradientLength + 1; k++) acc += taps[k] * (float)rows[k][e];
      out[e] = to_byte(acc, divisor, offset);
    }
  }
}

void gradient_column_pass(const guchar *src, guchar *dest, gint width, gint height, gint bpp,
                          const GradientKernel &kernel, gboolean derivative) {
  gradient_column_rows(src, dest, width, height, bpp, kernel, derivative, 0, height);
}

MOSAIC_VECTOR_CLONES
void gradient_row_pass(const guchar *src, guchar *dest, gint width, gint height, gint bpp,
                       const GradientKernel &kernel, gboolean derivative) {
  const gsize stride = (gsize)width * bpp;
  const FloatKernel f(kernel, derivative);
  const float *taps = f.taps, divisor = f.divisor, offset = f.offset;
  // Pixels whose taps all fall inside the row.
  const gint inner_lo = std::min(kGradientLength, width);
  // Width 10 gives edge pixels 0..2, inner 3..6 and edge 7..9. Width 5 gives 3 and 3, so no inner
  // part and no pixel done twice; at width 2 the first edge loop does the whole row.
  const gint inner_hi = std::max(inner_lo, width - kGradientLength);
  const auto edge_pixel = [&](const guchar *in, guchar *out, gint x) {
    for (gint b = 0; b < bpp; b++) {
      float acc = 0.0f;
      for (gint k = -kGradientLength; k <= kGradientLength; k++)
        acc += taps[k + kGradientLength] *
               (float)in[(gsize)std::clamp(x + k, 0, width - 1) * bpp + b];
      out[(gsize)x * bpp + b] = to_byte(acc, divisor, offset);
    }
  };
  for (gint y = 0; y < height; y++) {
    const guchar *in = src + (gsize)y * stride;
    guchar *out = dest + (gsize)y * stride;
    for (gint x = 0; x < inner_lo; x++) edge_pixel(in, out, x);
    const gsize e_lo = (gsize)inner_lo * bpp, e_hi = (gsize)inner_hi * bpp;
    // Works on bytes, not pixels, as the same channel of a neighbour is bpp bytes away. No clamp
    // is needed, because e is at least 3 * bpp from either end of the row.
    for (gsize e = e_lo; e < e_hi; e++) {
      float acc = 0.0f;
      for (gint k = -kGradientLength; k <= kGradientLength; k++)
        acc += taps[k + kGradientLength] * (float)in[e + k * bpp];
      out[e] = to_byte(acc, divisor, offset);
    }
    for (gint x = inner_hi; x < width; x++) edge_pixel(in, out, x);
  }
}

namespace {

// bpp is a template argument so that the inner loop has a constant length the compiler can unroll.
template <gint bpp>
void max_bytes(const guchar *src, guchar *map, gsize npixels) {
  for (gsize i = 0; i < npixels; i++) {
    guchar m = src[i * bpp];
    for (gint b = 1; b < bpp; b++) m = std::max(m, src[i * bpp + b]);
    map[i] = m;
  }
}

}  // namespace

MOSAIC_VECTOR_CLONES
void find_max_gradient(const guchar *src, guchar *map, gsize npixels, gint bpp) {
  switch (bpp) {
    case 1:
      std::copy_n(src, npixels, map);
      break;
    case 2:
      max_bytes<2>(src, map, npixels);
      break;
    case 3:
      max_bytes<3>(src, map, npixels);
      break;
    // Reads four bytes per pixel, so bpp must be 1 to 4.
    default:
      max_bytes<4>(src, map, npixels);
      break;
  }
}

MOSAIC_VECTOR_CLONES
void gradient_magnitude(const guchar *h_grad, const guchar *v_grad, guchar *m_grad, gint width,
                        gint height) {
  for (gint y = 0; y < height; y++) {
    const gsize row = (gsize)y * width;
    guchar *m = m_grad + row;
    if (y == 0 || y == height - 1) {
      std::fill_n(m, width, 7);
      continue;
    }
    const guchar *h = h_grad + row, *v = v_grad + row;
    for (gint x = 1; x < width - 1; x++) {
      // Removes the offset, so a byte of 128 counts as no slope. The largest result, from two
      // differences of -128, is trunc (181.02) = 181, which fits the byte.
      const gint dh = h[x] - 128, dv = v[x] - 128;
      m[x] = (guchar)std::sqrt((gdouble)(dh * dh + dv * dv));
    }
    m[0] = m[width - 1] = 7;
  }
}

GradientProgress::GradientProgress(gint width, gint height, std::function<void(gdouble)> report_)
    : report(std::move(report_)) {
  max_prog = 2 * ((gint64)width + height);
  // At least 1, because steps divides by it: a 100 x 20 image has 240 steps, and 240 / 256 is 0.
  // At 640 x 480 it is 2240 / 256 = 8.
  ith_prog = std::max<gint64>(max_prog / 256, 1);
}

// prog carries over between calls, so the fraction keeps rising from one derivative to the next.
// An empty report still counts.
void GradientProgress::steps(gint64 n) {
  for (gint64 i = 0; i < n; i++) {
    if (prog % ith_prog == 0 && report) report((gdouble)(prog + 1) / (gdouble)max_prog);
    prog++;
  }
}

void find_gradients(const guchar *src, gint width, gint height, gint bpp, gdouble sigma,
                    GradientBuffers *maps, const std::function<void(gdouble)> &progress) {
  const gsize npixels = (gsize)width * height, stride = (gsize)width * bpp;
  maps->h_grad.resize(npixels);
  maps->v_grad.resize(npixels);
  maps->m_grad.resize(npixels);
  GradientProgress counter(width, height, progress);
  const GradientKernel smooth = make_curve(sigma), deriv = make_curve_d(sigma);
  // Row by row: the column pass of row y needs only source rows, and the row
  // pass and the reduction only that row, so two row buffers replace the
  // two whole-image passes with the same bytes.
  std::vector<guchar> pass(stride), out(stride);
  for (gint type = 0; type < 2; type++) {
    guchar *map = type == 0 ? maps->h_grad.data() : maps->v_grad.data();
    for (gint y = 0; y < height; y++) {
      // The whole source is passed for a single output row, so the taps reach the real
      // neighbouring rows and replicate just at the image's edges. The row pass then sees an image
      // of height 1.
      gradient_column_rows(src, pass.data(), width, height, bpp, type == 1 ? deriv : smooth,
                           type == 1, y, y + 1);
      gradient_row_pass(pass.data(), out.data(), width, 1, bpp, type == 0 ? deriv : smooth,
                        type == 0);
      find_max_gradient(out.data(), map + (gsize)y * width, (gsize)width, bpp);
    }
    counter.steps(width);
    counter.steps(height);
  }
  // The counter's last report can fall short of the end, such as 2233 / 2240, so completion is
  // reported separately.
  if (progress) progress(1.0);
  gradient_magnitude(maps->h_grad.data(), maps->v_grad.data(), maps->m_grad.data(), width,
                     height);
}

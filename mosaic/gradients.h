// Image gradients: separable 7-tap derivative-of-Gaussian passes in
// integer arithmetic, and the byte maps the grid and the renderer read.
#ifndef MOSAIC_GRADIENTS_H
#define MOSAIC_GRADIENTS_H

#include <glib.h>

#include <functional>
#include <vector>

// Standard deviation of the Gaussian and the taps on each side.
inline constexpr gdouble std_dev = 1.0;
inline constexpr gint kGradientLength = 3;

// A 7-tap kernel: taps[length + k] is tap k for k = -length..length;
// divisor is what a convolution result is divided by.
struct GradientKernel {
  gint taps[2 * kGradientLength + 1];
  gint divisor;
};

// Smoothing: tap 0 = 255, tap +-i = trunc (exp (-i^2 / (2 sigma^2)) * 255);
// divisor = the sum of the taps.
GradientKernel make_curve(gdouble sigma);
// Derivative: tap i = trunc (i exp (-i^2 / (2 sigma^2)) / sigma^2 * 255),
// tap -i = -tap i, tap 0 = 0; divisor = 2 (d1 + d2 + d3).
GradientKernel make_curve_d(gdouble sigma);

// One pass over a packed W x H image of bpp bytes per pixel: every byte of
// every pixel is convolved with the kernel down the columns (column pass)
// or along the rows (row pass), samples beyond the image's edges replicated
// from the edge pixel; acc / divisor truncates toward zero, derivative
// results are offset by 128, and both are clamped to 0..255.
void gradient_column_pass(const guchar *src, guchar *dest, gint width, gint height, gint bpp,
                          const GradientKernel &kernel, gboolean derivative);
void gradient_row_pass(const guchar *src, guchar *dest, gint width, gint height, gint bpp,
                       const GradientKernel &kernel, gboolean derivative);
// The column pass's output rows y0 .. y1 - 1 of the W x H image, packed
// into dest from its first byte.
void gradient_column_rows(const guchar *src, guchar *dest, gint width, gint height, gint bpp,
                          const GradientKernel &kernel, gboolean derivative, gint y0, gint y1);

// map[i] = the largest byte of pixel i, alpha included.
void find_max_gradient(const guchar *src, guchar *map, gsize npixels, gint bpp);

// m_grad from h_grad and v_grad: 7 on the selection's border, elsewhere
// trunc (sqrt ((h - 128)^2 + (v - 128)^2)).
void gradient_magnitude(const guchar *h_grad, const guchar *v_grad, guchar *m_grad, gint width,
                        gint height);

// The progress of the four passes of both derivatives: W + H steps per
// derivative, counted by one shared counter; report (fraction) is called
// when the count before a step is a multiple of ith_prog.
struct GradientProgress {
  gint64 max_prog = 0, ith_prog = 1, prog = 0;
  std::function<void(gdouble)> report;
  GradientProgress(gint width, gint height, std::function<void(gdouble)> report);
  void steps(gint64 n);
};

// The three maps of a W x H selection of bpp bytes per pixel, as the
// filter computes them: for the horizontal derivative a smoothing column
// pass and a derivative row pass, for the vertical one the reverse; each
// reduced with find_max_gradient, then the magnitude. The passes run row by
// row, so no whole-image intermediate is kept; progress reports as
// GradientProgress after each derivative's two passes, and 1.0 after the
// last.
struct GradientBuffers {
  std::vector<guchar> h_grad, v_grad, m_grad;
};
void find_gradients(const guchar *src, gint width, gint height, gint bpp, gdouble sigma,
                    GradientBuffers *maps, const std::function<void(gdouble)> &progress);

#endif

// Size field evaluation.
#include "sizemap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "orientmap.h"

// Gives the brush size at a point as a mean of the size vectors, weighted by inverse distance
// raised to an exponent. Each lookup ends in field; the sources differ only in whether the vectors
// and controls come from these globals or a settings record. The globals are the working copy that
// initsmvectors sets up from pcvals, while make_sizemap samples a record's field once per pixel.
size_vector_t smvector[BRUSHMILL_MAX_VECTORS];
gint numsmvect = 0;
gint selectedsmvector = 0;
double smvector_strexp = 1.0;
gint smvector_voronoi = 0;

namespace {


double field(double x, double y, const size_vector_t *vec, int n, double strexp, int voronoi) {
  if (!(x >= 0.0 && x <= 1.0)) std::printf("HUH? x = %f\n", x);
  n = vector_count_clamp(n);
  int first = 0, last = n;
  // Voronoi narrows the loop to the nearest vector; a negative index leaves it empty, so the
  // result is NaN.
  if (voronoi) {
    const int best = nearest_vector(x, y, vec, n);
    first = best < 0 ? 0 : best;
    last = best < 0 ? 0 : best + 1;
  }
  double num = 0.0, den = 0.0;
  for (int i = first; i < last; i++) {
    const size_vector_t &v = vec[i];
    const double p = std::max(std::pow(dist(x, y, v.x, v.y), strexp), 0.0001);
    // Strength is missing from den, so it scales the result: a lone vector of size 50 gives 0.5 at
    // strength 1 and 1.0 at strength 2, at any distance.
    num += (v.strength / p) * v.size;
    den += 1 / p;
  }
  if (den == 0.0) return NAN;
  double r = num / den / 100;
  if (r < 0.0) r = 0.0;
  if (r > 1.0) r = 1.0;
  return r;
}

}  // namespace

double getsiz_vals(double x, double y, const brushmill_vals_t *vals) {
  return field(x, y, vals->sizevector, vals->numsizevector, vals->sizestrexp, vals->sizevoronoi);
}

double getsiz(double x, double y, int from) {
  if (from == 0) return field(x, y, smvector, numsmvect, smvector_strexp, smvector_voronoi);
  return getsiz_vals(x, y, &pcvals);
}

void initsmvectors(void) {
  init_working_copy(pcvals.sizevector, pcvals.numsizevector, {0.5, 0.5, 0.0, 1.0}, smvector,
                    &numsmvect, &selectedsmvector);
}

void make_sizemap(ppm_image *map, int w, int h, const brushmill_vals_t *vals) {
  killppm(map);
  newppm(map, w, h);
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) {
      const double v = (1 - getsiz_vals((double)i / w, (double)j / h, vals)) * 255;
      // Converting NaN to an integer is undefined, hence the test first.
      ppm_pixel(map, i, j)[0] = std::isfinite(v) ? (guchar)(int)v : 0;
    }
}

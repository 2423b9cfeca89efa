// Orientation field evaluation.
#include "orientmap.h"

#include <algorithm>
#include <cmath>

orient_vector_t vector[BRUSHMILL_MAX_VECTORS];
gint numvect = 0;
gint selectedvector = 0;
double vector_angoff = 0.0;
double vector_strexp = 1.0;
gint vector_voronoi = 0;

namespace {


// Adds up direction components weighted by strength / distance^strexp and takes the angle of the
// sum. Averaging components and not degrees makes equal weights at 350 and 10 blend to 0, not 180.
double field(double x, double y, const orient_vector_t *vec, int n, double angoff, double strexp,
             int voronoi) {
  n = vector_count_clamp(n);
  int first = 0, last = n;
  if (voronoi) {
    const int best = nearest_vector(x, y, vec, n);
    first = best < 0 ? 0 : best;
    // An empty list leaves an empty range, hence no weight and a NaN result.
    last = best < 0 ? 0 : best + 1;
  }
  double su = 0.0, sv = 0.0, sw = 0.0;
  for (int i = first; i < last; i++) {
    const orient_vector_t &v = vec[i];
    double u = 0.0, w = 0.0;
    if (v.kind == 0) {
      u = v.dx;
      w = v.dy;
    } else if (v.kind >= 1 && v.kind <= 3) {
      // Kinds 1 to 3 turn the direction with b, the bearing from the vector to the point, so it
      // changes around the vector.
      const double a = std::atan2(v.dy, v.dx);
      const double b = std::atan2(y - v.y, x - v.x);
      double t = v.kind == 1 ? a - b : v.kind == 2 ? a + b : a - 2 * b;
      t = t + G_PI / 2;
      u = std::sin(t);
      w = std::cos(t);
    }
    // The floor avoids dividing by zero at the vector itself, where the weight becomes 10000 times
    // the strength.
    const double weight = v.strength / std::max(std::pow(dist(x, y, v.x, v.y), strexp), 0.0001);
    su += u * weight;
    sv += w * weight;
    sw += weight;
  }
  // No weight at all leaves the direction undefined: NaN, which pixval maps to 0.
  if (sw == 0.0) return NAN;
  // Angles count from the y axis, hence 90 minus. The result can be negative: a lone vector at 120
  // degrees gives 90 - 330 = -240, the same direction.
  return 90 - (radtodeg(std::atan2(sv / sw, su / sw)) + angoff);
}

}  // namespace

double getdir_vals(double x, double y, const brushmill_vals_t *vals) {
  return field(x, y, vals->orientvector, vals->numorientvector, vals->orientangoff,
               vals->orientstrexp, vals->orientvoronoi);
}

double getdir(double x, double y, int from) {
  // Any source other than 0 reads pcvals.
  if (from == 0)
    return field(x, y, vector, numvect, vector_angoff, vector_strexp, vector_voronoi);
  return getdir_vals(x, y, &pcvals);
}

void initvectors(void) {
  init_working_copy(pcvals.orientvector, pcvals.numorientvector, {0.5, 0.5, 0.0, 0.0, 1.0, 1.0, 0, 0},
                    vector, &numvect, &selectedvector);
}

double dist(double x1, double y1, double x2, double y2) {
  return std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
}

double degtorad(double d) { return d / 180 * G_PI; }

double radtodeg(double d) {
  const double v = d / G_PI * 180;
  return v < 0.0 ? v + 360 : v;
}

int pixval(double dir) {
  if (!std::isfinite(dir)) return 0;
  // Far beyond a turn the loops below would not move the value.
  if (std::fabs(dir) > 1e6) dir = std::fmod(dir, 360.0);
  while (dir < 0.0) dir += 360.0;
  while (dir >= 360.0) dir -= 360.0;
  // dir is below 360 here, so 180 gives 127 and 359.9 gives 254; 255 isn't reached.
  return (int)(dir * 255 / 360);
}

void make_orientmap(ppm_image *map, int w, int h, const brushmill_vals_t *vals) {
  killppm(map);
  newppm(map, w, h);
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++)
      ppm_pixel(map, i, j)[0] =
          (guchar)pixval(90 - getdir_vals((double)i / w, (double)j / h, vals));
}

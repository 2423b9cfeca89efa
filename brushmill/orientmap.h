// The orientation field of the "Manual" rule: inverse-distance blending of
// orientation vectors (optionally only the nearest one), the editors'
// working copy, small angle helpers and the painter's map image.
#ifndef BRUSHMILL_ORIENTMAP_H
#define BRUSHMILL_ORIENTMAP_H

#include <glib.h>

#include "ppmtool.h"
#include "settings.h"

// The orientation editor's working copy.
extern orient_vector_t vector[BRUSHMILL_MAX_VECTORS];
extern gint numvect;
extern gint selectedvector;
// The editor's "Angle offset:", "Strength exp.:" and "Voronoi" controls, as
// getdir reads them for source 0; the editor keeps them in step.
extern double vector_angoff;
extern double vector_strexp;
extern gint vector_voronoi;

// Direction in degrees at (x, y) (fractions of width and height) from the
// working copy (source 0) or pcvals (source 1).
double getdir(double x, double y, int from);
// The same from any settings record.
double getdir_vals(double x, double y, const brushmill_vals_t *vals);
// Copies pcvals' orientation vectors into the working copy (one default
// vector when it holds none).
void initvectors(void);

double dist(double x1, double y1, double x2, double y2);

// Fills an editor's working copy from a record's list: its first `count`
// vectors, or the single fallback vector when it holds none; the selection
// is kept inside the copy.
template <typename V>
void init_working_copy(const V *list, gint32 count, const V &fallback, V *copy, gint *num,
                       gint *selected) {
  const gint n = vector_count_clamp(count);
  *num = n > 0 ? n : 1;
  for (gint i = 0; i < n; i++) copy[i] = list[i];
  if (n == 0) copy[0] = fallback;
  if (*selected >= *num) *selected = *num - 1;
  if (*selected < 0) *selected = 0;
}

// Index of the vector nearest to (x, y), the first of equally near ones; -1
// for an empty list.
template <typename V>
int nearest_vector(double x, double y, const V *vec, int n) {
  int best = -1;
  double bestdist = -1.0;
  for (int i = 0; i < n; i++) {
    const double d = dist(x, y, vec[i].x, vec[i].y);
    if (bestdist < 0.0 || d < bestdist) {
      best = i;
      bestdist = d;
    }
  }
  return best;
}
double degtorad(double d);
double radtodeg(double d);
// Angle as a map value 0..254; non-finite angles give 0.
int pixval(double dir);

// The orientation map of a w x h image in the red bytes of `map` (replaced):
// pixval (90 - direction) from the record's vectors.
void make_orientmap(ppm_image *map, int w, int h, const brushmill_vals_t *vals);

#endif

// The size field of the "Manual" rule, the size editor's working copy and
// the painter's size map.
#ifndef BRUSHMILL_SIZEMAP_H
#define BRUSHMILL_SIZEMAP_H

#include <glib.h>

#include "ppmtool.h"
#include "settings.h"

extern size_vector_t smvector[BRUSHMILL_MAX_VECTORS];
extern gint numsmvect;
extern gint selectedsmvector;
// The size editor's "Strength exp.:" and "Voronoi" controls (source 0).
extern double smvector_strexp;
extern gint smvector_voronoi;

// Size fraction 0..1 at (x, y) from the working copy (source 0) or pcvals
// (source 1); NaN when no vector has weight (an empty list).
double getsiz(double x, double y, int from);
double getsiz_vals(double x, double y, const brushmill_vals_t *vals);
void initsmvectors(void);

// The size map of a w x h image: (1 - size) * 255 in the red bytes, 0 where
// the field has no value.
void make_sizemap(ppm_image *map, int w, int h, const brushmill_vals_t *vals);

#endif

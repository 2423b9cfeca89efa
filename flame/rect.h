// The flame renderer: the chaos game binned into an oversampled histogram,
// compressed logarithmically per time batch into an accumulator, then
// filtered down to 8-bit pixels through a Gaussian and a gamma curve.
#ifndef FLAME_RECT_H
#define FLAME_RECT_H

#include "libifs.h"

struct frame_spec {
  double temporal_filter_radius;  // spread of the batch times around time
  control_point *cps;             // not owned
  int ncps;                       // at least 1
  double time;
};

typedef void (*render_progress)(double fraction);

// Renders the flame of spec into out: nchan bytes per pixel (3: RGB; 4 or
// more: RGBA, bytes beyond the fourth untouched), rows of out_width pixels,
// width x height of cps[0]. field 0 is the whole frame, 1 the even rows, 2 the
// odd rows. progress (may be NULL) gets fractions 0..1. Not reentrant: the
// work block is kept for the next call.
void render_rectangle(const frame_spec *spec, unsigned char *out, int out_width, int field,
                      int nchan, render_progress progress);

// Processor seconds the last render_rectangle spent in its stages: the
// chaos game with its binning, the logarithmic compression (its tables, and
// every batch but the last), and the output (the last batch's compression
// as its cells are read, the filter and the gamma curve), for benchmarks.
struct render_times {
  double chaos, compress, output;
};
const render_times *render_last_times(void);

#endif

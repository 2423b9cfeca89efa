// The paper texture of a painting: as a background and as relief over the
// finished strokes.
#ifndef BRUSHMILL_PAPER_H
#define BRUSHMILL_PAPER_H

#include "ppmtool.h"
#include "settings.h"

// selectedpaper loaded, scaled to paperscale percent (bilinear) and
// inverted when paperinvert is set.
void load_paper(ppm_image *paper, const brushmill_vals_t *vals);
// Fills the painting with the paper repeated from its top-left corner.
void tile_paper(ppm_image *painting, const ppm_image *paper);
// Embosses (or, with paperoverlay, overlays) the paper onto the painting.
void apply_paper_relief(ppm_image *painting, const ppm_image *paper, const brushmill_vals_t *vals);

#endif

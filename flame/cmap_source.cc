// Where a control point's colours come from: the source chosen in the
// dialog's colormap menu.
#include <cstring>

#include "cmap.h"
#include "flame.h"

namespace {

// Entry i takes the pixel at column i mod width, row (i div width) mod
// height; gray pixels give gray entries.
gboolean cmap_from_drawable(gint32 id, double (*cmap)[3]) {
  KeloDrawable *d = kelo_drawable_get(id);
  if (d == nullptr) return FALSE;
  const guint w = d->width, h = d->height, bpp = d->bpp;
  if (w == 0 || h == 0 || bpp == 0 || bpp > 4) {
    kelo_drawable_detach(d);
    return FALSE;
  }
  KeloPixelRgn rgn;
  kelo_pixel_rgn_init(&rgn, d, 0, 0, (gint)w, (gint)h, FALSE, FALSE);
  for (guint i = 0; i < 256; i++) {
    guchar pixel[4] = {0, 0, 0, 0};
    kelo_pixel_rgn_get_pixel(&rgn, pixel, (gint)(i % w), (gint)((i / w) % h));
    for (int c = 0; c < 3; c++) cmap[i][c] = pixel[bpp >= 3 ? c : 0] / 255.0;
  }
  kelo_drawable_detach(d);
  return TRUE;
}

}  // namespace

void drawable_to_cmap(control_point *cp) {
  const gint32 v = config.cmap_drawable;
  if (v <= CMAP_BUILTIN(0)) {
    get_cmap(CMAP_BUILTIN(0) - v, cp->cmap, 256);
  } else if (v == CMAP_BLACK) {
    std::memset(cp->cmap, 0, sizeof cp->cmap);
  } else if (v == CMAP_GRADIENT) {
    gdouble *samples = kelo_gradients_sample_uniform(256);
    if (samples == nullptr) {
      g_warning("flame: the active gradient cannot be sampled; the colormap is unchanged");
      return;
    }
    for (int i = 0; i < 256; i++)
      for (int c = 0; c < 3; c++) cp->cmap[i][c] = samples[4 * i + c];
    g_free(samples);
  } else {
    // A drawable id; -1 and other unlisted negative values name none.
    double cmap[256][3];
    if (v < 0 || !cmap_from_drawable(v, cmap)) {
      g_warning("flame: drawable %d cannot be read for the colormap; the colormap is unchanged", v);
      return;
    }
    std::memcpy(cp->cmap, cmap, sizeof cmap);
  }
}

// The drawable side of both programs' previews, used in every run mode:
// the geometry of the drawable and its selection, pixels read through one
// cached tile, and the preview's source image sampled from the selection.
#include <algorithm>
#include <cstring>

#include "preview.h"
#include "preview_geometry.h"

KeloDrawable *drawable = nullptr;
gint tile_width = 0, tile_height = 0;
gint img_width = 0, img_height = 0, img_bpp = 0;
gint sel_x1 = 0, sel_y1 = 0, sel_x2 = 0, sel_y2 = 0;
gint sel_width = 0, sel_height = 0;
gint preview_width = 0, preview_height = 0;

KeloTile *the_tile = nullptr;
gint tile_row = -1, tile_col = -1;

XenotoneInterface wint = {nullptr, {}, {}, 0};

// Must run before build_preview_source_image, which takes the selection and preview size from
// these globals. The tile cache is keyed by row and column only, so it has to be empty when the
// drawable changes; preview_dialog_run releases it at the end of a run.
void xenotone_set_geometry(KeloDrawable *d) {
  drawable = d;
  tile_width = (gint)kelo_tile_width();
  tile_height = (gint)kelo_tile_height();
  img_width = (gint)kelo_drawable_width(d->id);
  img_height = (gint)kelo_drawable_height(d->id);
  img_bpp = (gint)kelo_drawable_bytes(d->id);
  kelo_drawable_mask_bounds(d->id, &sel_x1, &sel_y1, &sel_x2, &sel_y2);
  sel_width = sel_x2 - sel_x1;
  sel_height = sel_y2 - sel_y1;
  PreviewSize size = preview_size(sel_width, sel_height);
  preview_width = size.width;
  preview_height = size.height;
}

void xenotone_get_pixel(gint x, gint y, guchar *dst) {
  std::memset(dst, 0, 4);
  if (x < 0 || y < 0 || x >= img_width || y >= img_height || tile_width <= 0 || tile_height <= 0)
    return;
  gint col = x / tile_width, row = y / tile_height;
  // Sampling runs along a row, so neighbouring reads mostly hit the same tile and skip the fetch.
  if (the_tile == nullptr || col != tile_col || row != tile_row) {
    if (the_tile != nullptr) kelo_tile_unref(the_tile, FALSE);
    the_tile = kelo_drawable_get_tile(drawable, FALSE, row, col);
    if (the_tile == nullptr) {
      tile_row = tile_col = -1;
      return;
    }
    kelo_tile_ref(the_tile);
    tile_row = row;
    tile_col = col;
  }
  // The stride is the tile's own ewidth, since a tile at the drawable's edge can be narrower than
  // tile_width. With 64-pixel tiles, pixel (70, 65) is at column 6, row 1 of its tile.
  gsize offset = ((gsize)(x % tile_width) + (gsize)(y % tile_height) * the_tile->ewidth) *
                 the_tile->bpp;
  std::memcpy(dst, the_tile->data + offset, std::min<gsize>((gsize)img_bpp, 4));
}

void build_preview_source_image(void) {
  gsize size = (gsize)preview_width * (gsize)preview_height * 3;
  // Both buffers get the same size, so a colour map can write working pixel for pixel from source.
  wint.source.assign(size, 0);
  wint.working.assign(size, 0);
  std::vector<gint> xs = preview_sample_positions(sel_x1, sel_x2, preview_width);
  std::vector<gint> ys = preview_sample_positions(sel_y1, sel_y2, preview_height);
  guchar *p = wint.source.data();
  guchar pixel[4];
  for (gint y : ys)
    for (gint x : xs) {
      // With fewer than three bytes per pixel, the channels the drawable lacks stay 0.
      xenotone_get_pixel(x, y, pixel);
      *p++ = pixel[0];
      *p++ = pixel[1];
      *p++ = pixel[2];
    }
}

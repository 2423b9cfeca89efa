// Pixel regions: packed copies between plug-in buffers and a drawable's
// tiles, and the walk over several regions in tile-sized pieces that point
// straight into the tiles.
#include <stdarg.h>

#include <algorithm>
#include <vector>

#include "drawables.h"
#include "kelo.h"

using namespace kelo::lib;

namespace {

// The rectangle must lie inside the region's drawable; anything else is
// refused with a warning so that no byte outside the drawable is touched.
// False too for an empty rectangle, which has nothing to copy.
bool rect_inside(KeloPixelRgn *pr, const void *buf, gint x, gint y, gint w, gint h,
                 const char *call) {
  if (pr == nullptr || pr->drawable == nullptr || buf == nullptr) {
    g_warning("%s: no region, drawable or buffer", call);
    return false;
  }
  KeloDrawable *d = pr->drawable;
  if (x < 0 || y < 0 || w < 0 || h < 0 || gint64(x) + w > gint64(d->width) ||
      gint64(y) + h > gint64(d->height)) {
    g_warning("%s: %dx%d at (%d, %d) lies outside the %ux%u drawable", call, w, h, x, y, d->width,
              d->height);
    return false;
  }
  return w > 0 && h > 0;
}

void get_rect(KeloPixelRgn *pr, guchar *buf, gint x, gint y, gint w, gint h, const char *call) {
  if (!rect_inside(pr, buf, x, y, w, h, call)) return;
  read_rect(pr->drawable, pr->shadow, guint(x), guint(y), guint(w), guint(h), buf,
            size_t(w) * pr->drawable->bpp);
}

void set_rect(KeloPixelRgn *pr, const guchar *buf, gint x, gint y, gint w, gint h,
              const char *call) {
  if (!rect_inside(pr, buf, x, y, w, h, call)) return;
  if (write_rect(pr->drawable, pr->shadow, guint(x), guint(y), guint(w), guint(h), buf,
                 size_t(w) * pr->drawable->bpp) &&
      pr->dirty)
    mark_dirty(pr->drawable);
}

// Several regions walked in step: every piece lies within one tile of every
// region, so each region's data and rowstride describe its tile directly.
struct RegionWalk {
  std::vector<KeloPixelRgn *> regions;
  std::vector<guint> x0, y0;  // the regions' origins
  guint w = 0, h = 0;         // the common size walked
  guint dx = 0, dy = 0;       // the current piece, relative to the origins
  guint pw = 0, ph = 0;
  std::vector<KeloTile *> held;

  void release() {
    for (size_t i = 0; i < held.size(); i++)
      if (held[i]) kelo_tile_unref(held[i], regions[i]->dirty);
    held.assign(regions.size(), nullptr);
  }

  // Sets every region to the piece at (dx, dy); false when a drawable's
  // memory cannot be had.
  bool enter() {
    guint t = kelo_tile_width();
    pw = w - dx;
    ph = h - dy;
    for (size_t i = 0; i < regions.size(); i++) {
      if (regions[i]->drawable == nullptr) continue;
      pw = std::min(pw, t - (x0[i] + dx) % t);
      ph = std::min(ph, t - (y0[i] + dy) % t);
    }
    for (size_t i = 0; i < regions.size(); i++) {
      KeloPixelRgn *pr = regions[i];
      guint ax = x0[i] + dx, ay = y0[i] + dy;
      pr->x = ax;
      pr->y = ay;
      pr->w = pw;
      pr->h = ph;
      pr->process_count++;
      if (pr->drawable == nullptr) {
        pr->data = nullptr;
        continue;
      }
      KeloTile *tile = drawable_tile(pr->drawable, pr->shadow, ay / t, ax / t);
      if (tile == nullptr) return false;
      kelo_tile_ref(tile);
      held[i] = tile;
      pr->data = tile->data + (size_t(ay % t) * tile->ewidth + ax % t) * tile->bpp;
      pr->rowstride = tile->ewidth * tile->bpp;
      if (pr->dirty) mark_dirty(pr->drawable);
    }
    return true;
  }
};

}  // namespace

void kelo_pixel_rgn_init(KeloPixelRgn *pr, KeloDrawable *drawable, gint x, gint y, gint width,
                         gint height, gint dirty, gint shadow) {
  if (pr == nullptr) return;
  pr->drawable = drawable;
  pr->data = nullptr;
  pr->bpp = drawable ? drawable->bpp : 0;
  pr->dirty = dirty != 0;
  pr->shadow = shadow != 0;
  pr->process_count = 0;
  // The region is clipped to the drawable, so walking it stays inside.
  gint64 x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (drawable) {
    x1 = std::clamp<gint64>(x, 0, drawable->width);
    y1 = std::clamp<gint64>(y, 0, drawable->height);
    x2 = std::clamp<gint64>(gint64(x) + std::max(width, 0), x1, drawable->width);
    y2 = std::clamp<gint64>(gint64(y) + std::max(height, 0), y1, drawable->height);
    if (x1 != x || y1 != y || x2 - x1 != width || y2 - y1 != height)
      g_warning("kelo_pixel_rgn_init: %dx%d at (%d, %d) clipped to the %ux%u drawable", width,
                height, x, y, drawable->width, drawable->height);
  }
  pr->x = guint(x1);
  pr->y = guint(y1);
  pr->w = guint(x2 - x1);
  pr->h = guint(y2 - y1);
  pr->rowstride = pr->bpp * pr->w;
}

void kelo_pixel_rgn_get_pixel(KeloPixelRgn *pr, guchar *buf, gint x, gint y) {
  get_rect(pr, buf, x, y, 1, 1, "kelo_pixel_rgn_get_pixel");
}

void kelo_pixel_rgn_get_row(KeloPixelRgn *pr, guchar *buf, gint x, gint y, gint width) {
  get_rect(pr, buf, x, y, width, 1, "kelo_pixel_rgn_get_row");
}

void kelo_pixel_rgn_get_col(KeloPixelRgn *pr, guchar *buf, gint x, gint y, gint height) {
  get_rect(pr, buf, x, y, 1, height, "kelo_pixel_rgn_get_col");
}

void kelo_pixel_rgn_get_rect(KeloPixelRgn *pr, guchar *buf, gint x, gint y, gint width,
                             gint height) {
  get_rect(pr, buf, x, y, width, height, "kelo_pixel_rgn_get_rect");
}

void kelo_pixel_rgn_set_pixel(KeloPixelRgn *pr, const guchar *buf, gint x, gint y) {
  set_rect(pr, buf, x, y, 1, 1, "kelo_pixel_rgn_set_pixel");
}

void kelo_pixel_rgn_set_row(KeloPixelRgn *pr, const guchar *buf, gint x, gint y, gint width) {
  set_rect(pr, buf, x, y, width, 1, "kelo_pixel_rgn_set_row");
}

void kelo_pixel_rgn_set_col(KeloPixelRgn *pr, const guchar *buf, gint x, gint y, gint height) {
  set_rect(pr, buf, x, y, 1, height, "kelo_pixel_rgn_set_col");
}

void kelo_pixel_rgn_set_rect(KeloPixelRgn *pr, const guchar *buf, gint x, gint y, gint width,
                             gint height) {
  set_rect(pr, buf, x, y, width, height, "kelo_pixel_rgn_set_rect");
}

gpointer kelo_pixel_rgns_register(gint nrgns, ...) {
  if (nrgns < 1) return nullptr;
  auto *walk = new RegionWalk;
  va_list ap;
  va_start(ap, nrgns);
  for (gint i = 0; i < nrgns; i++) walk->regions.push_back(va_arg(ap, KeloPixelRgn *));
  va_end(ap);
  bool first = true;
  for (KeloPixelRgn *pr : walk->regions) {
    if (pr == nullptr) {
      g_warning("kelo_pixel_rgns_register: a region is NULL");
      delete walk;
      return nullptr;
    }
    walk->x0.push_back(pr->x);
    walk->y0.push_back(pr->y);
    walk->w = first ? pr->w : std::min(walk->w, pr->w);
    walk->h = first ? pr->h : std::min(walk->h, pr->h);
    first = false;
  }
  walk->held.assign(walk->regions.size(), nullptr);
  if (walk->w == 0 || walk->h == 0 || !walk->enter()) {
    walk->release();
    delete walk;
    return nullptr;
  }
  return walk;
}

gpointer kelo_pixel_rgns_process(gpointer pri) {
  auto *walk = static_cast<RegionWalk *>(pri);
  if (walk == nullptr) return nullptr;
  walk->release();
  walk->dx += walk->pw;
  if (walk->dx >= walk->w) {
    walk->dx = 0;
    walk->dy += walk->ph;
  }
  if (walk->dy >= walk->h || !walk->enter()) {
    walk->release();
    delete walk;
    return nullptr;
  }
  return walk;
}

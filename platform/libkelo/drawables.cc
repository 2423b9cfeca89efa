// Drawables as plug-ins see them: facts asked of the host once, pixels and
// shadow mapped from the host's shared memory, tiles pointing into the
// mapping, and the flush, merge and update requests.
#include "drawables.h"

#include <errno.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "host_link.h"

namespace kelo::lib {

struct Mapping {
  guchar *data = nullptr;
  size_t size = 0;
  protocol::UniqueFd fd;        // the memory's descriptor: whole shadow tiles are written through it
  std::vector<KeloTile> tiles;  // row-major over the tile grid
  guchar *touched = nullptr;    // a shadow's touched-tile map, behind its tiles
  ~Mapping() {
    if (data) munmap(data, size);
  }
};

}  // namespace kelo::lib

// An open drawable: the handle given to the plug-in (whose priv points back
// here), its layout, its mappings and tiles.
struct _KeloDrawablePriv {
  KeloDrawable handle{};
  kelo::protocol::TileLayout layout;
  kelo::lib::Mapping memory[2];  // [0] the drawable, [1] its shadow
  int refs = 0;
  bool dirty = false;
};

namespace kelo::lib {
namespace {

using OpenDrawable = _KeloDrawablePriv;

struct Drawables {
  std::map<gint32, std::unique_ptr<protocol::DrawableInfoReply>> info;  // nullptr: unknown id
  std::map<gint32, std::unique_ptr<OpenDrawable>> open;
};

// Whole shadow tiles are gathered into at most this many bytes per write (at
// least one tile), so the staging buffer stays in cache and is reused.
constexpr size_t kStagingBytes = size_t(1) << 20;

Drawables &drawables() {
  static Drawables d;
  return d;
}

OpenDrawable *open_of(KeloDrawable *drawable) {
  if (drawable == nullptr) return nullptr;
  auto &open = drawables().open;
  auto it = open.find(drawable->id);
  if (it == open.end() || drawable->priv != it->second.get()) return nullptr;
  return it->second.get();
}

// Maps the drawable, or its shadow together with the drawable its tiles are
// filled from. The shadow's pages are left unmapped: only tiles the plug-in
// touches get memory.
bool map_memory(OpenDrawable &d, bool shadow) {
  Mapping &m = d.memory[shadow];
  if (m.data) return true;
  if (shadow && !map_memory(d, false)) return false;
  protocol::DrawableMemory reply;
  protocol::UniqueFd fd;
  if (!request(protocol::MapDrawable{d.handle.id, shadow}, reply, &fd)) return false;
  const protocol::TileLayout &l = d.layout;
  uint64_t bytes = shadow ? l.shadow_bytes() : l.bytes();
  struct stat st;
  if (reply.drawable != d.handle.id || reply.shadow != shadow || reply.size != bytes ||
      fstat(fd.get(), &st) != 0 || uint64_t(st.st_size) < bytes) {
    lost("the host's memory for drawable " + std::to_string(d.handle.id) +
         " does not match its size");
    return false;
  }
  void *p = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE,
                 MAP_SHARED, fd.get(), 0);
  if (p == MAP_FAILED) {
    lost("cannot map drawable " + std::to_string(d.handle.id) + ": " + g_strerror(errno));
    return false;
  }
  m.data = static_cast<guchar *>(p);
  m.size = size_t(bytes);
  m.fd = std::move(fd);
  if (shadow) m.touched = m.data + l.bytes();
  m.tiles.resize(size_t(l.tiles()));
  for (guint r = 0; r < l.rows(); r++)
    for (guint c = 0; c < l.cols(); c++) {
      KeloTile &t = m.tiles[size_t(r) * l.cols() + c];
      t.ewidth = l.tile_width(c);
      t.eheight = l.tile_height(r);
      t.bpp = l.bpp;
      t.data = m.data + l.tile_offset(r, c);
      t.ref_count = 0;
      t.dirty = 0;
      t.shadow = shadow;
      t.row = gint(r);
      t.col = gint(c);
      t.drawable = &d.handle;
    }
  return true;
}

// A shadow tile's first use fills it from the drawable and marks it touched
// for the merge.
void touch_shadow_tile(OpenDrawable &d, guint row, guint col) {
  const protocol::TileLayout &l = d.layout;
  Mapping &m = d.memory[1];
  uint64_t index = uint64_t(row) * l.cols() + col;
  if (protocol::tile_touched(m.touched, index)) return;
  uint64_t offset = l.tile_offset(row, col);
  std::memcpy(m.data + offset, d.memory[0].data + offset, size_t(l.tile_bytes(row, col)));
  protocol::mark_tile_touched(m.touched, index);
}

// The part of the rectangle (x, y, w, h) inside the tiles col0 .. col1 - 1 of
// tile row `row`.
struct Piece {
  guint x, y, w, h;
};
Piece piece_of(const protocol::TileLayout &l, guint row, guint col0, guint col1, guint x, guint y,
               guint w, guint h) {
  const guint xs = std::max(x, col0 * l.tile), xe = std::min(x + w, col1 * l.tile);
  const guint ys = std::max(y, row * l.tile), ye = std::min(y + h, row * l.tile + l.tile_height(row));
  return {xs, ys, xe - xs, ye - ys};
}

// Splits the rectangle (x, y, w, h), tile row by tile row, into the tile
// columns it covers wholly (where it spans the tile row's height) and those
// it meets in part: part (row, col0, col1) for a range met in part, whole
// (row, col0, col1) for the range covered wholly. Stops at the first call
// that answers false.
template <typename Part, typename Whole>
bool split_by_tiles(const protocol::TileLayout &l, guint x, guint y, guint w, guint h, Part part,
                    Whole whole) {
  const guint t = l.tile, x2 = x + w, y2 = y + h;
  const guint first = x / t, end = (x2 + t - 1) / t;
  const guint whole0 = (x + t - 1) / t, whole1 = x2 == l.width ? l.cols() : x2 / t;
  for (guint row = y / t; row * t < y2; row++) {
    const bool full_height = row * t >= y && row * t + l.tile_height(row) <= y2;
    if (!full_height || whole0 >= whole1) {
      if (!part(row, first, end)) return false;
      continue;
    }
    if ((first < whole0 && !part(row, first, whole0)) || !whole(row, whole0, whole1) ||
        (whole1 < end && !part(row, whole1, end)))
      return false;
  }
  return true;
}

// Moves the whole tiles col0 .. col1 - 1 of tile row `row` between the
// memory's descriptor and the row-major buffer (buf at the rectangle's (x, y)),
// through the staging buffer, one pread or pwrite per run of tiles that fits
// in it. False when the system refuses (the connection is then lost).
bool transfer_whole_tiles(OpenDrawable &d, bool shadow, bool write, guint row, guint col0,
                          guint col1, guint x, guint y, guchar *buf, size_t stride) {
  const protocol::TileLayout &l = d.layout;
  const int fd = d.memory[shadow].fd.get();
  // One per thread: a read of the drawable and a write of its shadow may run
  // on two threads at once.
  thread_local std::vector<guchar> staging;
  const size_t tile_bytes = size_t(l.tile) * l.tile * l.bpp;
  const guint per_run = guint(std::max<size_t>(1, kStagingBytes / tile_bytes));
  for (guint c0 = col0; c0 < col1; c0 += per_run) {
    const guint c1 = std::min(col1, c0 + per_run);
    const uint64_t offset = l.tile_offset(row, c0);
    const size_t bytes = size_t(l.tile_offset(row, c1 - 1) + l.tile_bytes(row, c1 - 1) - offset);
    guchar *at = buf + size_t(row * l.tile - y) * stride + size_t(c0 * l.tile - x) * l.bpp;
    if (staging.size() < bytes) staging.resize(bytes);
    if (write) protocol::pack_tile_run(l, row, c0, c1, at, stride, staging.data());
    for (size_t done = 0; done < bytes;) {
      ssize_t n = write ? pwrite(fd, staging.data() + done, bytes - done, off_t(offset + done))
                        : pread(fd, staging.data() + done, bytes - done, off_t(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        lost(std::string(write ? "cannot write the shadow of drawable " : "cannot read drawable ") +
             std::to_string(d.handle.id) + ": " +
             (n < 0 ? g_strerror(errno) : "its memory ends early"));
        return false;
      }
      done += size_t(n);
    }
    if (!write) protocol::unpack_tile_run(l, row, c0, c1, staging.data(), at, stride);
  }
  return true;
}

// Checks that the drawable exists before a request that names it, so the
// host only ever hears of drawables it has.
bool known(gint32 drawable_id, const char *call) {
  if (drawable_info(drawable_id)) return true;
  if (connected()) g_warning("%s: there is no drawable %d", call, drawable_id);
  return false;
}

// The host made the shadow's memory the drawable's: the shadow mapping moves
// over the drawable mapping (tiles keep their addresses and show the merged
// pixels), and the next use of the shadow maps the fresh one.
void shadow_became_drawable(OpenDrawable &d) {
  Mapping &drawable = d.memory[0], &shadow = d.memory[1];
  if (shadow.data == nullptr) return;  // not mapped here: nothing to move
  if (drawable.data == nullptr ||
      mremap(shadow.data, shadow.size, drawable.size, MREMAP_MAYMOVE | MREMAP_FIXED,
             drawable.data) == MAP_FAILED) {
    lost("cannot move the merged shadow of drawable " + std::to_string(d.handle.id) + ": " +
         g_strerror(errno));
    return;
  }
  drawable.fd = std::move(shadow.fd);
  shadow.data = nullptr;
  shadow.size = 0;
  shadow.touched = nullptr;
}

}  // namespace

const protocol::DrawableInfoReply *drawable_info(gint32 drawable_id) {
  auto &info = drawables().info;
  auto it = info.find(drawable_id);
  if (it != info.end()) return it->second.get();
  protocol::DrawableInfoReply reply;
  if (!request(protocol::DrawableInfo{drawable_id}, reply)) return nullptr;
  if (reply.found && reply.drawable != drawable_id) {
    lost("the host answered about drawable " + std::to_string(reply.drawable) + " for " +
         std::to_string(drawable_id));
    return nullptr;
  }
  auto &slot = info[drawable_id];
  if (reply.found) slot = std::make_unique<protocol::DrawableInfoReply>(std::move(reply));
  return slot.get();
}

namespace {

// read_rect and write_rect: the tiles met in part go through the mapping
// (shadow tiles filled on first use), the whole tiles of the drawable when
// reading and of the shadow when writing through the descriptor.
bool copy_rect(KeloDrawable *drawable, bool shadow, bool write, guint x, guint y, guint w,
               guint h, guchar *buf, size_t stride) {
  OpenDrawable *d = open_of(drawable);
  if (d == nullptr || !map_memory(*d, shadow)) return false;
  const protocol::TileLayout &l = d->layout;
  guchar *mem = d->memory[shadow].data;
  auto through_mapping = [&](guint row, guint col0, guint col1) {
    for (guint col = col0; shadow && col < col1; col++) touch_shadow_tile(*d, row, col);
    Piece p = piece_of(l, row, col0, col1, x, y, w, h);
    guchar *at = buf + size_t(p.y - y) * stride + size_t(p.x - x) * l.bpp;
    if (write)
      protocol::copy_to_tiles(l, mem, p.x, p.y, p.w, p.h, at, stride);
    else
      protocol::copy_from_tiles(l, mem, p.x, p.y, p.w, p.h, at, stride);
    return true;
  };
  return split_by_tiles(l, x, y, w, h, through_mapping, [&](guint row, guint col0, guint col1) {
    if (shadow != write) return through_mapping(row, col0, col1);
    if (!transfer_whole_tiles(*d, shadow, write, row, col0, col1, x, y, buf, stride)) return false;
    for (guint col = col0; shadow && col < col1; col++)
      protocol::mark_tile_touched(d->memory[1].touched, uint64_t(row) * l.cols() + col);
    return true;
  });
}

}  // namespace

bool read_rect(KeloDrawable *drawable, bool shadow, guint x, guint y, guint w, guint h,
               guchar *buf, size_t stride) {
  return copy_rect(drawable, shadow, false, x, y, w, h, buf, stride);
}

bool write_rect(KeloDrawable *drawable, bool shadow, guint x, guint y, guint w, guint h,
                const guchar *buf, size_t stride) {
  // Only read from when writing.
  return copy_rect(drawable, shadow, true, x, y, w, h, const_cast<guchar *>(buf), stride);
}

KeloTile *drawable_tile(KeloDrawable *drawable, bool shadow, guint row, guint col) {
  OpenDrawable *d = open_of(drawable);
  if (d == nullptr || row >= d->layout.rows() || col >= d->layout.cols()) return nullptr;
  if (!map_memory(*d, shadow)) return nullptr;
  if (shadow) touch_shadow_tile(*d, row, col);
  return &d->memory[shadow].tiles[size_t(row) * d->layout.cols() + col];
}

void mark_dirty(KeloDrawable *drawable) {
  if (OpenDrawable *d = open_of(drawable)) d->dirty = true;
}

void release_all_drawables() {
  drawables().open.clear();
  drawables().info.clear();
}

}  // namespace kelo::lib

using namespace kelo::lib;

KeloDrawable *kelo_drawable_get(gint32 drawable_id) {
  const kelo::protocol::DrawableInfoReply *info = drawable_info(drawable_id);
  if (info == nullptr) return nullptr;
  auto &open = drawables().open;
  auto &slot = open[drawable_id];
  if (!slot) {
    slot = std::make_unique<OpenDrawable>();
    slot->layout = {guint(info->width), guint(info->height), guint(info->bpp), tile_size()};
    KeloDrawable &h = slot->handle;
    h.id = drawable_id;
    h.width = guint(info->width);
    h.height = guint(info->height);
    h.bpp = guint(info->bpp);
    h.ntile_rows = slot->layout.rows();
    h.ntile_cols = slot->layout.cols();
    h.priv = slot.get();
  }
  slot->refs++;
  return &slot->handle;
}

void kelo_drawable_flush(KeloDrawable *drawable) {
  OpenDrawable *d = open_of(drawable);
  if (d == nullptr) {
    if (drawable) g_warning("kelo_drawable_flush: not an open drawable");
    return;
  }
  if (!d->dirty) {
    for (const Mapping &m : d->memory)
      for (const KeloTile &t : m.tiles) d->dirty = d->dirty || t.dirty;
  }
  if (!d->dirty) return;
  if (!request_ack(kelo::protocol::Flush{drawable->id})) return;
  d->dirty = false;
  for (Mapping &m : d->memory)
    for (KeloTile &t : m.tiles) t.dirty = 0;
}

void kelo_drawable_detach(KeloDrawable *drawable) {
  OpenDrawable *d = open_of(drawable);
  if (d == nullptr) {
    if (drawable) g_warning("kelo_drawable_detach: not an open drawable");
    return;
  }
  kelo_drawable_flush(drawable);
  if (--d->refs <= 0) drawables().open.erase(drawable->id);
}

void kelo_drawable_merge_shadow(gint32 drawable_id, gboolean undo) {
  if (!known(drawable_id, "kelo_drawable_merge_shadow")) return;
  auto &open = drawables().open;
  auto it = open.find(drawable_id);
  OpenDrawable *d = it == open.end() ? nullptr : it->second.get();
  bool movable = true;  // no shadow tile of ours is referenced
  if (d)
    for (const KeloTile &t : d->memory[1].tiles) movable = movable && t.ref_count == 0;
  kelo::protocol::MergeReply reply;
  if (!request(kelo::protocol::MergeShadow{drawable_id, undo != FALSE, movable}, reply)) return;
  if (reply.moved && d) shadow_became_drawable(*d);
}

void kelo_drawable_update(gint32 drawable_id, gint x, gint y, guint width, guint height) {
  if (!known(drawable_id, "kelo_drawable_update")) return;
  if (width > guint(G_MAXINT32) || height > guint(G_MAXINT32)) {
    g_warning("kelo_drawable_update: size %ux%u out of range", width, height);
    return;
  }
  request_ack(kelo::protocol::Update{drawable_id, x, y, gint32(width), gint32(height)});
}

gboolean kelo_drawable_mask_bounds(gint32 drawable_id, gint *x1, gint *y1, gint *x2, gint *y2) {
  const kelo::protocol::DrawableInfoReply *info = drawable_info(drawable_id);
  gint b[4] = {0, 0, 0, 0};
  if (info) {
    b[0] = info->x1;
    b[1] = info->y1;
    b[2] = info->x2;
    b[3] = info->y2;
  }
  if (x1) *x1 = b[0];
  if (y1) *y1 = b[1];
  if (x2) *x2 = b[2];
  if (y2) *y2 = b[3];
  return info && info->has_selection;
}

gint kelo_drawable_type(gint32 drawable_id) {
  const kelo::protocol::DrawableInfoReply *info = drawable_info(drawable_id);
  return info ? info->type : -1;
}

gboolean kelo_drawable_has_alpha(gint32 drawable_id) {
  gint t = kelo_drawable_type(drawable_id);
  return t == KELO_RGBA_IMAGE || t == KELO_GRAYA_IMAGE || t == KELO_INDEXEDA_IMAGE;
}

gboolean kelo_drawable_is_rgb(gint32 drawable_id) {
  gint t = kelo_drawable_type(drawable_id);
  return t == KELO_RGB_IMAGE || t == KELO_RGBA_IMAGE;
}

gboolean kelo_drawable_is_gray(gint32 drawable_id) {
  gint t = kelo_drawable_type(drawable_id);
  return t == KELO_GRAY_IMAGE || t == KELO_GRAYA_IMAGE;
}

gboolean kelo_drawable_is_indexed(gint32 drawable_id) {
  gint t = kelo_drawable_type(drawable_id);
  return t == KELO_INDEXED_IMAGE || t == KELO_INDEXEDA_IMAGE;
}

guint kelo_drawable_bytes(gint32 drawable_id) {
  const kelo::protocol::DrawableInfoReply *info = drawable_info(drawable_id);
  return info ? guint(info->bpp) : 0;
}

guint kelo_drawable_width(gint32 drawable_id) {
  const kelo::protocol::DrawableInfoReply *info = drawable_info(drawable_id);
  return info ? guint(info->width) : 0;
}

guint kelo_drawable_height(gint32 drawable_id) {
  const kelo::protocol::DrawableInfoReply *info = drawable_info(drawable_id);
  return info ? guint(info->height) : 0;
}

gint32 kelo_drawable_image_id(gint32 drawable_id) {
  const kelo::protocol::DrawableInfoReply *info = drawable_info(drawable_id);
  return info ? info->image : -1;
}

gchar *kelo_drawable_name(gint32 drawable_id) {
  const kelo::protocol::DrawableInfoReply *info = drawable_info(drawable_id);
  return info ? g_strdup(info->name.c_str()) : nullptr;
}

// ---- Tiles ----------------------------------------------------------------------

guint kelo_tile_width(void) { return tile_size(); }
guint kelo_tile_height(void) { return tile_size(); }

void kelo_tile_cache_ntiles(gulong ntiles) {
  request_ack(kelo::protocol::TileCache{uint64_t(ntiles)});
}

KeloTile *kelo_drawable_get_tile(KeloDrawable *drawable, gint shadow, gint row, gint col) {
  if (open_of(drawable) == nullptr) {
    g_warning("kelo_drawable_get_tile: not an open drawable");
    return nullptr;
  }
  if (row < 0 || col < 0 || guint(row) >= drawable->ntile_rows ||
      guint(col) >= drawable->ntile_cols) {
    g_warning("kelo_drawable_get_tile: tile (%d, %d) outside the %ux%u tile grid", row, col,
              drawable->ntile_rows, drawable->ntile_cols);
    return nullptr;
  }
  return drawable_tile(drawable, shadow != 0, guint(row), guint(col));
}

void kelo_tile_ref(KeloTile *tile) {
  if (tile) tile->ref_count++;
}

void kelo_tile_unref(KeloTile *tile, gint dirty) {
  if (tile == nullptr) return;
  if (tile->ref_count == 0) {
    g_warning("kelo_tile_unref: tile (%d, %d) is not referenced", tile->row, tile->col);
    return;
  }
  tile->ref_count--;
  if (dirty) tile->dirty = 1;
}

// ---- Images -----------------------------------------------------------------------

namespace {

gint32 *copy_ids(const std::vector<int32_t> &ids, gint *n) {
  if (n) *n = gint(ids.size());
  gint32 *out = g_new(gint32, ids.size() + 1);
  for (size_t i = 0; i < ids.size(); i++) out[i] = ids[i];
  return out;
}

bool image_info(gint32 image_id, kelo::protocol::ImageInfoReply &reply) {
  return request(kelo::protocol::ImageInfo{image_id}, reply) && reply.found;
}

}  // namespace

gint32 *kelo_image_list(gint *nimages) {
  kelo::protocol::IntListReply reply;
  if (!request(kelo::protocol::ImageList{}, reply)) reply.items.clear();
  return copy_ids(reply.items, nimages);
}

gint32 *kelo_image_get_drawables(gint32 image_id, gint *ndrawables) {
  kelo::protocol::ImageInfoReply reply;
  if (!image_info(image_id, reply)) reply.drawables.clear();
  return copy_ids(reply.drawables, ndrawables);
}

gchar *kelo_image_get_filename(gint32 image_id) {
  kelo::protocol::ImageInfoReply reply;
  return image_info(image_id, reply) ? g_strdup(reply.filename.c_str()) : nullptr;
}

void kelo_image_get_resolution(gint32 image_id, gdouble *xresolution, gdouble *yresolution) {
  kelo::protocol::ImageInfoReply reply;  // 72 dpi for an unknown image
  image_info(image_id, reply);
  if (xresolution) *xresolution = reply.found ? reply.xres : 72.0;
  if (yresolution) *yresolution = reply.found ? reply.yres : 72.0;
}

KeloUnit kelo_image_get_unit(gint32 image_id) {
  kelo::protocol::ImageInfoReply reply;
  return image_info(image_id, reply) ? KeloUnit(reply.unit) : KELO_UNIT_INCH;
}

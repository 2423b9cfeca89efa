// libkelo against a real host session in this process.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <random>
#include <set>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "connection.h"
#include "kelo.h"
#include "kelo_private.h"
#include "kelo_testing.h"
#include "tile_layout.h"

using kelo_testing::InProcessHost;
using kelo_testing::Pixels;

namespace {

// Collects GLib warnings of the default domain while alive.
struct Warnings {
  std::vector<std::string> seen;
  guint id;
  Warnings() {
    id = g_log_set_handler(
        nullptr, G_LOG_LEVEL_WARNING,
        [](const gchar *, GLogLevelFlags, const gchar *msg, gpointer self) {
          static_cast<Warnings *>(self)->seen.push_back(msg);
        },
        this);
  }
  ~Warnings() { g_log_remove_handler(nullptr, id); }
};

const int kTypes[] = {KELO_GRAY_IMAGE, KELO_GRAYA_IMAGE, KELO_RGB_IMAGE, KELO_RGBA_IMAGE,
                      KELO_INDEXED_IMAGE};

std::vector<uint8_t> rect_of(const Pixels &p, int x, int y, int w, int h) {
  std::vector<uint8_t> out;
  for (int yy = y; yy < y + h; yy++)
    for (int xx = x; xx < x + w; xx++) out.insert(out.end(), p.at(xx, yy), p.at(xx, yy) + p.bpp);
  return out;
}

Pixels with_colormap(Pixels p) {
  if (p.type == KELO_INDEXED_IMAGE) p.colormap.assign(3 * 256, 7);
  return p;
}

}  // namespace

TEST(Libkelo, PixelRegionCopiesAcrossTileBordersForEveryPixelSize) {
  std::mt19937 rng(3);
  for (int type : kTypes) {
    Pixels src = with_colormap(kelo_testing::make_pixels(type, 50, 37, 11));
    InProcessHost host(16);
    int32_t id = host.add_image(src);
    host.attach();
    EXPECT_EQ(kelo_tile_width(), 16u);
    KeloDrawable *d = kelo_drawable_get(id);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->bpp, guint(src.bpp));
    EXPECT_EQ(d->ntile_cols, 4u);
    EXPECT_EQ(d->ntile_rows, 3u);
    KeloPixelRgn pr;
    kelo_pixel_rgn_init(&pr, d, 0, 0, 50, 37, FALSE, FALSE);
    for (int round = 0; round < 60; round++) {
      int x = int(rng() % 50), y = int(rng() % 37);
      int w = 1 + int(rng() % (50 - x)), h = 1 + int(rng() % (37 - y));
      std::vector<uint8_t> buf(size_t(w) * h * src.bpp);
      kelo_pixel_rgn_get_rect(&pr, buf.data(), x, y, w, h);
      ASSERT_EQ(buf, rect_of(src, x, y, w, h)) << type << " rect " << x << "," << y;
      std::vector<uint8_t> row(size_t(w) * src.bpp), col(size_t(h) * src.bpp), px(src.bpp);
      kelo_pixel_rgn_get_row(&pr, row.data(), x, y, w);
      ASSERT_EQ(row, rect_of(src, x, y, w, 1));
      kelo_pixel_rgn_get_col(&pr, col.data(), x, y, h);
      ASSERT_EQ(col, rect_of(src, x, y, 1, h));
      kelo_pixel_rgn_get_pixel(&pr, px.data(), x, y);
      ASSERT_EQ(px, rect_of(src, x, y, 1, 1));
    }
    // Written through rows of a shadow region, read back through columns of
    // another shadow region: the shadow holds them before any merge, while
    // the drawable itself is untouched.
    Pixels other = kelo_testing::make_pixels(type, 50, 37, 99);
    KeloPixelRgn dst, back;
    kelo_pixel_rgn_init(&dst, d, 0, 0, 50, 37, TRUE, TRUE);
    for (int y = 0; y < 37; y++) kelo_pixel_rgn_set_row(&dst, other.at(0, y), 0, y, 50);
    kelo_pixel_rgn_init(&back, d, 0, 0, 50, 37, FALSE, TRUE);
    for (int x = 0; x < 50; x++) {
      std::vector<uint8_t> col(size_t(37) * src.bpp);
      kelo_pixel_rgn_get_col(&back, col.data(), x, 0, 37);
      ASSERT_EQ(col, rect_of(other, x, 0, 1, 37)) << type << " column " << x;
    }
    std::vector<uint8_t> all(size_t(50) * 37 * src.bpp);
    kelo_pixel_rgn_get_rect(&pr, all.data(), 0, 0, 50, 37);
    EXPECT_EQ(all, src.data);
    kelo_drawable_detach(d);
    host.detach();
    EXPECT_EQ(host.pixels(id).data, src.data) << "no merge, no change";
  }
}

TEST(Libkelo, TilesAreSharedObjectsWithEffectiveEdgeSizes) {
  Pixels src = kelo_testing::make_pixels(KELO_RGB_IMAGE, 50, 37, 5);
  InProcessHost host(16);
  int32_t id = host.add_image(src);
  host.attach();
  KeloDrawable *d = kelo_drawable_get(id);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(kelo_drawable_get(id), d) << "one drawable object per id";
  kelo_drawable_detach(d);
  for (guint row = 0; row < d->ntile_rows; row++)
    for (guint col = 0; col < d->ntile_cols; col++) {
      KeloTile *t = kelo_drawable_get_tile(d, FALSE, gint(row), gint(col));
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(kelo_drawable_get_tile(d, FALSE, gint(row), gint(col)), t);
      EXPECT_NE(kelo_drawable_get_tile(d, TRUE, gint(row), gint(col)), t);
      guint ew = col == 3 ? 2 : 16, eh = row == 2 ? 5 : 16;
      ASSERT_EQ(t->ewidth, ew);
      ASSERT_EQ(t->eheight, eh);
      kelo_tile_ref(t);
      EXPECT_EQ(t->ref_count, 1u);
      // The tile's data is one contiguous block of ewidth x eheight pixels.
      std::vector<uint8_t> block(t->data, t->data + size_t(ew) * eh * 3);
      EXPECT_EQ(block, rect_of(src, int(col * 16), int(row * 16), int(ew), int(eh)));
      kelo_tile_unref(t, FALSE);
      EXPECT_EQ(t->ref_count, 0u);
    }
  // The walk over a region hands out pointers into the same tiles.
  KeloPixelRgn pr;
  kelo_pixel_rgn_init(&pr, d, 0, 0, 50, 37, FALSE, FALSE);
  int pieces = 0;
  for (gpointer it = kelo_pixel_rgns_register(1, &pr); it; it = kelo_pixel_rgns_process(it)) {
    KeloTile *t = kelo_drawable_get_tile(d, FALSE, gint(pr.y / 16), gint(pr.x / 16));
    EXPECT_EQ(pr.data, t->data + (size_t(pr.y % 16) * t->ewidth + pr.x % 16) * 3);
    EXPECT_EQ(pr.rowstride, t->ewidth * 3);
    EXPECT_EQ(t->ref_count, 1u) << "held while the piece is current";
    pieces++;
  }
  EXPECT_EQ(pieces, 12);
  Warnings w;
  EXPECT_EQ(kelo_drawable_get_tile(d, FALSE, 3, 0), nullptr);
  EXPECT_EQ(kelo_drawable_get_tile(d, FALSE, 0, -1), nullptr);
  EXPECT_EQ(w.seen.size(), 2u);
  kelo_drawable_detach(d);
  host.detach();
}

TEST(Libkelo, RegionWalksCoverEveryPixelOnceInTilePieces) {
  struct Case {
    int sx, sy, dx, dy, w, h;
  } cases[] = {
      {0, 0, 0, 0, 50, 37},    // same grid
      {3, 5, 10, 2, 30, 20},   // different offsets: pieces end at either grid's borders
      {15, 15, 16, 16, 2, 2},  // a piece of one pixel at a corner
      {0, 0, 49, 36, 1, 1},
  };
  for (int type : kTypes) {
    for (const Case &c : cases) {
      Pixels src = with_colormap(kelo_testing::make_pixels(type, 50, 37, 21));
      InProcessHost host(16);
      int32_t id = host.add_image(src);
      host.attach();
      KeloDrawable *d = kelo_drawable_get(id);
      KeloPixelRgn in, out;
      kelo_pixel_rgn_init(&in, d, c.sx, c.sy, c.w, c.h, FALSE, FALSE);
      kelo_pixel_rgn_init(&out, d, c.dx, c.dy, c.w, c.h, TRUE, TRUE);
      std::vector<int> covered(size_t(c.w) * c.h, 0);
      const int bpp = src.bpp;
      for (gpointer it = kelo_pixel_rgns_register(2, &in, &out); it;
           it = kelo_pixel_rgns_process(it)) {
        ASSERT_EQ(in.w, out.w);
        ASSERT_EQ(in.h, out.h);
        ASSERT_EQ(in.x - c.sx, out.x - c.dx);
        ASSERT_EQ(in.y - c.sy, out.y - c.dy);
        for (const KeloPixelRgn *r : {&in, &out}) {  // within one tile of each grid
          ASSERT_EQ(r->x / 16, (r->x + r->w - 1) / 16);
          ASSERT_EQ(r->y / 16, (r->y + r->h - 1) / 16);
        }
        for (guint y = 0; y < in.h; y++)
          for (guint x = 0; x < in.w; x++) {
            covered[size_t(in.y - c.sy + y) * c.w + (in.x - c.sx + x)]++;
            const guchar *s = in.data + y * in.rowstride + x * bpp;
            ASSERT_EQ(memcmp(s, src.at(int(in.x + x), int(in.y + y)), bpp), 0);
            guchar *o = out.data + y * out.rowstride + x * bpp;
            for (int k = 0; k < bpp; k++) o[k] = guchar(255 - s[k]);
          }
      }
      for (int n : covered) ASSERT_EQ(n, 1);
      kelo_drawable_flush(d);
      kelo_drawable_merge_shadow(id, TRUE);
      kelo_drawable_detach(d);
      host.detach();
      Pixels result = host.pixels(id);
      for (int y = 0; y < 37; y++)
        for (int x = 0; x < 50; x++) {
          bool inside = x >= c.dx && x < c.dx + c.w && y >= c.dy && y < c.dy + c.h;
          for (int k = 0; k < bpp; k++) {
            uint8_t want = inside ? uint8_t(255 - src.at(x - c.dx + c.sx, y - c.dy + c.sy)[k])
                                  : src.at(x, y)[k];
            ASSERT_EQ(result.at(x, y)[k], want) << type << " at " << x << "," << y;
          }
        }
    }
  }
}

TEST(Libkelo, MergeCopiesOnlyTheSelectionAsOneUndoStep) {
  Pixels src = kelo_testing::make_pixels(KELO_RGBA_IMAGE, 50, 37, 8);
  Pixels white = kelo_testing::solid_pixels(KELO_RGBA_IMAGE, 50, 37, {255, 255, 255, 255});
  InProcessHost host(16);
  int32_t id = host.add_image(src);
  host.set_selection(host.image_of(id), 5, 6, 20, 10);
  host.attach();
  KeloDrawable *d = kelo_drawable_get(id);
  KeloPixelRgn dst;
  kelo_pixel_rgn_init(&dst, d, 0, 0, 50, 37, TRUE, TRUE);
  kelo_pixel_rgn_set_rect(&dst, white.data.data(), 0, 0, 50, 37);  // beyond the selection
  kelo_drawable_flush(d);
  kelo_drawable_merge_shadow(id, TRUE);
  kelo_drawable_merge_shadow(id, FALSE);  // merges again, without an undo step
  kelo_drawable_detach(d);
  host.detach();
  EXPECT_EQ(host.journal().undo_steps, 1);
  Pixels result = host.pixels(id);
  for (int y = 0; y < 37; y++)
    for (int x = 0; x < 50; x++) {
      bool inside = x >= 5 && x < 25 && y >= 6 && y < 16;
      ASSERT_EQ(memcmp(result.at(x, y), inside ? white.at(x, y) : src.at(x, y), 4), 0)
          << x << "," << y;
    }
  EXPECT_EQ(host.host().undo_steps(), 1);
  EXPECT_TRUE(host.host().undo_last_step());
  EXPECT_EQ(host.pixels(id).data, src.data);
  EXPECT_FALSE(host.host().undo_last_step());
}

// The lazy shadow on a 4 x 3 grid of 64 x 64 RGBA tiles (16 KiB each, so
// tiles lie on whole pages): the plug-in fills a shadow tile from the drawable
// when it first touches it, only touched tiles meeting the selection are
// merged, and untouched tiles never get a page.
TEST(Libkelo, ShadowTilesAreFilledOnFirstTouchAndOnlyTouchedOnesMerge) {
  const int W = 256, H = 192, T = 64;
  Pixels src = kelo_testing::make_pixels(KELO_RGBA_IMAGE, W, H, 21);
  Pixels white = kelo_testing::solid_pixels(KELO_RGBA_IMAGE, W, H, {255, 255, 255, 255});
  Pixels red = kelo_testing::solid_pixels(KELO_RGBA_IMAGE, T, T, {255, 0, 0, 255});
  InProcessHost host(T);
  int32_t id = host.add_image(src);
  host.set_selection(host.image_of(id), 40, 50, 100, 50);  // cuts tiles 0-2 and 4-6
  host.attach();
  KeloDrawable *d = kelo_drawable_get(id);
  ASSERT_NE(d, nullptr);
  KeloPixelRgn dst, back;
  kelo_pixel_rgn_init(&dst, d, 0, 0, W, H, TRUE, TRUE);
  kelo_pixel_rgn_init(&back, d, 0, 0, W, H, FALSE, TRUE);
  // Rows through tiles 0-2, written in part: the rest of each tile is filled.
  for (int y = 52; y < 62; y++) kelo_pixel_rgn_set_row(&dst, white.at(30, y), 30, y, 120);
  // Tile 4 overwritten whole by one rectangle.
  kelo_pixel_rgn_set_rect(&dst, white.data.data(), 0, 64, T, T);
  // Read before any write: tile 5 through a rectangle, tile 11 as a tile.
  std::vector<uint8_t> read(size_t(20) * 20 * 4);
  kelo_pixel_rgn_get_rect(&back, read.data(), 70, 70, 20, 20);
  EXPECT_EQ(read, rect_of(src, 70, 70, 20, 20));
  KeloTile *t11 = kelo_drawable_get_tile(d, TRUE, 2, 3);
  ASSERT_NE(t11, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(t11->data, t11->data + size_t(T) * T * 4),
            rect_of(src, 3 * T, 2 * T, T, T));
  std::vector<uint8_t> band(size_t(120) * 4);
  kelo_pixel_rgn_get_row(&back, band.data(), 0, 55, 120);
  EXPECT_EQ(std::vector<uint8_t>(band.begin(), band.begin() + 30 * 4), rect_of(src, 0, 55, 30, 1))
      << "the filled part of tile 0 shows the drawable";
  // Written into the drawable itself, inside the selection, in tile 6, which
  // the shadow never touches: the merge must leave it.
  KeloPixelRgn direct;
  kelo_pixel_rgn_init(&direct, d, 0, 0, W, H, TRUE, FALSE);
  kelo_pixel_rgn_set_rect(&direct, red.data.data(), 2 * T, T, T, T);

  // The map marks exactly the touched tiles; untouched tiles have no page.
  const guchar *base = kelo_drawable_get_tile(d, TRUE, 0, 0)->data;
  const size_t tile_bytes = size_t(T) * T * 4, page = size_t(sysconf(_SC_PAGESIZE));
  const std::set<int> touched = {0, 1, 2, 4, 5, 11};
  const guchar *map = base + size_t(W) * H * 4;
  for (int i = 0; i < 12; i++)
    EXPECT_EQ((map[i / 8] >> (i % 8)) & 1, touched.count(i) ? 1 : 0) << "tile " << i;
  ASSERT_EQ(tile_bytes % page, 0u);
  std::vector<unsigned char> resident(tile_bytes * 12 / page);
  ASSERT_EQ(mincore(const_cast<guchar *>(base), tile_bytes * 12, resident.data()), 0);
  for (size_t p = 0; p < resident.size(); p++) {
    int tile = int(p * page / tile_bytes);
    if (!touched.count(tile)) {
      ASSERT_EQ(resident[p] & 1, 0) << "page " << p << " of tile " << tile;
    }
  }

  kelo_drawable_flush(d);
  kelo_drawable_merge_shadow(id, TRUE);
  kelo_drawable_detach(d);
  host.detach();
  EXPECT_EQ(host.error(), "");
  EXPECT_EQ(host.journal().undo_steps, 1);
  auto expected = [&](int x, int y, bool merged) {
    bool in_tile6 = x >= 2 * T && x < 3 * T && y >= T && y < 2 * T;
    if (in_tile6) return red.at(0, 0);
    bool inside = x >= 40 && x < 140 && y >= 50 && y < 100;
    bool written = (y >= 52 && y < 62 && x >= 30 && x < 150) || (x < T && y >= T && y < 2 * T);
    return merged && inside && written ? white.at(x, y) : src.at(x, y);
  };
  Pixels result = host.pixels(id);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++)
      ASSERT_EQ(memcmp(result.at(x, y), expected(x, y, true), 4), 0) << x << "," << y;
  // Undo puts back what the merge replaced, and only that.
  EXPECT_TRUE(host.host().undo_last_step());
  result = host.pixels(id);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++)
      ASSERT_EQ(memcmp(result.at(x, y), expected(x, y, false), 4), 0) << x << "," << y;
}

// Whether the page holding addr is in this process's page tables (it was
// faulted in through a mapping), from /proc/self/pagemap's present bit.
bool page_mapped_in(const void *addr) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  uint64_t entry = 0;
  bool read_ok = fd >= 0 && pread(fd, &entry, sizeof entry,
                                  off_t(reinterpret_cast<uintptr_t>(addr) / page * 8)) == 8;
  if (fd >= 0) close(fd);
  EXPECT_TRUE(read_ok) << "cannot read /proc/self/pagemap";
  return (entry >> 63) & 1;
}

// A rectangle written into the shadow: the tiles it covers wholly are written
// without a fill and without faulting their pages in through the mapping (and
// read from the drawable without faulting in its pages either),
// those it covers in part keep the drawable's pixels outside it; it reads
// back through rectangles and tiles, exactly the tiles it meets are touched,
// and the merge and its undo change the selection's part of them only.
TEST(Libkelo, ShadowRectanglesWriteWholeTilesAndFillPartialOnes) {
  struct Case {
    int width, height;
    int x, y, w, h;            // the rectangle written
    int sx, sy, sw, sh;        // the selection (sw 0: none)
  } cases[] = {
      {256, 192, 40, 50, 150, 120, 30, 40, 200, 140},  // one whole tile among partial ones
      {256, 192, 64, 64, 192, 128, 0, 0, 0, 0},        // whole tiles to the right and bottom edges
      {256, 192, 0, 64, 100, 64, 10, 70, 240, 20},     // one tile row's height, partial width
      {256, 192, 10, 10, 30, 20, 0, 0, 0, 0},          // inside one tile
      {256, 192, 0, 0, 256, 192, 0, 0, 0, 0},          // everything: the merge moves the shadow
      {250, 150, 0, 60, 250, 90, 5, 5, 240, 140},      // narrow and low edge tiles
  };
  const int T = 64, bpp = 4;
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " rect " << c.w << "x"
                                      << c.h << " at " << c.x << "," << c.y);
    Pixels src = kelo_testing::make_pixels(KELO_RGBA_IMAGE, c.width, c.height, 31);
    Pixels paint = kelo_testing::make_pixels(KELO_RGBA_IMAGE, c.w, c.h, 77);
    InProcessHost host(T);
    int32_t id = host.add_image(src);
    if (c.sw > 0) host.set_selection(host.image_of(id), c.sx, c.sy, c.sw, c.sh);
    host.attach();
    KeloDrawable *d = kelo_drawable_get(id);
    ASSERT_NE(d, nullptr);
    KeloPixelRgn dst, back;
    kelo_pixel_rgn_init(&dst, d, 0, 0, c.width, c.height, TRUE, TRUE);
    kelo_pixel_rgn_init(&back, d, 0, 0, c.width, c.height, FALSE, TRUE);
    // The drawable's own rectangle first: it reads as the image, and where it
    // covers whole tiles only, none of the drawable's pages is faulted in.
    KeloPixelRgn pixels;
    kelo_pixel_rgn_init(&pixels, d, 0, 0, c.width, c.height, FALSE, FALSE);
    std::vector<uint8_t> read(size_t(c.w) * c.h * bpp);
    kelo_pixel_rgn_get_rect(&pixels, read.data(), c.x, c.y, c.w, c.h);
    EXPECT_EQ(read, rect_of(src, c.x, c.y, c.w, c.h));
    if (c.x % T == 0 && c.y % T == 0 && (c.x + c.w) % T == 0 && (c.y + c.h) % T == 0) {
      const guchar *first = kelo_drawable_get_tile(d, FALSE, c.y / T, c.x / T)->data;
      for (size_t at = 0; at < read.size(); at += size_t(sysconf(_SC_PAGESIZE)))
        ASSERT_FALSE(page_mapped_in(first + at)) << "drawable byte " << at;
    }
    kelo_pixel_rgn_set_rect(&dst, paint.data.data(), c.x, c.y, c.w, c.h);

    const kelo::protocol::TileLayout l{guint(c.width), guint(c.height), bpp, T};
    Pixels shadow = src;  // what the shadow must hold
    for (int y = 0; y < c.h; y++)
      memcpy(shadow.at(c.x, c.y + y), paint.at(0, y), size_t(c.w) * bpp);
    // The first tile the rectangle meets is touched already, so asking for
    // it finds the mapping's start without touching anything new.
    const guint r0 = guint(c.y / T), c0 = guint(c.x / T);
    const guchar *base = kelo_drawable_get_tile(d, TRUE, gint(r0), gint(c0))->data -
                         l.tile_offset(r0, c0);
    const guchar *map = base + l.bytes();
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    int whole_tiles = 0;
    for (guint r = 0; r < l.rows(); r++)
      for (guint col = 0; col < l.cols(); col++) {
        const int tx = int(col) * T, ty = int(r) * T;
        const int tw = int(l.tile_width(col)), th = int(l.tile_height(r));
        const bool meets = tx < c.x + c.w && tx + tw > c.x && ty < c.y + c.h && ty + th > c.y;
        const bool whole = tx >= c.x && tx + tw <= c.x + c.w && ty >= c.y && ty + th <= c.y + c.h;
        const uint64_t index = uint64_t(r) * l.cols() + col;
        ASSERT_EQ(kelo::protocol::tile_touched(map, index), meets) << "tile " << r << "," << col;
        const uint64_t offset = l.tile_offset(r, col), bytes = l.tile_bytes(r, col);
        if (whole && (r != r0 || col != c0) && offset % page == 0 && bytes % page == 0) {
          whole_tiles++;
          for (uint64_t at = 0; at < bytes; at += page)
            ASSERT_FALSE(page_mapped_in(base + offset + at)) << "tile " << r << "," << col;
        }
      }
    if (c.w >= 2 * T && c.h >= 2 * T) {
      EXPECT_GT(whole_tiles, 0) << "the page check ran";
    }
    // Then the tiles' bytes, ewidth x eheight pixels, through their pointers
    // (reading maps pages around the one read, so only after the checks).
    for (guint r = 0; r < l.rows(); r++)
      for (guint col = 0; col < l.cols(); col++) {
        const int tx = int(col) * T, ty = int(r) * T;
        const int tw = int(l.tile_width(col)), th = int(l.tile_height(r));
        if (!kelo::protocol::tile_touched(map, uint64_t(r) * l.cols() + col)) continue;
        KeloTile *t = kelo_drawable_get_tile(d, TRUE, gint(r), gint(col));
        ASSERT_NE(t, nullptr);
        for (int y = 0; y < th; y++)
          ASSERT_EQ(memcmp(t->data + size_t(y) * tw * bpp, shadow.at(tx, ty + y), size_t(tw) * bpp), 0)
              << "tile " << r << "," << col << " row " << y;
      }
    std::vector<uint8_t> all(src.data.size());
    kelo_pixel_rgn_get_rect(&back, all.data(), 0, 0, c.width, c.height);
    EXPECT_EQ(all, shadow.data);

    const int sx = c.sw > 0 ? c.sx : 0, sy = c.sw > 0 ? c.sy : 0;
    const int sw = c.sw > 0 ? c.sw : c.width, sh = c.sw > 0 ? c.sh : c.height;
    Pixels merged = src;
    for (int y = sy; y < sy + sh; y++) memcpy(merged.at(sx, y), shadow.at(sx, y), size_t(sw) * bpp);
    kelo_drawable_flush(d);
    kelo_drawable_merge_shadow(id, TRUE);
    // The plug-in reads the merged pixels from the drawable, also where the
    // shadow's memory became the drawable's.
    kelo_pixel_rgn_get_rect(&pixels, all.data(), 0, 0, c.width, c.height);
    EXPECT_EQ(all, merged.data);
    kelo_drawable_detach(d);
    host.detach();
    EXPECT_EQ(host.error(), "");
    EXPECT_EQ(host.journal().undo_steps, 1);
    EXPECT_EQ(host.pixels(id).data, merged.data);
    EXPECT_TRUE(host.host().undo_last_step());
    EXPECT_EQ(host.pixels(id).data, src.data);
  }
}

// A shadow write the system refuses (here: past the process's file size
// limit) ends the connection with the reason, never the process, and nothing
// is merged.
TEST(Libkelo, AFailedShadowWriteEndsTheConnectionWithItsReason) {
  const int W = 256, H = 192, T = 64;
  Pixels src = kelo_testing::make_pixels(KELO_RGBA_IMAGE, W, H, 3);
  Pixels white = kelo_testing::solid_pixels(KELO_RGBA_IMAGE, W, H, {255, 255, 255, 255});
  InProcessHost host(T);
  int32_t id = host.add_image(src);
  host.attach();
  KeloDrawable *d = kelo_drawable_get(id);
  ASSERT_NE(d, nullptr);
  KeloPixelRgn dst;
  kelo_pixel_rgn_init(&dst, d, 0, 0, W, H, TRUE, TRUE);
  kelo_pixel_rgn_set_rect(&dst, white.data.data(), 0, 0, 10, 10);  // maps the shadow first
  struct rlimit was;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  struct rlimit small = was;
  small.rlim_cur = 4096;  // below every whole tile's offset but the first
  auto *old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  kelo_pixel_rgn_set_rect(&dst, white.data.data(), 0, T, W, T);
  setrlimit(RLIMIT_FSIZE, &was);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(kelo_private_connection_error(),
            "cannot write the shadow of drawable " + std::to_string(id) + ": " +
                g_strerror(EFBIG));
  kelo_drawable_merge_shadow(id, TRUE);
  kelo_drawable_detach(d);
  host.detach();
  EXPECT_EQ(host.journal().undo_steps, 0);
  EXPECT_EQ(host.pixels(id).data, src.data);
}

// A merge of a shadow touched everywhere, with the whole drawable selected,
// makes the shadow the drawable without a copy, unless the plug-in holds one
// of its tiles. Either way the plug-in then sees the merged pixels through its
// drawable tiles, a fresh shadow reads as the drawable, and undo restores.
TEST(Libkelo, AWholeShadowBecomesTheDrawableUnlessATileIsHeld) {
  Pixels src = kelo_testing::make_pixels(KELO_RGB_IMAGE, 50, 37, 13);
  Pixels white = kelo_testing::solid_pixels(KELO_RGB_IMAGE, 50, 37, {255, 255, 255});
  Pixels gray = kelo_testing::solid_pixels(KELO_RGB_IMAGE, 50, 37, {90, 90, 90});
  for (bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "a shadow tile held" : "no tile held");
    InProcessHost host(16);
    int32_t id = host.add_image(src);
    host.attach();
    KeloDrawable *d = kelo_drawable_get(id);
    KeloTile *t = kelo_drawable_get_tile(d, FALSE, 1, 1);
    guchar *before = t->data;
    KeloPixelRgn dst, back;
    kelo_pixel_rgn_init(&dst, d, 0, 0, 50, 37, TRUE, TRUE);
    kelo_pixel_rgn_set_rect(&dst, white.data.data(), 0, 0, 50, 37);
    KeloTile *held = kelo_drawable_get_tile(d, TRUE, 2, 3);
    if (hold) kelo_tile_ref(held);
    kelo_drawable_merge_shadow(id, TRUE);
    EXPECT_EQ(t->data, before);
    EXPECT_EQ(std::vector<uint8_t>(t->data, t->data + 16 * 16 * 3), rect_of(white, 16, 16, 16, 16));
    if (hold) {
      EXPECT_EQ(std::vector<uint8_t>(held->data, held->data + 2 * 5 * 3), rect_of(white, 48, 32, 2, 5));
      kelo_tile_unref(held, FALSE);
    }
    // A second pass reads the whole shadow (the merged pixels), so touches
    // every tile, and writes part of it: moved again, nothing held now.
    std::vector<uint8_t> all(white.data.size());
    kelo_pixel_rgn_init(&back, d, 0, 0, 50, 37, FALSE, TRUE);
    kelo_pixel_rgn_get_rect(&back, all.data(), 0, 0, 50, 37);
    EXPECT_EQ(all, white.data);
    kelo_pixel_rgn_set_rect(&dst, gray.data.data(), 0, 0, 10, 10);
    kelo_drawable_merge_shadow(id, TRUE);
    kelo_drawable_detach(d);
    host.detach();
    EXPECT_EQ(host.error(), "");
    EXPECT_EQ(host.outcome().merges, 2);
    EXPECT_EQ(host.outcome().shadows_moved, hold ? 1 : 2);
    Pixels expected = white;
    for (int y = 0; y < 10; y++) memcpy(expected.at(0, y), gray.at(0, y), 10 * 3);
    EXPECT_EQ(host.pixels(id).data, expected.data);
    EXPECT_TRUE(host.host().undo_last_step());
    EXPECT_EQ(host.pixels(id).data, white.data);
    EXPECT_TRUE(host.host().undo_last_step());
    EXPECT_EQ(host.pixels(id).data, src.data);
  }
}

// The host reads the touched-tile map from memory the plug-in writes: a map
// marking tiles past the grid is refused, and nothing is merged.
TEST(Libkelo, MalformedTouchedTileMapIsRefused) {
  Pixels src = kelo_testing::make_pixels(KELO_GRAY_IMAGE, 50, 37, 6);  // 4 x 3 tiles
  Pixels white = kelo_testing::solid_pixels(KELO_GRAY_IMAGE, 50, 37, {255});
  for (int bit : {12, 15}) {
    InProcessHost host(16);
    int32_t id = host.add_image(src);
    host.attach();
    KeloDrawable *d = kelo_drawable_get(id);
    KeloPixelRgn dst;
    kelo_pixel_rgn_init(&dst, d, 0, 0, 50, 37, TRUE, TRUE);
    kelo_pixel_rgn_set_rect(&dst, white.data.data(), 0, 0, 50, 37);
    guchar *map = kelo_drawable_get_tile(d, TRUE, 0, 0)->data + 50 * 37;
    map[bit / 8] = guchar(map[bit / 8] | (1 << (bit % 8)));
    kelo_drawable_merge_shadow(id, TRUE);
    kelo_drawable_detach(d);
    host.detach();
    EXPECT_NE(host.error().find("sent a malformed message: MergeShadow: the touched-tile map of "
                                "drawable " +
                                std::to_string(id) + " marks tiles past its 12"),
              std::string::npos)
        << host.error();
    EXPECT_EQ(host.journal().undo_steps, 0);
    EXPECT_EQ(host.host().undo_steps(), 0);
    EXPECT_EQ(host.pixels(id).data, src.data);
  }
}

TEST(Libkelo, OutOfRangeRequestsTouchNothing) {
  Pixels src = kelo_testing::make_pixels(KELO_GRAY_IMAGE, 50, 37, 4);
  InProcessHost host(16);
  int32_t id = host.add_image(src);
  host.attach();
  KeloDrawable *d = kelo_drawable_get(id);
  KeloPixelRgn pr;
  kelo_pixel_rgn_init(&pr, d, 0, 0, 50, 37, TRUE, TRUE);
  std::vector<uint8_t> buf(64 * 64, 0xAB);
  Warnings w;
  struct Rect {
    int x, y, w, h;
  } bad[] = {{-1, 0, 5, 1}, {46, 0, 5, 1}, {0, 36, 1, 2}, {0, 0, -3, 1},
             {G_MAXINT, 0, 2, 1}, {0, G_MAXINT - 1, 1, 5}, {50, 37, 1, 1}};
  for (const Rect &r : bad) {
    kelo_pixel_rgn_get_rect(&pr, buf.data(), r.x, r.y, r.w, r.h);
    kelo_pixel_rgn_set_rect(&pr, buf.data(), r.x, r.y, r.w, r.h);
  }
  kelo_pixel_rgn_get_row(&pr, buf.data(), 10, 40, 3);
  kelo_pixel_rgn_set_col(&pr, buf.data(), 60, 0, 3);
  kelo_pixel_rgn_get_pixel(&pr, buf.data(), 50, 0);
  kelo_pixel_rgn_set_pixel(&pr, buf.data(), 0, -1);
  EXPECT_EQ(w.seen.size(), 2 * std::size(bad) + 4);
  for (uint8_t b : buf) ASSERT_EQ(b, 0xAB);
  // A region reaching past the drawable is clipped to it.
  KeloPixelRgn wide;
  kelo_pixel_rgn_init(&wide, d, 40, 30, 100, 100, FALSE, FALSE);
  EXPECT_EQ(wide.w, 10u);
  EXPECT_EQ(wide.h, 7u);
  kelo_drawable_merge_shadow(id, TRUE);
  kelo_drawable_detach(d);
  host.detach();
  EXPECT_EQ(host.pixels(id).data, src.data);
}

TEST(Libkelo, DrawableFactsAndMaskBounds) {
  InProcessHost host(16);
  std::vector<int32_t> ids;
  for (int type : kTypes)
    ids.push_back(host.add_image(with_colormap(kelo_testing::make_pixels(type, 30, 20)),
                                 "/tmp/pic" + std::to_string(type) + ".png"));
  host.set_selection(host.image_of(ids[1]), -5, 10, 20, 50);  // clipped to 0,10 .. 15,20
  host.attach();
  struct Facts {
    gboolean rgb, gray, indexed, alpha;
    guint bytes;
  } facts[] = {{FALSE, TRUE, FALSE, FALSE, 1},
               {FALSE, TRUE, FALSE, TRUE, 2},
               {TRUE, FALSE, FALSE, FALSE, 3},
               {TRUE, FALSE, FALSE, TRUE, 4},
               {FALSE, FALSE, TRUE, FALSE, 1}};
  for (size_t i = 0; i < ids.size(); i++) {
    int32_t id = ids[i];
    EXPECT_EQ(kelo_drawable_type(id), kTypes[i]);
    EXPECT_EQ(kelo_drawable_is_rgb(id), facts[i].rgb);
    EXPECT_EQ(kelo_drawable_is_gray(id), facts[i].gray);
    EXPECT_EQ(kelo_drawable_is_indexed(id), facts[i].indexed);
    EXPECT_EQ(kelo_drawable_has_alpha(id), facts[i].alpha);
    EXPECT_EQ(kelo_drawable_bytes(id), facts[i].bytes);
    EXPECT_EQ(kelo_drawable_width(id), 30u);
    EXPECT_EQ(kelo_drawable_height(id), 20u);
    EXPECT_EQ(kelo_drawable_image_id(id), host.image_of(id));
    gchar *name = kelo_drawable_name(id);
    EXPECT_STREQ(name, "Background");
    g_free(name);
    gint n = 0;
    gint32 *drawables = kelo_image_get_drawables(host.image_of(id), &n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(drawables[0], id);
    g_free(drawables);
    gchar *file = kelo_image_get_filename(host.image_of(id));
    EXPECT_EQ(std::string(file), "/tmp/pic" + std::to_string(kTypes[i]) + ".png");
    g_free(file);
    gint x1, y1, x2, y2;
    gboolean sel = kelo_drawable_mask_bounds(id, &x1, &y1, &x2, &y2);
    if (i == 1) {
      EXPECT_TRUE(sel);
      EXPECT_EQ(std::vector<gint>({x1, y1, x2, y2}), std::vector<gint>({0, 10, 15, 20}));
    } else {
      EXPECT_FALSE(sel);
      EXPECT_EQ(std::vector<gint>({x1, y1, x2, y2}), std::vector<gint>({0, 0, 30, 20}));
    }
  }
  gint n = 0;
  gint32 *images = kelo_image_list(&n);
  ASSERT_EQ(n, 5);
  for (int i = 0; i < 5; i++) EXPECT_EQ(images[i], host.image_of(ids[size_t(i)]));
  g_free(images);
  // Ids nobody has, including an image id asked about as a drawable.
  for (gint32 bad : {-1, 0, 9999, host.image_of(ids[0])}) {
    EXPECT_EQ(kelo_drawable_get(bad), nullptr);
    EXPECT_EQ(kelo_drawable_type(bad), -1);
    EXPECT_FALSE(kelo_drawable_is_rgb(bad));
    EXPECT_FALSE(kelo_drawable_is_gray(bad));
    EXPECT_EQ(kelo_drawable_bytes(bad), 0u);
    EXPECT_EQ(kelo_drawable_width(bad), 0u);
    EXPECT_EQ(kelo_drawable_image_id(bad), -1);
    EXPECT_EQ(kelo_drawable_name(bad), nullptr);
  }
  EXPECT_EQ(kelo_image_get_filename(ids[0]), nullptr);
  Warnings w;
  kelo_drawable_update(9999, 0, 0, 1, 1);
  kelo_drawable_merge_shadow(9999, TRUE);
  EXPECT_EQ(w.seen.size(), 2u);
  host.detach();
  EXPECT_TRUE(host.journal().updates.empty());
  EXPECT_EQ(host.error(), "");
}

TEST(Libkelo, LastValuesAreCopiedOnlyAtTheirExactSize) {
  InProcessHost host;
  const uint8_t stored[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  host.set_last_values("plug_in_test", stored, sizeof stored);
  host.attach();
  struct Eight {
    uint8_t b[8];
  } eight{};
  struct Four {
    uint8_t b[4];
  } four = {{9, 9, 9, 9}};
  struct Twelve {
    uint8_t b[12];
  } twelve{};
  EXPECT_EQ(kelo_procedural_db_get_data_size("plug_in_test"), 8);
  EXPECT_TRUE(kelo_procedural_db_get_data("plug_in_test", &eight));
  EXPECT_EQ(memcmp(eight.b, stored, 8), 0);
  EXPECT_FALSE(kelo_procedural_db_get_data("plug_in_test", &four));
  EXPECT_FALSE(kelo_procedural_db_get_data("plug_in_test", &twelve));
  for (uint8_t b : four.b) EXPECT_EQ(b, 9);
  for (uint8_t b : twelve.b) EXPECT_EQ(b, 0);
  EXPECT_FALSE(kelo_procedural_db_get_data("nothing_here", &four));
  EXPECT_EQ(kelo_procedural_db_get_data_size("nothing_here"), -1);
  const uint8_t fresh[3] = {7, 8, 9};
  EXPECT_TRUE(kelo_procedural_db_set_data("plug_in_new", fresh, 3));
  EXPECT_TRUE(kelo_procedural_db_set_data("plug_in_test", fresh, 2));
  EXPECT_EQ(kelo_procedural_db_get_data_size("plug_in_test"), 2);
  host.detach();
  EXPECT_EQ(host.stored("plug_in_new"), std::vector<uint8_t>({7, 8, 9}));
  EXPECT_EQ(host.stored("plug_in_test"), std::vector<uint8_t>({7, 8}));
  EXPECT_EQ(host.journal().stored, std::vector<std::string>({"plug_in_new", "plug_in_test"}));
}

TEST(Libkelo, ProgressMessagesAndRequestsReachTheJournalInOrder) {
  InProcessHost host;
  int32_t id = host.add_image(kelo_testing::make_pixels(KELO_RGB_IMAGE, 8, 8));
  host.attach();
  kelo_progress_init("Applying Canvas...");
  kelo_progress_update(0.0);
  kelo_progress_update(0.0);  // every report is kept, repeats too
  kelo_progress_update(0.5);
  {
    Warnings w;
    kelo_progress_update(std::nan(""));
    kelo_progress_update(INFINITY);
    EXPECT_EQ(w.seen.size(), 2u);
  }
  kelo_message("plain text with %s and %d, never a format");
  g_message("from the log: %d", 42);
  kelo_progress_update(1.0);
  kelo_tile_cache_ntiles(6);
  kelo_displays_flush();
  kelo_displays_flush();
  kelo_help("filters/weft.html");
  kelo_drawable_update(id, 1, 2, 3, 4);
  kelo_progress_init("second");
  host.detach();
  kelo_testing::Journal j = host.journal();
  EXPECT_EQ(j.progress_texts, std::vector<std::string>({"Applying Canvas...", "second"}));
  EXPECT_EQ(j.progress, std::vector<double>({0.0, 0.0, 0.5, 1.0}));
  EXPECT_EQ(j.messages, std::vector<std::string>(
                            {"plain text with %s and %d, never a format", "from the log: 42"}));
  EXPECT_EQ(j.tile_cache, std::vector<int64_t>({6}));
  EXPECT_EQ(j.displays_flushed, 2);
  EXPECT_EQ(j.help, std::vector<std::string>({"filters/weft.html"}));
  EXPECT_EQ(j.updates, std::vector<std::vector<int32_t>>({{id, 1, 2, 3, 4}}));
  EXPECT_EQ(j.status, -1);
}

TEST(Libkelo, SettingsPaletteGradientsAndUnits) {
  InProcessHost host;
  int32_t id = host.add_image(kelo_testing::make_pixels(KELO_RGB_IMAGE, 4, 4));
  std::vector<std::string> warnings;
  ASSERT_TRUE(host.host().kelorc().parse("(brushmill-path \"${kelo_dir}/brushmill\")\n",
                                         host.home(), "/data", warnings));
  kelo::host::Gradient g{"Two Tone", {{0, 1, 0, 0, 1}, {1, 0, 0, 1, 0.5}}};
  host.host().gradients().add(g);
  host.host().gradients().set_active("Two Tone");
  host.set_foreground(1, 2, 3);
  host.set_background(4, 5, 6);
  host.attach();
  gchar *v = kelo_kelorc_query("brushmill-path");
  EXPECT_EQ(std::string(v ? v : "(null)"), host.home() + "/brushmill");
  g_free(v);
  EXPECT_EQ(kelo_kelorc_query("glarex-path"), nullptr);
  EXPECT_EQ(std::string(kelo_directory()), host.home());
  EXPECT_NE(std::string(kelo_toplevel_directory()).back(), '/');
  gchar *rc = kelo_personal_rc_file("brushmill");
  EXPECT_EQ(std::string(rc), host.home() + "/brushmill");
  g_free(rc);
  gchar *gtkrc = kelo_gtkrc();
  EXPECT_EQ(std::string(gtkrc), host.home() + "/gtkrc");
  g_free(gtkrc);
  guchar r, gg, b;
  kelo_palette_get_foreground(&r, &gg, &b);
  EXPECT_EQ(std::vector<int>({r, gg, b}), std::vector<int>({1, 2, 3}));
  kelo_palette_get_background(&r, &gg, &b);
  EXPECT_EQ(std::vector<int>({r, gg, b}), std::vector<int>({4, 5, 6}));
  gint n = 0;
  gchar **names = kelo_gradients_get_list(&n);
  ASSERT_GE(n, 1);
  bool listed = false;
  for (gint i = 0; i < n; i++) listed = listed || strcmp(names[i], "Two Tone") == 0;
  EXPECT_TRUE(listed);
  EXPECT_EQ(names[n], nullptr);
  g_strfreev(names);
  gchar *active = kelo_gradients_get_active();
  EXPECT_STREQ(active, "Two Tone");
  g_free(active);
  gdouble *s = kelo_gradients_sample_uniform(3);
  ASSERT_NE(s, nullptr);
  const double want[12] = {1, 0, 0, 1, 0.5, 0, 0.5, 0.75, 0, 0, 1, 0.5};
  for (int i = 0; i < 12; i++) EXPECT_DOUBLE_EQ(s[i], want[i]) << i;
  g_free(s);
  kelo_gradients_set_active("No Such Gradient");
  active = kelo_gradients_get_active();
  EXPECT_STREQ(active, "Two Tone");
  g_free(active);
  gdouble xres = 0, yres = 0;
  kelo_image_get_resolution(host.image_of(id), &xres, &yres);
  EXPECT_EQ(xres, 72.0);
  EXPECT_EQ(yres, 72.0);
  EXPECT_EQ(kelo_image_get_unit(host.image_of(id)), KELO_UNIT_INCH);
  host.detach();
  EXPECT_EQ(kelo_unit_get_factor(KELO_UNIT_MM), 25.4);
  EXPECT_EQ(kelo_unit_get_factor(KELO_UNIT_PIXEL), 0.0);
  EXPECT_STREQ(kelo_unit_get_abbreviation(KELO_UNIT_PICA), "pc");
  EXPECT_STREQ(kelo_unit_get_abbreviation(KELO_UNIT_PERCENT), "%");
}

TEST(Libkelo, PathParse) {
  kelo_testing::TempDir tmp;
  std::string a = tmp.file("a"), b = tmp.file("b/"), missing = tmp.file("missing");
  mkdir(a.c_str(), 0755);
  mkdir(b.c_str(), 0755);
  auto strings = [](GList *l) {
    std::vector<std::string> out;
    for (; l; l = l->next) out.push_back(static_cast<const char *>(l->data));
    return out;
  };
  struct Case {
    std::string path;
    int max;
    bool check;
    std::vector<std::string> found, failed;
  } cases[] = {
      {a + ";" + b + ";" + missing, 16, true, {a + "/", b}, {missing + "/"}},
      {a + ";" + missing, 16, false, {a + "/", missing + "/"}, {}},
      {a + ";;" + b, 16, true, {a + "/", b}, {}},
      {a + ";" + b + ";" + missing, 2, true, {a + "/", b}, {}},
      {"", 16, true, {}, {}},
      {a, 0, true, {}, {}},
  };
  for (const Case &c : cases) {
    GList *failed = nullptr;
    GList *found = kelo_path_parse(c.path.c_str(), c.max, c.check, &failed);
    EXPECT_EQ(strings(found), c.found) << c.path;
    EXPECT_EQ(strings(failed), c.failed) << c.path;
    kelo_path_free(found);
    kelo_path_free(failed);
  }
  GList *list = kelo_path_parse((missing + ";" + a + ";" + b).c_str(), 16, FALSE, nullptr);
  gchar *writable = kelo_path_get_user_writable_dir(list);
  EXPECT_EQ(std::string(writable ? writable : ""), a + "/");
  g_free(writable);
  kelo_path_free(list);
  list = kelo_path_parse(missing.c_str(), 16, FALSE, nullptr);
  EXPECT_EQ(kelo_path_get_user_writable_dir(list), nullptr);
  kelo_path_free(list);
}

// A host that greets properly and then sends garbage: libkelo ends the
// connection with an error and every later call answers neutrally.
namespace {
// A fake host's greeting: Hello in, Welcome out.
bool fake_host_greets(kelo::protocol::Connection &c) {
  using namespace kelo::protocol;
  Msg m;
  UniqueFd passed;
  std::string error;
  return c.receive(m, passed, error) == Connection::Status::Ok &&
         c.send(Welcome{kVersion, 16, "/h", "/d", "/t"}, error) == Connection::Status::Ok;
}
}  // namespace

TEST(Libkelo, GarbageFromTheHostEndsTheConnectionNotTheProcess) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  std::string host_saw;
  std::thread fake_host([&, fd = fds[0]] {
    using namespace kelo::protocol;
    Connection c(fd, true);
    Msg m;
    UniqueFd passed;
    std::string error;
    if (!fake_host_greets(c)) return;
    if (c.receive(m, passed, error) != Connection::Status::Ok) return;  // DrawableInfo
    const uint8_t junk[] = {0x43, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0, 0};  // DataReply, flag 9
    c.send_raw(junk, sizeof junk, error);
    if (c.receive(m, passed, error) == Connection::Status::Ok)
      if (auto *e = std::get_if<Error>(&m)) host_saw = e->text;
  });
  std::string error;
  ASSERT_TRUE(kelo_private_attach(fds[1], error)) << error;
  EXPECT_EQ(kelo_drawable_get(2), nullptr);
  fake_host.join();
  EXPECT_NE(kelo_private_connection_error().find("malformed message from the host"),
            std::string::npos)
      << kelo_private_connection_error();
  EXPECT_NE(host_saw.find("malformed message from the host"), std::string::npos) << host_saw;
  EXPECT_EQ(kelo_drawable_type(2), -1);
  EXPECT_EQ(kelo_kelorc_query("x"), nullptr);
  EXPECT_EQ(kelo_procedural_db_get_data_size("x"), -1);
  kelo_progress_update(0.5);
  kelo_private_detach();
}

// A plug-in side that sends garbage, or was built for another protocol or
// library version: the host session ends with an error that says which.
TEST(Libkelo, GarbageFromThePlugInEndsTheHostSession) {
  // Hello of protocol version 3 from library version 0.1.0.
  const std::vector<uint8_t> hello = {1, 0, 0, 0, 12, 0, 0, 0, 'K', 'E', 'L', 'O',
                                      3, 0, 0, 0, 0,  1, 0, 0};
  auto after_hello = [&](std::vector<uint8_t> rest) {
    std::vector<uint8_t> bytes = hello;
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
  };
  const std::string served = "; this host speaks protocol version " +
                             std::to_string(kelo::protocol::kVersion) + " with library version " +
                             KELO_VERSION;
  struct Case {
    std::vector<uint8_t> bytes;
    std::string reason;
  } cases[] = {
      {after_hello({0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}), "sent a malformed message: unknown message type"},
      {{1, 0, 0, 0, 12, 0, 0, 0, 'X', 'X', 'X', 'X', 3, 0, 0, 0, 0, 1, 0, 0},
       "sent a malformed message: Hello without the protocol's magic number"},
      {{5, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0}, "sent a malformed message: expected Hello"},
      {after_hello({9, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 0}),
       "sent a malformed message: Update"},  // Update payload cut short
      // Refused, never misread: the older greeting without a library version,
      // an older library, the previous protocol (whose shadow came filled)
      // with a served library, a newer protocol.
      {{1, 0, 0, 0, 8, 0, 0, 0, 'K', 'E', 'L', 'O', 1, 0, 0, 0},
       "is refused: it was built for protocol version 1 and library version unknown" + served},
      {{1, 0, 0, 0, 12, 0, 0, 0, 'K', 'E', 'L', 'O', 2, 0, 0, 0, 9, 0, 0, 0},
       "is refused: it was built for protocol version 2 and library version 0.0.9" + served},
      {{1, 0, 0, 0, 12, 0, 0, 0, 'K', 'E', 'L', 'O', 2, 0, 0, 0, 0, 1, 0, 0},
       "is refused: it was built for protocol version 2 and library version 0.1.0" + served},
      {{1, 0, 0, 0, 12, 0, 0, 0, 'K', 'E', 'L', 'O', 4, 0, 0, 0, 0, 1, 0, 0},
       "is refused: it was built for protocol version 4 and library version 0.1.0" + served},
  };
  for (const Case &c : cases) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    kelo::host::Host host({});
    kelo::host::RunOutcome out;
    std::thread serving([&, fd = fds[0]] { out = host.serve_attached(fd, "fake"); });
    kelo::protocol::Connection plugin(fds[1], false);
    std::string error;
    plugin.send_raw(c.bytes.data(), c.bytes.size(), error);
    serving.join();
    EXPECT_FALSE(out.answered);
    EXPECT_EQ(out.error.rfind("plug-in 'fake' " + c.reason, 0), 0u) << out.error;
    // The plug-in hears why, too (after the welcome when its greeting was good).
    kelo::protocol::Msg reply;
    kelo::protocol::UniqueFd fd;
    do {
      ASSERT_EQ(plugin.receive(reply, fd, error, std::chrono::steady_clock::now() +
                                                     std::chrono::seconds(5)),
                kelo::protocol::Connection::Status::Ok)
          << error;
    } while (std::holds_alternative<kelo::protocol::Welcome>(reply));
    ASSERT_TRUE(std::holds_alternative<kelo::protocol::Error>(reply));
    EXPECT_NE(out.error.find(": " + std::get<kelo::protocol::Error>(reply).text),
              std::string::npos)
        << std::get<kelo::protocol::Error>(reply).text;
  }
}

namespace {

// A host on a thread that greets, records the type of every message after
// Hello, acks requests, and can be told to wait for a message.
struct RecordingHost {
  std::vector<std::string> seen;
  std::mutex mutex;
  std::condition_variable changed;
  std::thread thread;
  explicit RecordingHost(int fd) {
    thread = std::thread([this, fd] {
      using namespace kelo::protocol;
      Connection c(fd, true);
      Msg m;
      UniqueFd passed;
      std::string error;
      if (!fake_host_greets(c)) return;
      while (c.receive(m, passed, error) == Connection::Status::Ok) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (const auto *u = std::get_if<ProgressUpdate>(&m))
            seen.push_back(std::to_string(u->fraction).substr(0, 4));
          else
            seen.push_back(type_name(uint32_t(type_of(m))));
        }
        changed.notify_all();
        if (std::holds_alternative<ProgressUpdate>(m)) continue;
        c.send(Ack{}, error);
        if (std::holds_alternative<Goodbye>(m)) return;
      }
    });
  }
  ~RecordingHost() {
    if (!thread.joinable()) return;
    kelo_private_detach();  // after a failed check: ends the session
    thread.join();
  }
  // Waits (up to a minute, against a hang) until `count` messages arrived.
  bool wait_for(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return seen.size() >= count; });
  }
};

}  // namespace

// Posted progress is sent in batches, yet the host sees every message in the
// order the plug-in made it, and a post reaches the host by itself while the
// plug-in computes without calling the host.
TEST(Libkelo, PostedProgressKeepsItsOrderAndArrivesWhileThePlugInComputes) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  RecordingHost host(fds[0]);
  std::string error;
  ASSERT_TRUE(kelo_private_attach(fds[1], error)) << error;
  kelo_progress_update(0.1);
  kelo_progress_update(0.2);
  kelo_displays_flush();
  kelo_progress_update(0.3);
  kelo_message("between");
  kelo_progress_update(0.4);
  ASSERT_TRUE(host.wait_for(6)) << "a post waiting for no request was never sent";
  for (int i = 0; i < 5000; i++) kelo_progress_update(0.5);
  kelo_help("last");
  kelo_private_detach();
  host.thread.join();
  std::vector<std::string> want = {"0.10", "0.20", "DisplaysFlush", "0.30", "Message", "0.40"};
  want.insert(want.end(), 5000, "0.50");
  want.push_back("Help");
  want.push_back("Goodbye");
  EXPECT_EQ(host.seen, want);
}

// A host that leaves while progress is queued: the write that fails, from
// the flusher or from a full queue, ends the connection with the reason, and
// later calls answer neutrally.
TEST(Libkelo, AHostGoneWhilePostsAreQueuedEndsTheConnectionCleanly) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  std::thread leaving_host([fd = fds[0]] {
    kelo::protocol::Connection c(fd, true);
    fake_host_greets(c);
  });
  std::string error;
  ASSERT_TRUE(kelo_private_attach(fds[1], error)) << error;
  leaving_host.join();
  int posts = 0;
  while (kelo_private_connection_error().empty() && posts < 100000) {
    kelo_progress_update(0.5);
    posts++;
  }
  EXPECT_EQ(kelo_private_connection_error(), "the host closed the connection");
  EXPECT_LE(posts, int(kelo::protocol::Connection::kPostLimit / 16) + 1);
  EXPECT_EQ(kelo_drawable_type(2), -1);
  kelo_progress_update(0.75);
  kelo_private_detach();
}

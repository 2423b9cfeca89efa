/*
 * Maps pixels of a drawable to byte offsets in tiled memory and copies rectangles between tiled
 * and row-major buffers. for_each_run cuts a rectangle into pieces that each lie on one line of
 * one tile, and the copy functions give it a lambda that does the memcpy in the wanted direction.
 * The geometry divides by the tile size and checks no bounds, so valid() must hold first and
 * rectangles must lie inside the drawable.
 */
#include "tile_layout.h"

#include <algorithm>
#include <cstring>

namespace kelo::protocol {

bool TileLayout::valid() const {
  if (width == 0 || height == 0 || bpp == 0 || tile == 0) return false;
  // width * height fits in 64 bits (both below 2^32); bound the product with bpp.
  uint64_t pixels = uint64_t(width) * height;
  // Dividing the limit avoids the overflow that multiplying pixels by bpp could cause; bpp is
  // nonzero by now. With bpp 4 the limit is 2^60 pixels.
  return pixels <= (uint64_t(1) << 62) / bpp;
}

// col must be below cols(), or the unsigned subtraction wraps. With width 150 and tile 64, columns
// 0 and 1 give 64 and column 2 gives 22.
uint32_t TileLayout::tile_width(uint32_t col) const {
  return std::min(tile, width - col * tile);
}

uint32_t TileLayout::tile_height(uint32_t row) const {
  return std::min(tile, height - row * tile);
}

uint64_t TileLayout::tile_offset(uint32_t row, uint32_t col) const {
  // Tiles to the left share this row's effective height, which can be short in the last row. For
  // 150 x 100 pixels, tile 64 and bpp 4, tile (1, 2) starts at (9600 + 128 * 36) * 4 = 56832.
  return (uint64_t(row) * tile * width + uint64_t(col) * tile * tile_height(row)) * bpp;
}

uint64_t TileLayout::pixel_offset(uint32_t x, uint32_t y) const {
  uint32_t row = y / tile, col = x / tile;
  return tile_offset(row, col) +
         (uint64_t(y - row * tile) * tile_width(col) + (x - col * tile)) * bpp;
}

bool touched_map_valid(const TileLayout &l, const uint8_t *map) {
  // With 10 tiles, used is 2, so only bits 0 and 1 of the second byte may be set. A remainder of 0
  // leaves no spare bits to check.
  uint64_t used = l.tiles() % 8;
  return used == 0 || (map[l.touched_map_bytes() - 1] >> used) == 0;
}

namespace {

// Calls fn (tile-memory offset, row-major offset of the same pixel within the
// rectangle's rows as (row index, byte column), bytes) for every run of
// pixels that is contiguous in one tile row.
template <typename F>
void for_each_run(const TileLayout &l, uint32_t x, uint32_t y, uint32_t w, uint32_t h, F fn) {
  if (w == 0 || h == 0) return;
  uint32_t x_end = x + w, y_end = y + h;
  for (uint32_t row = y / l.tile; row * l.tile < y_end; row++) {
    uint32_t ty0 = row * l.tile;
    uint32_t ys = std::max(y, ty0), ye = std::min(y_end, ty0 + l.tile_height(row));
    for (uint32_t col = x / l.tile; col * l.tile < x_end; col++) {
      uint32_t tx0 = col * l.tile, tw = l.tile_width(col);
      uint32_t xs = std::max(x, tx0), xe = std::min(x_end, tx0 + tw);
      uint64_t base = l.tile_offset(row, col);
      size_t run = size_t(xe - xs) * l.bpp;
      for (uint32_t yy = ys; yy < ye; yy++) {
        // Lines inside a tile are tw pixels apart, so a narrow edge tile has a shorter stride than
        // the others.
        uint64_t t = base + (uint64_t(yy - ty0) * tw + (xs - tx0)) * l.bpp;
        // With x 60, w 10 and tile 64, column 0 yields 4 pixels at byte column 0 and column 1
        // yields 6 pixels at 4 * bpp.
        fn(t, yy - y, size_t(xs - x) * l.bpp, run);
      }
    }
  }
}

}  // namespace

void copy_from_tiles(const TileLayout &l, const uint8_t *tiles, uint32_t x, uint32_t y,
                     uint32_t w, uint32_t h, uint8_t *buf, size_t stride) {
  for_each_run(l, x, y, w, h, [&](uint64_t t, uint32_t r, size_t c, size_t n) {
    std::memcpy(buf + r * stride + c, tiles + t, n);
  });
}

void copy_to_tiles(const TileLayout &l, uint8_t *tiles, uint32_t x, uint32_t y, uint32_t w,
                   uint32_t h, const uint8_t *buf, size_t stride) {
  for_each_run(l, x, y, w, h, [&](uint64_t t, uint32_t r, size_t c, size_t n) {
    std::memcpy(tiles + t, buf + r * stride + c, n);
  });
}

// Calls fn (offset from the first tile's start, row-major offset, bytes) for
// every row run of the whole tiles col0 .. col1 - 1 of tile row `row`.
template <typename F>
void for_each_tile_run_of(const TileLayout &l, uint32_t row, uint32_t col0, uint32_t col1, F fn) {
  // An empty range has to stop here, because x_end - x below would wrap when col1 is less than
  // col0.
  if (col0 >= col1) return;
  const uint64_t origin = l.tile_offset(row, col0);
  // The last tile may be narrower than l.tile, so the right end is clamped: with width 150, col1 =
  // 3 gives 150 and not 192.
  const uint32_t x = col0 * l.tile, x_end = std::min(l.width, col1 * l.tile);
  for_each_run(l, x, row * l.tile, x_end - x, l.tile_height(row),
               [&](uint64_t t, uint32_t r, size_t c, size_t n) { fn(t - origin, r, c, n); });
}

void pack_tile_run(const TileLayout &l, uint32_t row, uint32_t col0, uint32_t col1,
                   const uint8_t *buf, size_t stride, uint8_t *out) {
  for_each_tile_run_of(l, row, col0, col1, [&](uint64_t t, uint32_t r, size_t c, size_t n) {
    std::memcpy(out + t, buf + r * stride + c, n);
  });
}

void unpack_tile_run(const TileLayout &l, uint32_t row, uint32_t col0, uint32_t col1,
                     const uint8_t *in, uint8_t *buf, size_t stride) {
  for_each_tile_run_of(l, row, col0, col1, [&](uint64_t t, uint32_t r, size_t c, size_t n) {
    std::memcpy(buf + r * stride + c, in + t, n);
  });
}

void copy_between_tiles(const TileLayout &l, const uint8_t *from, uint8_t *to, uint32_t x,
                        uint32_t y, uint32_t w, uint32_t h) {
  // Both buffers share one layout, so the same offset serves for source and target. The memcpy
  // requires that the two do not overlap.
  for_each_run(l, x, y, w, h,
               [&](uint64_t t, uint32_t, size_t, size_t n) { std::memcpy(to + t, from + t, n); });
}

}  // namespace kelo::protocol

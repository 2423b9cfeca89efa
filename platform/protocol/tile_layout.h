// How a drawable's pixels lie in its shared memory: tile by tile, tiles in
// row-major order, each tile one contiguous block of its effective width x
// effective height x bpp bytes (edge tiles are smaller). Since every tile row
// but the last is tile-high and every tile but the last of a row tile-wide,
// tile (row, col) starts at (row * T * width + col * T * eheight) * bpp, and
// the whole drawable takes exactly width * height * bpp bytes.
#ifndef KELO_PROTOCOL_TILE_LAYOUT_H
#define KELO_PROTOCOL_TILE_LAYOUT_H

#include <cstddef>
#include <cstdint>

namespace kelo::protocol {

struct TileLayout {
  uint32_t width = 0, height = 0, bpp = 0, tile = 64;

  // False when a dimension is 0, the tile size is 0, or the byte count would
  // not fit in 63 bits.
  bool valid() const;
  uint64_t bytes() const { return uint64_t(width) * height * bpp; }
  uint32_t cols() const { return (width + tile - 1) / tile; }
  uint32_t rows() const { return (height + tile - 1) / tile; }
  uint32_t tile_width(uint32_t col) const;   // effective width of tile column col
  uint32_t tile_height(uint32_t row) const;  // effective height of tile row row
  uint64_t tile_offset(uint32_t row, uint32_t col) const;
  uint64_t pixel_offset(uint32_t x, uint32_t y) const;
};

// Copies the rectangle (x, y, w, h), which must lie inside the drawable,
// between tiled memory and a row-major buffer whose rows are `stride` bytes
// apart (packed: w * bpp).
void copy_from_tiles(const TileLayout &layout, const uint8_t *tiles, uint32_t x, uint32_t y,
                     uint32_t w, uint32_t h, uint8_t *buf, size_t stride);
void copy_to_tiles(const TileLayout &layout, uint8_t *tiles, uint32_t x, uint32_t y, uint32_t w,
                   uint32_t h, const uint8_t *buf, size_t stride);
// Copies the rectangle between two tiled buffers of the same layout.
void copy_between_tiles(const TileLayout &layout, const uint8_t *from, uint8_t *to, uint32_t x,
                        uint32_t y, uint32_t w, uint32_t h);

}  // namespace kelo::protocol

#endif

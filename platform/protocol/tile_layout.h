// How a drawable's pixels lie in its shared memory: tile by tile, tiles in
// row-major order, each tile one contiguous block of its effective width x
// effective height x bpp bytes (edge tiles are smaller). Since every tile row
// but the last is tile-high and every tile but the last of a row tile-wide,
// tile (row, col) starts at (row * T * width + col * T * eheight) * bpp, and
// the whole drawable takes exactly width * height * bpp bytes.
//
// A shadow's memory holds the same tiles followed by its touched-tile map:
// one bit per tile in row-major order (tile i is bit i % 8 of byte i / 8),
// set once the plug-in has filled that tile from the drawable. A tile whose
// bit is clear was never touched: it reads as the drawable and is not merged.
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
  uint64_t tiles() const { return uint64_t(rows()) * cols(); }
  uint64_t touched_map_bytes() const { return (tiles() + 7) / 8; }
  uint64_t shadow_bytes() const { return bytes() + touched_map_bytes(); }
  uint64_t tile_bytes(uint32_t row, uint32_t col) const {
    return uint64_t(tile_width(col)) * tile_height(row) * bpp;
  }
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
// Copies the whole tiles col0 .. col1 - 1 of tile row `row` from a row-major
// buffer (buf at the first tile's top-left pixel, rows `stride` bytes apart)
// into `out` as they lie in tiled memory: out[i] is the byte at
// tile_offset(row, col0) + i. Adjacent tiles of a tile row are contiguous, so
// out can be written to the tiles in one piece.
void pack_tile_run(const TileLayout &layout, uint32_t row, uint32_t col0, uint32_t col1,
                   const uint8_t *buf, size_t stride, uint8_t *out);
// The reverse: from the tiles' bytes as they lie in tiled memory (in[0] at
// tile_offset(row, col0)) into the row-major buffer.
void unpack_tile_run(const TileLayout &layout, uint32_t row, uint32_t col0, uint32_t col1,
                     const uint8_t *in, uint8_t *buf, size_t stride);
// Copies the rectangle between two tiled buffers of the same layout.
void copy_between_tiles(const TileLayout &layout, const uint8_t *from, uint8_t *to, uint32_t x,
                        uint32_t y, uint32_t w, uint32_t h);

// The touched-tile map (touched_map_bytes() bytes) of a shadow.
inline bool tile_touched(const uint8_t *map, uint64_t index) {
  return (map[index / 8] >> (index % 8)) & 1;
}
inline void mark_tile_touched(uint8_t *map, uint64_t index) {
  map[index / 8] = uint8_t(map[index / 8] | (1u << (index % 8)));
}
// False when the map marks a tile past the last one (a bit of the last
// byte's unused end).
bool touched_map_valid(const TileLayout &layout, const uint8_t *map);

}  // namespace kelo::protocol

#endif

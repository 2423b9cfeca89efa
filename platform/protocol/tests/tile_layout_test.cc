/*
 * Checks the arithmetic that places pixels in tiled memory and the copies built on it. Offsets are
 * compared with a slow reference that adds up tile sizes one by one, and copies with an ordinary
 * row-major image, so a mistake shared by the layout functions still shows. A 50 by 37 image
 * serves most tests because it leaves narrow and short tiles at the edges. The last test covers
 * the bitmap that records which tiles were touched.
 */
#include "tile_layout.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace kelo::protocol;

namespace {

// The layout restated plainly: tiles laid one after the other in row-major
// order, each of its effective size.
struct Plain {
  TileLayout l;
  std::vector<uint64_t> starts;  // per tile, row-major
  // Edge tiles take only the space they need. With 16-pixel tiles on 50 by 37 at one byte per
  // pixel, the fourth tile starts at 768 and is 2 wide, so the second row starts at 768 + 2 * 16 =
  // 800. The sum over all tiles must equal bytes().
  explicit Plain(TileLayout layout) : l(layout) {
    uint64_t at = 0;
    for (uint32_t r = 0; r < l.rows(); r++)
      for (uint32_t c = 0; c < l.cols(); c++) {
        starts.push_back(at);
        uint32_t ew = std::min(l.tile, l.width - c * l.tile);
        uint32_t eh = std::min(l.tile, l.height - r * l.tile);
        at += uint64_t(ew) * eh * l.bpp;
      }
    EXPECT_EQ(at, l.bytes());
  }
  uint64_t pixel(uint32_t x, uint32_t y) const {
    uint32_t c = x / l.tile, r = y / l.tile;
    uint32_t ew = std::min(l.tile, l.width - c * l.tile);
    // Rows inside a tile are as long as its effective width, not the nominal one. Pixel (49, 33)
    // in that example lies in tile 11, which starts at 1840 and is 2 wide, giving 1840 + 1 * 2 + 1
    // = 1843.
    return starts[r * l.cols() + c] + (uint64_t(y % l.tile) * ew + x % l.tile) * l.bpp;
  }
};

}  // namespace

TEST(TileLayout, OffsetsMatchTilesLaidEndToEnd) {
  for (uint32_t bpp = 1; bpp <= 4; bpp++)
    for (uint32_t tile : {1u, 7u, 16u, 64u}) {
      // Size 1 gives each pixel its own tile, 7 leaves a last column 1 wide and a last row 2 high,
      // and 64 puts the image into a single partial tile.
      TileLayout l{50, 37, bpp, tile};
      ASSERT_TRUE(l.valid());
      Plain p(l);
      EXPECT_EQ(l.cols(), (50 + tile - 1) / tile);
      for (uint32_t r = 0; r < l.rows(); r++)
        for (uint32_t c = 0; c < l.cols(); c++)
          ASSERT_EQ(l.tile_offset(r, c), p.starts[r * l.cols() + c]) << tile << " " << r << " " << c;
      for (uint32_t y = 0; y < 37; y++)
        for (uint32_t x = 0; x < 50; x++) ASSERT_EQ(l.pixel_offset(x, y), p.pixel(x, y));
    }
}

TEST(TileLayout, Validity) {
  EXPECT_FALSE((TileLayout{0, 5, 3, 64}.valid()));
  EXPECT_FALSE((TileLayout{5, 5, 0, 64}.valid()));
  EXPECT_FALSE((TileLayout{5, 5, 3, 0}.valid()));
  // This needs 2^42 bytes, more than 32 bits can count, and is still valid. The next size would
  // need nearly 2^66, which does not fit in 64 bits.
  EXPECT_TRUE((TileLayout{1u << 20, 1u << 20, 4, 64}.valid()));
  EXPECT_FALSE((TileLayout{0xFFFFFFFFu, 0xFFFFFFFFu, 4, 64}.valid()));
}

TEST(TileLayout, RectanglesCopyExactlyTheirPixels) {
  std::mt19937 rng(7);
  for (uint32_t bpp = 1; bpp <= 4; bpp++) {
    TileLayout l{50, 37, bpp, 16};
    Plain p(l);
    std::vector<uint8_t> image(size_t(50) * 37 * bpp);  // row-major reference
    for (auto &b : image) b = uint8_t(rng());
    std::vector<uint8_t> tiles(l.bytes(), 0);
    // Fills the tiles from the whole image; the loop below then confirms them through the
    // reference offsets, since the later rounds take these tiles as correct.
    copy_to_tiles(l, tiles.data(), 0, 0, 50, 37, image.data(), 50 * bpp);
    for (uint32_t y = 0; y < 37; y++)
      for (uint32_t x = 0; x < 50; x++)
        for (uint32_t k = 0; k < bpp; k++)
          ASSERT_EQ(tiles[p.pixel(x, y) + k], image[(size_t(y) * 50 + x) * bpp + k]);
    for (int round = 0; round < 200; round++) {
      uint32_t x = rng() % 50, y = rng() % 37;
      // The width is at least 1 and at most what remains right of x, and likewise for the height,
      // so the rectangle is never empty and never leaves the image.
      uint32_t w = 1 + rng() % (50 - x), h = 1 + rng() % (37 - y);
      size_t stride = w * bpp + rng() % 3;
      std::vector<uint8_t> buf(stride * h, 0xAA);
      copy_from_tiles(l, tiles.data(), x, y, w, h, buf.data(), stride);
      for (uint32_t yy = 0; yy < h; yy++)
        for (uint32_t xx = 0; xx < w; xx++)
          for (uint32_t k = 0; k < bpp; k++)
            ASSERT_EQ(buf[yy * stride + xx * bpp + k],
                      image[(size_t(y + yy) * 50 + x + xx) * bpp + k]);
      for (uint32_t yy = 0; yy < h; yy++)  // the stride's padding is left alone
        for (size_t pad = w * bpp; pad < stride; pad++) ASSERT_EQ(buf[yy * stride + pad], 0xAA);
      // Writing the rectangle back changes it and nothing else.
      for (auto &b : buf) b = uint8_t(~b);
      std::vector<uint8_t> other = tiles;
      copy_to_tiles(l, other.data(), x, y, w, h, buf.data(), stride);
      std::vector<uint8_t> merged = tiles;
      // The two buffers differ only inside the rectangle, so copying just that area must make them
      // identical. Whether the rectangle itself was written correctly is checked separately below.
      copy_between_tiles(l, other.data(), merged.data(), x, y, w, h);
      EXPECT_EQ(merged, other);
      for (uint32_t yy = 0; yy < 37; yy++)
        for (uint32_t xx = 0; xx < 50; xx++) {
          bool inside = xx >= x && xx < x + w && yy >= y && yy < y + h;
          for (uint32_t k = 0; k < bpp; k++) {
            uint8_t v = other[p.pixel(xx, yy) + k], was = tiles[p.pixel(xx, yy) + k];
            ASSERT_EQ(v, inside ? uint8_t(~was) : was);
          }
        }
    }
  }
}

// A packed run of whole tiles holds exactly the bytes those tiles hold in
// tiled memory, edge tiles and strides with padding included, and unpacks to
// the rows it was packed from.
TEST(TileLayout, PackedTileRunsAreTheTilesBytes) {
  std::mt19937 rng(11);
  for (uint32_t bpp : {1u, 3u, 4u}) {
    TileLayout l{50, 37, bpp, 16};  // 4 x 3 tiles, the last column 2 wide, the last row 5 high
    // Five bytes of padding make the stride differ from the row length, which exposes code that
    // confuses the two.
    const size_t stride = 50 * bpp + 5;
    std::vector<uint8_t> image(stride * 37);
    for (auto &b : image) b = uint8_t(rng());
    std::vector<uint8_t> tiles(l.bytes());
    copy_to_tiles(l, tiles.data(), 0, 0, 50, 37, image.data(), stride);
    for (uint32_t row = 0; row < l.rows(); row++)
      for (uint32_t col0 = 0; col0 < l.cols(); col0++)
        for (uint32_t col1 = col0 + 1; col1 <= l.cols(); col1++) {
          uint64_t from = l.tile_offset(row, col0);
          // No tile starts at col1 when the run reaches the right edge, so the end is computed as
          // the row's start plus its total size. For the last row at one byte per pixel that is
          // 1600 + 50 * 5 = 1850, the end of the image.
          uint64_t to = col1 < l.cols() ? l.tile_offset(row, col1)
                                        : l.tile_offset(row, 0) + uint64_t(50) * l.tile_height(row) * bpp;
          // The extra byte at the end is a guard that reveals a write past the run; it is removed
          // before the comparison.
          std::vector<uint8_t> out(size_t(to - from) + 1, 0x5A);
          // The source pointer addresses the run's first pixel, not the image's: row * 16 lines
          // down and col0 * 16 pixels across.
          pack_tile_run(l, row, col0, col1, image.data() + row * 16 * stride + col0 * 16 * bpp,
                        stride, out.data());
          ASSERT_EQ(out.back(), 0x5A) << "nothing written past the run";
          out.pop_back();
          ASSERT_EQ(out, std::vector<uint8_t>(tiles.begin() + from, tiles.begin() + to))
              << bpp << " row " << row << " tiles " << col0 << ".." << col1;
          // Unpacked into a fresh buffer, the run's rows come back and the
          // stride's padding and the pixels beside the run stay as they were.
          std::vector<uint8_t> rows(image.size(), 0x33);
          unpack_tile_run(l, row, col0, col1, out.data(),
                          rows.data() + row * 16 * stride + col0 * 16 * bpp, stride);
          for (uint32_t y = 0; y < 37; y++)
            for (uint32_t x = 0; x < 50; x++) {
              const bool in_run = y / 16 == row && x / 16 >= col0 && x / 16 < col1;
              for (uint32_t k = 0; k < bpp; k++) {
                size_t at = y * stride + x * bpp + k;
                ASSERT_EQ(rows[at], in_run ? image[at] : 0x33) << x << "," << y;
              }
            }
        }
  }
}

TEST(TileLayout, TouchedTileMapSizeAndUnusedBits) {
  struct Case {
    TileLayout l;
    // One bit per tile, rounded up to whole bytes: 12 tiles need 2 bytes and leave bits 12 to 15
    // unused.
    uint64_t tiles, map_bytes;
    int first_unused_bit;  // -1: every bit of the last byte names a tile
  } cases[] = {{{50, 37, 1, 16}, 12, 2, 12},
               {{64, 64, 3, 16}, 16, 2, -1},
               {{1, 1, 4, 64}, 1, 1, 1},
               {{4096, 4096, 3, 64}, 4096, 512, -1}};
  for (const Case &c : cases) {
    EXPECT_EQ(c.l.tiles(), c.tiles);
    EXPECT_EQ(c.l.touched_map_bytes(), c.map_bytes);
    // The shadow buffer has room for the pixels and the map together.
    EXPECT_EQ(c.l.shadow_bytes(), c.l.bytes() + c.map_bytes);
    std::vector<uint8_t> map(c.map_bytes, 0);
    for (uint64_t i = 0; i < c.tiles; i++) {
      // Tiles are marked in ascending order, so a bit that is already set here would mean that
      // marking an earlier tile spilled over.
      EXPECT_FALSE(tile_touched(map.data(), i));
      mark_tile_touched(map.data(), i);
      EXPECT_TRUE(tile_touched(map.data(), i));
    }
    EXPECT_TRUE(touched_map_valid(c.l, map.data()));
    // Sets one unused bit at a time in a fresh copy of a valid map, and each must make it invalid.
    // With -1 the loop does not run.
    for (int bit = c.first_unused_bit; bit >= 0 && bit < int(c.map_bytes * 8); bit++) {
      std::vector<uint8_t> bad = map;
      bad[bit / 8] = uint8_t(bad[bit / 8] | (1u << (bit % 8)));
      EXPECT_FALSE(touched_map_valid(c.l, bad.data())) << "bit " << bit;
    }
  }
}

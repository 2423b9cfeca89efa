// The PNG image data writer: the stream inflated by zlib and unfiltered
// here from the format's formulas gives the rows back, over strips of every
// shape, on one thread or several; and files saved through it read back
// through libpng's own simplified reader.
#include "files/png_image_data.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "files/image_file.h"
#include "kelo.h"
#include "kelo_testing.h"

using kelo::host::PngDataLayout;
using kelo::host::PngDataOptions;
using kelo::host::write_png_image_data;
using kelo_testing::TempDir;

namespace {

// Rows that favour different filters: a horizontal ramp, a vertical one,
// a diagonal one and noise, in bands of a few rows.
std::vector<uint8_t> mixed_rows(size_t rowbytes, int height) {
  std::vector<uint8_t> rows(rowbytes * height);
  uint32_t h = 12345;
  for (int y = 0; y < height; y++) {
    for (size_t x = 0; x < rowbytes; x++) {
      h = h * 1103515245u + 12345u;
      uint8_t v = 0;
      switch (y / 3 % 4) {
        case 0: v = (uint8_t)(x * 7); break;
        case 1: v = (uint8_t)(y * 11 + x % 5); break;
        case 2: v = (uint8_t)(x * 3 + y * 5); break;
        default: v = (uint8_t)(h >> 24);
      }
      rows[y * rowbytes + x] = v;
    }
  }
  return rows;
}

struct Written {
  bool ok = false;
  std::string error;
  std::vector<uint8_t> stream;
  int pieces = 0;
};

Written write(const PngDataLayout &layout, const PngDataOptions &options,
              const std::vector<uint8_t> &rows) {
  Written w;
  int next_row = 0;
  auto fill = [&](int y, uint8_t *dst) {
    EXPECT_EQ(y, next_row++);  // top to bottom, each row once
    memcpy(dst, rows.data() + (size_t)y * layout.rowbytes, layout.rowbytes);
  };
  auto emit = [&](const uint8_t *data, size_t n) {
    w.stream.insert(w.stream.end(), data, data + n);
    w.pieces++;
    return true;
  };
  w.ok = write_png_image_data(layout, options, fill, emit, w.error);
  EXPECT_EQ(next_row, layout.height);
  return w;
}

// The stream inflated (zlib checks its header and Adler-32) and each row
// reconstructed as the format defines it; the filter types used go to
// filters.
bool decode(const std::vector<uint8_t> &stream, const PngDataLayout &layout,
            std::vector<uint8_t> &rows, std::set<int> &filters, std::string &why) {
  const size_t n = layout.rowbytes, bpp = (size_t)layout.pixel_bytes;
  std::vector<uint8_t> raw((n + 1) * layout.height + 1);
  z_stream z{};
  inflateInit(&z);
  z.next_in = const_cast<Bytef *>(stream.data());
  z.avail_in = (uInt)stream.size();
  z.next_out = raw.data();
  z.avail_out = (uInt)raw.size();
  const int rc = inflate(&z, Z_FINISH);
  const size_t got = z.total_out;
  const bool all_read = z.avail_in == 0;
  inflateEnd(&z);
  if (rc != Z_STREAM_END || !all_read || got != raw.size() - 1) {
    why = "inflate: " + std::to_string(rc) + ", " + std::to_string(got) + " bytes";
    return false;
  }
  rows.assign(n * layout.height, 0);
  std::vector<uint8_t> zero(n, 0);
  for (int y = 0; y < layout.height; y++) {
    const uint8_t *f = raw.data() + (n + 1) * y;
    uint8_t *cur = rows.data() + n * y;
    const uint8_t *prev = y ? cur - n : zero.data();
    filters.insert(f[0]);
    for (size_t i = 0; i < n; i++) {
      const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      int pred = 0;
      switch (f[0]) {
        case 0: pred = 0; break;
        case 1: pred = a; break;
        case 2: pred = b; break;
        case 3: pred = (a + b) / 2; break;
        case 4: {
          const int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
          pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: why = "filter type " + std::to_string(f[0]); return false;
      }
      cur[i] = (uint8_t)(f[1 + i] + pred);
    }
  }
  return true;
}

}  // namespace

// Layouts of every pixel size, strips that divide the height or not, one
// row per strip, one strip for everything, every level class: the rows
// come back, the stream has one piece per strip and the bytes do not depend
// on the number of threads.
TEST(PngImageData, RowsComeBackOverEveryStripShape) {
  struct Case {
    size_t rowbytes;
    int pixel_bytes, height, strip_rows, level;
  };
  const Case cases[] = {
      {1, 1, 1, 0, 6},     {7 * 3, 3, 10, 3, 1},  {5 * 4, 4, 9, 1, 9},
      {33 * 2, 2, 17, 4, 0}, {300 * 3, 3, 50, 7, 2}, {64 * 4, 4, 24, 24, 4},
      {9, 1, 40, 13, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.rowbytes << " bytes x " << c.height << " rows, strips of "
                                    << c.strip_rows << ", level " << c.level);
    const PngDataLayout layout{c.rowbytes, c.height, c.pixel_bytes};
    const std::vector<uint8_t> rows = mixed_rows(c.rowbytes, c.height);
    PngDataOptions options;
    options.level = c.level;
    options.strip_rows = c.strip_rows;
    options.threads = 1;
    const Written one = write(layout, options, rows);
    ASSERT_TRUE(one.ok) << one.error;
    options.threads = 3;
    const Written three = write(layout, options, rows);
    ASSERT_TRUE(three.ok) << three.error;
    EXPECT_EQ(one.stream, three.stream);
    const int strip_rows = c.strip_rows ? c.strip_rows : c.height;
    EXPECT_EQ(one.pieces, (c.height + strip_rows - 1) / strip_rows);

    std::vector<uint8_t> back;
    std::set<int> filters;
    std::string why;
    ASSERT_TRUE(decode(three.stream, layout, back, filters, why)) << why;
    EXPECT_EQ(back, rows);
    if (c.level == 0) {
      EXPECT_EQ(filters, std::set<int>{0});
    } else if (c.height >= 24 && c.rowbytes > 16) {
      EXPECT_GE(filters.size(), 3u) << "the rows' filters are chosen row by row";
    }
  }
}

// A larger image under the default strips, many threads: the same bytes as
// one thread, and higher levels are not larger.
TEST(PngImageData, DefaultStripsAndLevels) {
  const PngDataLayout layout{800 * 3, 300, 3};
  ASSERT_GT(layout.height, kelo::host::png_strip_rows(layout.rowbytes));  // several strips
  const std::vector<uint8_t> rows = mixed_rows(layout.rowbytes, layout.height);
  size_t previous = SIZE_MAX;
  for (int level : {0, 1, 6}) {
    SCOPED_TRACE(level);
    PngDataOptions options;
    options.level = level;
    options.threads = 1;
    const Written one = write(layout, options, rows);
    options.threads = 8;
    const Written eight = write(layout, options, rows);
    ASSERT_TRUE(one.ok && eight.ok) << one.error << eight.error;
    EXPECT_EQ(one.stream, eight.stream);
    std::vector<uint8_t> back;
    std::set<int> filters;
    std::string why;
    ASSERT_TRUE(decode(eight.stream, layout, back, filters, why)) << why;
    EXPECT_EQ(back, rows);
    EXPECT_LT(eight.stream.size(), previous);
    previous = eight.stream.size();
  }
}

// An emit that fails stops the writing with its message, with workers
// running or not.
TEST(PngImageData, FailedEmitStops) {
  const PngDataLayout layout{40, 30, 4};
  const std::vector<uint8_t> rows = mixed_rows(layout.rowbytes, layout.height);
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    PngDataOptions options;
    options.threads = threads;
    options.strip_rows = 2;
    int pieces = 0;
    std::string error;
    const bool ok = write_png_image_data(
        layout, options,
        [&](int y, uint8_t *dst) { memcpy(dst, rows.data() + y * layout.rowbytes, layout.rowbytes); },
        [&](const uint8_t *, size_t) {
          if (++pieces < 3) return true;
          error = "disk full";
          return false;
        },
        error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "disk full");
    EXPECT_EQ(pieces, 3);
  }
}

// Every type the PNG writer takes, over more than one strip, saved through
// the host and read back through libpng's simplified reader as RGBA.
TEST(PngImageData, SavedFilesReadBackThroughLibpng) {
  TempDir dir;
  const int width = 530, height = 700;  // more than one strip for every type
  for (int type : {KELO_RGB_IMAGE, KELO_RGBA_IMAGE, KELO_GRAY_IMAGE, KELO_GRAYA_IMAGE,
                   KELO_INDEXED_IMAGE, KELO_INDEXEDA_IMAGE}) {
    SCOPED_TRACE(type);
    kelo_testing::Pixels p = kelo_testing::make_pixels(type, width, height, 3);
    // Smooth bands so that the rows take different filters.
    for (int y = 0; y < height; y += 2)
      for (int i = 0; i < width * p.bpp; i++) p.data[(size_t)y * width * p.bpp + i] = (uint8_t)(i / p.bpp + y);
    if (type == KELO_INDEXEDA_IMAGE)  // the alpha of an index is the same everywhere
      for (size_t i = 0; i < p.data.size(); i += 2) p.data[i + 1] = (uint8_t)(p.data[i] * 3);
    const std::string path = dir.file(std::to_string(type) + ".png");
    std::string error;
    ASSERT_TRUE(kelo::host::save_image_file(path, kelo_testing::to_image_file(p), error)) << error;

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) << image.message;
    ASSERT_EQ((int)image.width, width);
    ASSERT_EQ((int)image.height, height);
    size_t wrong = 0;
    for (size_t i = 0; i < (size_t)width * height; i++) {
      const uint8_t *src = p.data.data() + i * p.bpp;
      uint8_t want[4];
      switch (type) {
        case KELO_RGB_IMAGE: want[0] = src[0], want[1] = src[1], want[2] = src[2], want[3] = 255; break;
        case KELO_RGBA_IMAGE: memcpy(want, src, 4); break;
        case KELO_GRAY_IMAGE: want[0] = want[1] = want[2] = src[0], want[3] = 255; break;
        case KELO_GRAYA_IMAGE: want[0] = want[1] = want[2] = src[0], want[3] = src[1]; break;
        default:
          memcpy(want, p.colormap.data() + 3 * src[0], 3);
          want[3] = type == KELO_INDEXEDA_IMAGE ? src[1] : 255;
      }
      // The colour of a transparent pixel is the reader's choice.
      const uint8_t *got = rgba.data() + 4 * i;
      if (want[3] == 0 ? got[3] != 0 : memcmp(got, want, 4) != 0) wrong++;
    }
    EXPECT_EQ(wrong, 0u);
  }
}

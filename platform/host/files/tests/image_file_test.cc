/*
 * Writes and reads images in the supported formats and compares pixels, colour maps, resolution
 * and error text with what went in. Inputs kelo does not write itself are built with libpng,
 * libjpeg and libtiff or by hand, then loaded from bytes or from a file in a temporary folder.
 * Sinks that hold one row check the order in which readers deliver rows, and one of them shortens
 * the file in the middle of a load. The last tests make saves fail, by refusal or by a file size
 * limit, and check that the folder is unchanged afterwards. That limit applies to the whole
 * process, so it is put back before any result is examined.
 */
#include "files/image_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <jpeglib.h>
#include <sstream>

#include "files/atomic_file.h"
#include "files/image_codecs.h"
#include "files/mapped_file.h"
#include "kelo.h"
#include "kelo_testing.h"

using kelo::host::ImageFile;
using kelo::host::load_image_bytes;
using kelo::host::load_image_file;
using kelo::host::save_image_file;
using kelo_testing::TempDir;

namespace {

// Opens in binary so that no byte is translated. A file that cannot be opened gives an empty
// string, not an error.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces any existing content. The stream is closed when the function returns, so a load right
// after it sees all the bytes.
void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Names come in the folder's own order, so callers that expect more than one sort them first. A
// folder that cannot be opened looks like an empty one.
std::vector<std::string> folder_entries(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent *e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  closedir(d);
  return names;
}


// A PNG written with libpng directly, for inputs the host never writes
// itself (16-bit samples, low bit depths, transparency chunks, interlace).
struct PngSpec {
  int width = 0, height = 0, color_type = PNG_COLOR_TYPE_GRAY, depth = 8;
  bool interlace = false;
  // Must hold height rows of equal length, because craft_png works out the row size by division.
  std::vector<uint8_t> rows;  // packed rows as PNG stores them
  std::vector<png_color> palette;
  std::vector<png_byte> trans;  // palette alpha
  // Separate from the value because 0 is itself a valid gray level to mark as transparent.
  bool gray_trns = false;
  uint16_t gray_trns_value = 0;
  bool phys = false;
  uint32_t xppm = 0, yppm = 0;
};

void append_cb(png_structp png, png_bytep data, png_size_t n) {
  ((std::string *)png_get_io_ptr(png))->append((const char *)data, n);
}

// Builds the file in memory. The height must not be zero, since the row size is the total divided
// by it.
std::string craft_png(const PngSpec &s) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, append_cb, nullptr);
  png_set_check_for_invalid_index(png, 0);  // bad indices are a test input
  png_set_IHDR(png, info, s.width, s.height, s.depth, s.color_type,
               s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), (int)s.palette.size());
  if (!s.trans.empty()) png_set_tRNS(png, info, s.trans.data(), (int)s.trans.size(), nullptr);
  if (s.gray_trns) {
    png_color_16 c{};
    c.gray = s.gray_trns_value;
    png_set_tRNS(png, info, nullptr, 0, &c);
  }
  if (s.phys) png_set_pHYs(png, info, s.xppm, s.yppm, PNG_RESOLUTION_METER);
  // Writes the header and the chunks set so far, so palette, transparency and resolution have to
  // be set before this call.
  png_write_info(png, info);
  // For example, the 1-bit test passes 4 bytes for 2 rows, which gives 2 bytes a row for 9 pixels.
  const size_t stride = s.rows.size() / s.height;
  std::vector<png_bytep> rows(s.height);
  for (int y = 0; y < s.height; y++) rows[y] = (png_bytep)s.rows.data() + y * stride;
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A chunk with its CRC, for hand-made headers.
std::string chunk(const char type[4], const std::string &data) {
  // PNG stores its integers with the high byte first; the shifts are 24, 16, 8 and 0.
  auto be32 = [](uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; i++) b[i] = (char)(v >> (24 - 8 * i));
    return b;
  };
  std::string body = std::string(type, 4) + data;
  // The length counts the data alone, while the CRC covers the type and the data but not the
  // length.
  return be32((uint32_t)data.size()) + body +
         be32((uint32_t)crc32(0, (const Bytef *)body.data(), (uInt)body.size()));
}

// Compresses a simple repeating pattern in memory. Callers look at type, size, row order or the
// error, not at particular sample values.
std::string jpeg_bytes(int width, int height, int components, J_COLOR_SPACE space,
                       bool progressive = false) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *buf = nullptr;
  unsigned long size = 0;
  // With a null buffer the library allocates one itself and may enlarge it, so the result is
  // released with free after it has been copied.
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = components;
  c.in_color_space = space;
  // The defaults depend on the input colour space, so that is set first; the progressive script
  // comes after, as this call would reset it.
  jpeg_set_defaults(&c);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row((size_t)width * components);
  while (c.next_scanline < c.image_height) {
    for (size_t i = 0; i < row.size(); i++) row[i] = (uint8_t)(i * 7 + c.next_scanline * 3);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out((const char *)buf, size);
  free(buf);
  return out;
}

// A smooth picture, which JPEG keeps within a few levels.
kelo_testing::Pixels smooth_pixels(int type, int width, int height) {
  kelo_testing::Pixels p = kelo_testing::solid_pixels(
      type, width, height, std::vector<uint8_t>(type == KELO_RGB_IMAGE ? 3 : 1, 0));
  // In the 37 x 23 round trip the largest value is 40 + 72 + 22 + 60 = 194, so nothing wraps and
  // the picture stays smooth. At 64 x 64 the sum reaches 289 and wraps to 33, which does no harm
  // where only a valid JPEG is needed.
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      for (int c = 0; c < p.bpp; c++) p.at(x, y)[c] = (uint8_t)(40 + x * 2 + y + c * 30);
  return p;
}

const char *type_name(int type) {
  // Indexed by the image type, so the order has to follow the values of the KELO_*_IMAGE
  // constants.
  static const char *names[] = {"rgb", "rgba", "gray", "graya", "indexed", "indexeda"};
  return names[type];
}

}  // namespace

// Every type through every format that holds it: lossless formats give the
// same bytes back, JPEG stays close on a smooth picture.
TEST(ImageFile, RoundTripEveryTypeThroughEveryFormat) {
  struct Case {
    int type;
    const char *ext;
    bool lossless;
  };
  const Case cases[] = {
      {KELO_RGB_IMAGE, "png", true},       {KELO_RGBA_IMAGE, "png", true},
      {KELO_GRAY_IMAGE, "png", true},      {KELO_GRAYA_IMAGE, "png", true},
      {KELO_INDEXED_IMAGE, "png", true},   {KELO_INDEXEDA_IMAGE, "png", true},
      {KELO_RGB_IMAGE, "ppm", true},       {KELO_GRAY_IMAGE, "pgm", true},
      {KELO_RGB_IMAGE, "PNG", true},       {KELO_RGB_IMAGE, "jpg", false},
      {KELO_GRAY_IMAGE, "jpeg", false},
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(type_name(c.type)) + "." + c.ext);
    // JPEG gets the smooth picture, because sharp changes between pixels would push its error far
    // over the bound checked below.
    kelo_testing::Pixels p = c.lossless ? kelo_testing::make_pixels(c.type, 37, 23, 7)
                                        : smooth_pixels(c.type, 37, 23);
    std::string path = dir.file(std::string("out.") + c.ext);
    std::string error;
    ASSERT_TRUE(save_image_file(path, kelo_testing::to_image_file(p), error)) << error;
    ImageFile back;
    ASSERT_TRUE(load_image_file(path, back, error)) << error;
    EXPECT_EQ(back.type, c.type);
    EXPECT_EQ(back.width, 37);
    EXPECT_EQ(back.height, 23);
    EXPECT_EQ(back.bpp, p.bpp);
    // Stops here on a mismatch, since the loop below indexes both buffers with one counter.
    ASSERT_EQ(back.pixels.size(), p.data.size());
    if (c.lossless) {
      EXPECT_EQ(back.pixels, p.data);
      EXPECT_EQ(back.colormap, p.colormap);
    } else {
      int worst = 0;
      for (size_t i = 0; i < p.data.size(); i++)
        worst = std::max(worst, std::abs((int)back.pixels[i] - (int)p.data[i]));
      EXPECT_LE(worst, 6);
    }
  }
  // Eleven cases share six names: later saves replace earlier ones of the same name, and "out.PNG"
  // is a file apart from "out.png".
  EXPECT_EQ(folder_entries(dir.path).size(), 6u);  // no temporary files left

  // Loading goes by content, not by the name.
  write_file(dir.file("misnamed.jpg"), read_file(dir.file("out.png")));
  ImageFile png;
  std::string error;
  ASSERT_TRUE(load_image_file(dir.file("misnamed.jpg"), png, error)) << error;
  // The last case saved as out.png was the indexed image with alpha, so that is what the misnamed
  // copy holds.
  EXPECT_EQ(png.type, KELO_INDEXEDA_IMAGE);
}

// Pixels of one index with different alphas cannot share a palette entry:
// each (index, alpha) pair gets its own, so every pixel keeps its colour
// and alpha; more than 256 pairs is an error.
TEST(ImageFile, IndexedAlphaThatVariesWithinAnIndex) {
  TempDir dir;
  kelo_testing::Pixels p = kelo_testing::solid_pixels(KELO_INDEXEDA_IMAGE, 4, 2, {0, 0});
  // Index 3 appears with alphas 255, 0 and 128, so one entry has to become three. The repeated
  // pairs, {7, 255} and {3, 0}, may share theirs.
  const uint8_t pairs[8][2] = {{3, 255}, {3, 0}, {3, 128}, {7, 255},
                               {7, 255}, {200, 9}, {3, 0}, {0, 1}};
  for (int i = 0; i < 8; i++) p.data[2 * i] = pairs[i][0], p.data[2 * i + 1] = pairs[i][1];
  // Gives each index its own red: entry n gets 15n + 1 modulo 256, for example 46 for 3, 106 for 7
  // and 185 for 200.
  for (size_t i = 0; i < p.colormap.size(); i++) p.colormap[i] = (uint8_t)(i * 5 + 1);
  std::string path = dir.file("a.png"), error;
  ASSERT_TRUE(save_image_file(path, kelo_testing::to_image_file(p), error)) << error;
  ImageFile back;
  ASSERT_TRUE(load_image_file(path, back, error)) << error;
  ASSERT_EQ(back.type, KELO_INDEXEDA_IMAGE);
  for (int i = 0; i < 8; i++) {
    SCOPED_TRACE(i);
    // The saved file may number its entries differently, so the test compares the colour the index
    // leads to and not the index. Even a fully transparent pixel has to keep its colour.
    int idx = back.pixels[2 * i];
    ASSERT_LT(3 * idx + 2, (int)back.colormap.size());
    for (int c = 0; c < 3; c++)
      EXPECT_EQ(back.colormap[3 * idx + c], p.colormap[3 * pairs[i][0] + c]);
    EXPECT_EQ(back.pixels[2 * i + 1], pairs[i][1]);
  }

  kelo_testing::Pixels many = kelo_testing::solid_pixels(KELO_INDEXEDA_IMAGE, 300, 1, {0, 0});
  // Alpha wraps at 256, but within each index the 150 values still differ: index 5 has 0 to 149,
  // index 6 has 150 to 255 and then 0 to 43. That makes 300 pairs, too many for a palette.
  for (int i = 0; i < 300; i++) many.data[2 * i] = i < 150 ? 5 : 6, many.data[2 * i + 1] = (uint8_t)i;
  EXPECT_FALSE(save_image_file(dir.file("many.png"), kelo_testing::to_image_file(many), error));
  EXPECT_NE(error.find("many.png"), std::string::npos) << error;
  EXPECT_NE(error.find("256"), std::string::npos) << error;
  // The refused save must not leave a partial many.png or a temporary file.
  EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{"a.png"});
}

TEST(ImageFile, ResolutionSurvivesPngAndJpeg) {
  TempDir dir;
  struct Case {
    const char *name;
    double xres, yres;
    int unit;
    double want_x, want_y, tolerance;
    int want_unit;
  };
  // PNG stores whole pixels per metre: 72 dpi becomes 2835, which is 72.009 dpi, so a tolerance of
  // 0 means the loader restores the whole number. 72.5 becomes 2854, or about 72.49, hence the
  // 0.02. JPEG stores whole densities per inch or centimetre, and 254 and 127 dpi are exactly 100
  // and 50 per centimetre.
  const Case cases[] = {
      {"a.png", 300, 150, KELO_UNIT_INCH, 300, 150, 0, KELO_UNIT_INCH},
      {"b.png", 72, 72, KELO_UNIT_INCH, 72, 72, 0, KELO_UNIT_INCH},
      {"c.png", 72.5, 96.25, KELO_UNIT_INCH, 72.5, 96.25, 0.02, KELO_UNIT_INCH},
      {"d.jpg", 300, 200, KELO_UNIT_INCH, 300, 200, 0, KELO_UNIT_INCH},
      {"e.jpg", 254, 127, KELO_UNIT_MM, 254, 127, 0, KELO_UNIT_MM},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ImageFile img = kelo_testing::to_image_file(smooth_pixels(KELO_RGB_IMAGE, 8, 8));
    img.xres = c.xres;
    img.yres = c.yres;
    img.unit = c.unit;
    std::string error;
    ASSERT_TRUE(save_image_file(dir.file(c.name), img, error)) << error;
    ImageFile back;
    ASSERT_TRUE(load_image_file(dir.file(c.name), back, error)) << error;
    EXPECT_NEAR(back.xres, c.want_x, c.tolerance);
    EXPECT_NEAR(back.yres, c.want_y, c.tolerance);
    EXPECT_EQ(back.unit, c.want_unit);
  }
  // No pHYs chunk: 72 dpi in inches; an odd pixels-per-metre value maps
  // to dpi without rounding to a whole number.
  PngSpec s;
  s.width = s.height = 1;
  s.rows = {9};
  ImageFile plain;
  std::string error;
  ASSERT_TRUE(load_image_bytes(craft_png(s), "plain.png", plain, error)) << error;
  EXPECT_EQ(plain.xres, 72.0);
  EXPECT_EQ(plain.unit, KELO_UNIT_INCH);
  s.phys = true;
  // One metre is 1000 / 25.4 inches, so 1000 pixels per metre are 25.4 dpi and 2000 are 50.8.
  s.xppm = 1000;
  s.yppm = 2000;
  ASSERT_TRUE(load_image_bytes(craft_png(s), "phys.png", plain, error)) << error;
  EXPECT_DOUBLE_EQ(plain.xres, 25.4);
  EXPECT_DOUBLE_EQ(plain.yres, 50.8);
}

// PNG inputs the host does not write: 16-bit samples reduced to 8 bits by
// rounding, low bit depths expanded, transparency chunks turned into
// alpha, palettes kept as colour maps, interlaced files.
TEST(ImageFile, PngPixelFormats) {
  // The factor is 1 / 257, so the samples sit on both sides of a half: 128 gives 0.498 and rounds
  // to 0, while 129 gives 0.502 and rounds to 1. Just keeping the high byte would turn 129 into 0.
  auto round16 = [](int v) { return (uint8_t)std::floor(v * 255.0 / 65535.0 + 0.5); };
  const uint16_t samples[] = {0, 1, 128, 129, 257, 32767, 32768, 65407, 65534, 65535};
  std::string error;
  {
    SCOPED_TRACE("16-bit RGBA");
    PngSpec s;
    s.width = 10;
    s.height = 1;
    s.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    s.depth = 16;
    for (int x = 0; x < 10; x++)
      for (int c = 0; c < 4; c++) {
        // The shift by channel gives the four channels of a pixel different values, so swapped
        // channels would be noticed.
        uint16_t v = samples[(x + c) % 10];
        // PNG keeps 16-bit samples with the high byte first.
        s.rows.push_back(v >> 8);
        s.rows.push_back(v & 255);
      }
    ImageFile img;
    ASSERT_TRUE(load_image_bytes(craft_png(s), "deep.png", img, error)) << error;
    EXPECT_EQ(img.type, KELO_RGBA_IMAGE);
    ASSERT_EQ(img.pixels.size(), 40u);
    for (int x = 0; x < 10; x++)
      for (int c = 0; c < 4; c++) EXPECT_EQ(img.pixels[4 * x + c], round16(samples[(x + c) % 10]));
  }
  {
    SCOPED_TRACE("16-bit gray with a transparent value");
    PngSpec s;
    s.width = 3;
    s.height = 1;
    s.depth = 16;
    // Two of the three pixels equal the transparent value in all 16 bits. They become alpha 0 but
    // keep their gray, 0x1234 / 257 rounded to 18.
    s.rows = {0x12, 0x34, 0xff, 0xff, 0x12, 0x34};
    s.gray_trns = true;
    s.gray_trns_value = 0x1234;
    ImageFile img;
    ASSERT_TRUE(load_image_bytes(craft_png(s), "gt.png", img, error)) << error;
    EXPECT_EQ(img.type, KELO_GRAYA_IMAGE);
    std::vector<uint8_t> want = {round16(0x1234), 0, 255, 255, round16(0x1234), 0};
    EXPECT_EQ(img.pixels, want);
  }
  {
    SCOPED_TRACE("1-bit gray");
    PngSpec s;
    s.width = 9;
    s.height = 2;
    s.depth = 1;
    // The leftmost pixel is the highest bit. The ninth pixel takes the top bit of the second byte
    // and the other seven bits are padding, so they must not show up as pixels.
    s.rows = {0xA5, 0x80, 0x01, 0x00};  // 2 bytes per row
    ImageFile img;
    ASSERT_TRUE(load_image_bytes(craft_png(s), "bits.png", img, error)) << error;
    EXPECT_EQ(img.type, KELO_GRAY_IMAGE);
    std::vector<uint8_t> want = {255, 0, 255, 0, 0, 255, 0, 255, 255,
                                 0,   0, 0,   0, 0, 0,   0, 255, 0};
    EXPECT_EQ(img.pixels, want);
  }
  for (bool trns : {false, true}) {
    for (bool interlace : {false, true}) {
      SCOPED_TRACE(std::string("4-bit palette") + (trns ? " with tRNS" : "") +
                   (interlace ? " interlaced" : ""));
      PngSpec s;
      s.width = 9;
      s.height = 9;
      s.color_type = PNG_COLOR_TYPE_PALETTE;
      s.depth = 4;
      s.interlace = interlace;
      // Ten entries, fewer than the sixteen that 4 bits could address, so the colour map should
      // have 30 bytes. Entry 7 is 140, 21, 248, which is checked below.
      for (int i = 0; i < 10; i++)
        s.palette.push_back(png_color{(png_byte)(i * 20), (png_byte)(i * 3), (png_byte)(255 - i)});
      if (trns) s.trans = {0, 100, 200};  // entries 3.. are opaque
      std::vector<uint8_t> idx;
      for (int y = 0; y < 9; y++) {
        for (int x = 0; x < 9; x++) idx.push_back((uint8_t)((x + 2 * y) % 10));
        // Packs two indices into a byte with the left pixel in the high half. Nine pixels need
        // five bytes, and the unused low half of the last one is 0.
        for (int x = 0; x < 10; x += 2)
          s.rows.push_back((uint8_t)(idx[y * 9 + x] << 4 | (x + 1 < 9 ? idx[y * 9 + x + 1] : 0)));
      }
      ImageFile img;
      ASSERT_TRUE(load_image_bytes(craft_png(s), "pal.png", img, error)) << error;
      EXPECT_EQ(img.type, trns ? KELO_INDEXEDA_IMAGE : KELO_INDEXED_IMAGE);
      ASSERT_EQ(img.colormap.size(), 30u);
      EXPECT_EQ(img.colormap[3 * 7], 140);
      EXPECT_EQ(img.colormap[3 * 7 + 2], 248);
      // With transparency a pixel is an index and an alpha, so bpp is 2, otherwise 1.
      ASSERT_EQ(img.pixels.size(), (size_t)81 * img.bpp);
      for (int i = 0; i < 81; i++) {
        EXPECT_EQ(img.pixels[i * img.bpp], idx[i]);
        if (trns) {
          // Entries past the end of the transparency list count as opaque.
          EXPECT_EQ(img.pixels[i * 2 + 1], idx[i] < 3 ? s.trans[idx[i]] : 255);
        }
      }
    }
  }
}

TEST(ImageFile, PnmVariants) {
  struct Case {
    const char *header;
    std::string samples;
    int type;
    std::vector<uint8_t> want;
  };
  // Samples are scaled to 0..255 with rounding: 8 of 15 gives 136, and 500 of 1000 gives 127.5 and
  // so 128. A maximum above 255 means two bytes per sample, high byte first. Strings with a zero
  // byte state their length, since they would otherwise end there. Bytes after the last sample are
  // ignored.
  const Case cases[] = {
      {"P5 2 1 255\n", "\x07\xf0", KELO_GRAY_IMAGE, {7, 240}},
      {"P5\n# a comment\n2 # another\n1\n255\n", "\x01\x02", KELO_GRAY_IMAGE, {1, 2}},
      {"P5 3 1 15\n", std::string("\x00\x0f\x08", 3), KELO_GRAY_IMAGE, {0, 255, 136}},
      {"P5 2 1 65535\n", std::string("\x00\x80\xff\xff", 4), KELO_GRAY_IMAGE, {0, 255}},
      {"P5 2 1 1000\n", std::string("\x01\xf4\x03\xe8", 4), KELO_GRAY_IMAGE, {128, 255}},
      {"P6 1 1 255\r", "\x01\x02\x03", KELO_RGB_IMAGE, {1, 2, 3}},
      {"P6 1 2 255\n", std::string("\x01\x02\x03\x04\x05\x06trailing"), KELO_RGB_IMAGE,
       {1, 2, 3, 4, 5, 6}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.header);
    ImageFile img;
    std::string error;
    ASSERT_TRUE(load_image_bytes(c.header + c.samples, "x.pnm", img, error)) << error;
    EXPECT_EQ(img.type, c.type);
    EXPECT_EQ(img.pixels, c.want);
  }
}

// Every bad input fails with one line naming the file and leaves the
// destination image as it was.
TEST(ImageFile, BadInputsFailWithOneClearLine) {
  TempDir dir;
  std::string png, jpeg, error;
  ASSERT_TRUE(save_image_file(dir.file("good.png"),
                              kelo_testing::to_image_file(kelo_testing::make_pixels(KELO_RGB_IMAGE, 40, 30)), error));
  png = read_file(dir.file("good.png"));
  ASSERT_TRUE(save_image_file(dir.file("good.jpg"), kelo_testing::to_image_file(smooth_pixels(KELO_RGB_IMAGE, 64, 64)),
                              error));
  jpeg = read_file(dir.file("good.jpg"));
  // Width 0x00011170 is 70000. Nothing follows the header chunk, so the refusal has to come from
  // the stated size alone and not from missing data.
  std::string ihdr_huge = std::string("\x89PNG\r\n\x1a\n", 8) +
                          chunk("IHDR", std::string("\x00\x01\x11\x70\x00\x00\x00\x10\x08\x02\x00\x00\x00", 13));
  std::string bad_crc = png;
  // Flips one bit halfway through the file and leaves the stored checksums as they were.
  bad_crc[png.size() / 2] ^= 0x40;
  PngSpec bad_index;
  bad_index.width = 2;
  bad_index.height = 1;
  bad_index.color_type = PNG_COLOR_TYPE_PALETTE;
  bad_index.palette = {{1, 2, 3}, {4, 5, 6}};
  // The palette has entries 0 and 1, so the second pixel's index 5 points past its end.
  bad_index.rows = {1, 5};

  struct Case {
    const char *name;
    std::string bytes;
    const char *needle;  // expected in the message
  };
  // The two big PPM files differ on purpose: 30000 x 30000 passes the size check and fails for
  // lack of data, while 65535 x 65535 is refused for its size. In sample.pgm the byte 0x65 is 101,
  // one above the stated maximum of 100. The lengths given for the TIFF and WebP strings keep
  // their zero bytes.
  const Case cases[] = {
      {"empty.png", "", "not an image in a format kelo reads"},
      {"text.png", "hello, world\n", "not an image in a format kelo reads"},
      {"sig-only.png", png.substr(0, 8), "truncated PNG"},
      {"half.png", png.substr(0, png.size() / 2), "truncated PNG"},
      {"no-iend.png", png.substr(0, png.size() - 1), "truncated PNG"},
      {"crc.png", bad_crc, "damaged PNG"},
      {"huge.png", ihdr_huge, "70000 x 16"},
      {"index.png", craft_png(bad_index), "palette"},
      {"half.jpg", jpeg.substr(0, jpeg.size() / 2), "truncated JPEG"},
      {"head.jpg", jpeg.substr(0, 3), "JPEG"},
      {"cmyk.jpg", jpeg_bytes(8, 8, 4, JCS_CMYK), "CMYK"},
      {"huge.ppm", "P6\n70000 10\n255\n", "70000 x 10"},
      {"nodata.ppm", "P6\n30000 30000\n255\n", "truncated PPM"},
      {"toobig.ppm", "P6\n65535 65535\n255\n", "too large"},
      {"short.pgm", "P5 4 4 255\nabc", "truncated PGM"},
      {"digits.ppm", "P6 99999999999999999999 1 255\n", "damaged PPM header"},
      {"neg.ppm", "P6 -5 1 255\n", "damaged PPM header"},
      {"nosep.ppm", "P6 5 1 255x", "damaged PPM header"},
      {"maxval0.pgm", "P5 1 1 0\n", "outside 1..65535"},
      {"maxval.pgm", "P5 1 1 70000\n", "outside 1..65535"},
      {"zero.pgm", "P5 0 1 255\n", "0 x 1"},
      {"sample.pgm", "P5 1 1 100\n\x65", "exceeds"},
      {"plain.ppm", "P3 1 1 255\n1 2 x\n", "damaged PPM sample"},
      {"plain.pbm", "P1 2 1\n1 5\n", "damaged PBM sample"},
      {"short.pam", "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\nabc", "truncated PAM"},
      {"tuple.pam", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\nabc", "CMYK"},
      {"nokey.pam", "P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nENDHDR\nabc", "damaged PAM header"},
      {"tiff.tif", std::string("II*\0\x08\0\0\0\x01\0", 10), "damaged TIFF"},
      {"webp.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "WebP"},
      {"gif.gif", "GIF89a\x01", "GIF"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file(c.name);
    write_file(path, c.bytes);
    ImageFile img;
    // A marker that shows whether a failed load touched the destination.
    img.width = 99;
    // Cleared so that a message left from the previous case cannot satisfy the checks.
    error.clear();
    EXPECT_FALSE(load_image_file(path, img, error));
    EXPECT_EQ(img.width, 99);
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.needle), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  ImageFile img;
  EXPECT_FALSE(load_image_file(dir.file("missing.png"), img, error));
  EXPECT_EQ(error.rfind(dir.file("missing.png") + ": ", 0), 0u) << error;
  // A folder can be opened but is not an image, and it gets the same kind of message with its path
  // in front.
  EXPECT_FALSE(load_image_file(dir.path, img, error));
  EXPECT_EQ(error.rfind(dir.path + ": ", 0), 0u) << error;
  // An endless device is judged by its first bytes, not read whole.
  EXPECT_FALSE(load_image_file("/dev/zero", img, error));
  EXPECT_NE(error.find("not an image in a format kelo reads"), std::string::npos) << error;
  // A limit on decoded bytes refuses before decoding.
  EXPECT_FALSE(load_image_bytes(png, "big.png", img, error, 1000));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
  // 40 x 30 pixels of 3 bytes are exactly 3600, so the limit itself is still allowed.
  EXPECT_TRUE(load_image_bytes(png, "big.png", img, error, 3600));
}

TEST(ImageFile, ProgressiveAndGrayJpegLoad) {
  std::string error;
  for (bool progressive : {false, true}) {
    ImageFile img;
    // 20 x 10 pixels give 200 bytes in gray and 600 in RGB, the same for baseline and progressive
    // files.
    ASSERT_TRUE(load_image_bytes(jpeg_bytes(20, 10, 1, JCS_GRAYSCALE, progressive), "g.jpg", img,
                                 error))
        << error;
    EXPECT_EQ(img.type, KELO_GRAY_IMAGE);
    EXPECT_EQ(img.pixels.size(), 200u);
    ASSERT_TRUE(
        load_image_bytes(jpeg_bytes(20, 10, 3, JCS_RGB, progressive), "c.jpg", img, error))
        << error;
    EXPECT_EQ(img.type, KELO_RGB_IMAGE);
    EXPECT_EQ(img.pixels.size(), 600u);
  }
}

namespace {

// A sink that holds one row, as a drawable's does, and notes every breach
// of the order: a row asked for out of turn, a row_done for another row.
class OneRowSink : public kelo::host::PixelSink {
 public:
  bool begin(const ImageFile &header, std::string &) override {
    // The header arrives before any row, so this is the place to size the one row that is reused
    // for the whole image.
    stride_ = (size_t)header.width * header.bpp;
    row_.assign(stride_, 0);
    return true;
  }
  uint8_t *row(int y) override {
    // next_ moves on only in row_done, so asking for the next row before finishing this one counts
    // as a breach.
    if (y != next_) breaches++;
    // Overwrites the previous row as well, so bytes the reader fails to set differ from the
    // expected picture instead of keeping plausible old values.
    std::fill(row_.begin(), row_.end(), 0xa5);  // a row is never filled in part
    return row_.data();
  }
  void row_done(int y) override {
    if (y != next_) breaches++;
    // Copied right away, because the next call of row reuses the same memory. The rows in sequence
    // form the same buffer that a whole load returns.
    pixels.insert(pixels.end(), row_.begin(), row_.end());
    next_++;
  }
  std::vector<uint8_t> pixels;
  int breaches = 0;

 private:
  std::vector<uint8_t> row_;
  size_t stride_ = 0;
  int next_ = 0;
};

// A tiled TIFF written with libtiff directly: kelo writes strips.
std::string tiled_tiff(const TempDir &dir, const kelo_testing::Pixels &p) {
  const std::string path = dir.file("tiles.tif");
  TIFF *t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.bpp);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // TIFF requires tile sides to be multiples of 16, so this is the smallest tile allowed.
  TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
  TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
  std::vector<uint8_t> tile(16 * 16 * p.bpp);
  for (int ty = 0; ty < p.height; ty += 16)
    for (int tx = 0; tx < p.width; tx += 16) {
      // Tiles at the right and bottom edges are only partly covered, and this clears what the
      // previous tile left there. For 37 x 21 there are 3 x 2 tiles; the last column has 5 used
      // pixels across and the lower row 5 down.
      std::fill(tile.begin(), tile.end(), 0);
      for (int y = ty; y < std::min(ty + 16, p.height); y++)
        for (int x = tx; x < std::min(tx + 16, p.width); x++)
          memcpy(&tile[((y - ty) * 16 + (x - tx)) * p.bpp], p.at(x, y), p.bpp);
      TIFFWriteTile(t, tile.data(), tx, ty, 0, 0);
    }
  // Closing writes the directory that describes the tiles, so the file must not be read before
  // this.
  TIFFClose(t);
  return read_file(path);
}

}  // namespace

// Every reader hands its rows top to bottom, each finished with row_done
// before the next is asked for, to a sink that keeps a single row: the rows
// come out as the whole-buffer load has them, for files that decode row by
// row and for those decoded whole first (interlaced, progressive, tiled,
// WebP).
TEST(ImageFile, RowsReachTheSinkTopToBottom) {
  TempDir dir;
  const kelo_testing::Pixels rgb = kelo_testing::make_pixels(KELO_RGB_IMAGE, 37, 21, 4);
  std::string error;
  // Saves the shared RGB picture under the given name and returns the file's bytes, so that saved
  // files and hand-made ones can stand in one table.
  auto saved = [&](const char *name, const kelo::host::SaveOptions &options = {}) {
    EXPECT_TRUE(save_image_file(dir.file(name), kelo_testing::to_image_file(rgb), error, options))
        << error;
    return read_file(dir.file(name));
  };
  PngSpec interlaced;
  interlaced.width = 13;
  interlaced.height = 11;
  interlaced.color_type = PNG_COLOR_TYPE_RGB;
  interlaced.depth = 16;
  interlaced.interlace = true;
  // 16-bit RGB takes 6 bytes a pixel. The reader therefore has to undo the interlacing and also
  // reduce the samples.
  for (int i = 0; i < 13 * 11 * 6; i++) interlaced.rows.push_back((uint8_t)(i * 29));
  kelo::host::SaveOptions lossless_webp;
  lossless_webp.webp_lossless = true;
  const struct {
    const char *name;
    std::string bytes;
  } files[] = {
      {"rows.png", saved("rows.png")},
      {"interlaced.png", craft_png(interlaced)},
      {"baseline.jpg", jpeg_bytes(30, 17, 3, JCS_RGB)},
      {"progressive.jpg", jpeg_bytes(30, 17, 3, JCS_RGB, true)},
      {"binary.ppm", saved("binary.ppm")},
      {"plain.pgm", "P2 3 2 9 0 1 2 3 4 9"},
      {"bits.pbm", "P4 10 2\n" + std::string("\xa5\x40\x0f\xc0", 4)},
      {"strips.tif", saved("strips.tif")},
      {"tiles.tif", tiled_tiff(dir, rgb)},
      {"lossless.webp", saved("lossless.webp", lossless_webp)},
  };
  for (const auto &f : files) {
    SCOPED_TRACE(f.name);
    // The prefix keeps these copies apart from the files that the saves above left in the same
    // folder.
    const std::string path = dir.file(std::string("in-") + f.name);
    write_file(path, f.bytes);
    ImageFile whole, info;
    // The whole-buffer load is the reference here; its correctness is covered by the other tests.
    ASSERT_TRUE(load_image_file(path, whole, error)) << error;
    OneRowSink sink;
    ASSERT_TRUE(kelo::host::load_image_into(path, info, sink, error)) << error;
    EXPECT_EQ(sink.breaches, 0);
    // The header is filled in, but the pixels go to the sink alone.
    EXPECT_TRUE(info.pixels.empty());
    EXPECT_EQ(info.width, whole.width);
    EXPECT_EQ(info.type, whole.type);
    EXPECT_EQ(sink.pixels, whole.pixels);
  }
}

// A file that another program shrinks while kelo decodes it: the pages past
// its new end read as zeros instead of ending kelo with SIGBUS, and the load
// fails with its own message, whatever the decoder made of the zeros.
class ShrinkingSink : public OneRowSink {
 public:
  explicit ShrinkingSink(std::string path) : path_(std::move(path)) {}
  void row_done(int y) override {
    // Cuts the file after the first row, when the load is already under way. The 64 bytes left are
    // far less than the picture needs.
    if (y == 0) {
      EXPECT_EQ(truncate(path_.c_str(), 64), 0);
    }
    OneRowSink::row_done(y);
  }

 private:
  std::string path_;
};

TEST(ImageFile, AFileShrunkWhileItIsReadIsRefused) {
  TempDir dir;
  std::string error;
  // 128 x 128 pixels of 3 bytes are 49152 bytes, or twelve pages of 4 KiB, so pages remain to be
  // read after the cut.
  const ImageFile image =
      kelo_testing::to_image_file(kelo_testing::make_pixels(KELO_RGB_IMAGE, 128, 128, 4));
  kelo::host::SaveOptions stored;
  stored.png_compression = 0;  // rows as they are, so the file spans many pages
  for (const char *name : {"shrinks.ppm", "shrinks.png"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    ASSERT_TRUE(save_image_file(path, image, error, stored)) << error;
    ImageFile info;
    ShrinkingSink sink(path);
    EXPECT_FALSE(kelo::host::load_image_into(path, info, sink, error));
    // Compared in full, since a decoder error caused by the zeros, such as a bad checksum, must
    // not take the place of this message.
    EXPECT_EQ(error, path + ": the file changed while kelo read it; try again");
    // The same file, no longer shrinking, reads as what it now holds.
    OneRowSink again;
    // The file is 64 bytes long from the start this time, so it fails as an ordinary short file.
    EXPECT_FALSE(kelo::host::load_image_into(path, info, again, error));
    EXPECT_EQ(error.find("changed while"), std::string::npos) << error;
  }
}

// Whether the page at address is mapped into this process (bit 63 of its
// /proc/self/pagemap entry).
bool page_present(const void *address) {
  const long page = sysconf(_SC_PAGESIZE);
  FILE *f = fopen("/proc/self/pagemap", "rb");
  if (!f) return false;
  uint64_t entry = 0;
  // The table has one 8-byte entry per page, in address order, so the page number times 8 is the
  // offset of the entry. A failed read counts as not present.
  const bool read = fseek(f, long(uintptr_t(address) / uintptr_t(page) * 8), SEEK_SET) == 0 &&
                    fread(&entry, 8, 1, f) == 1;
  fclose(f);
  return read && (entry >> 63) != 0;
}

// A mapped file lets go of the pages before a point in whole steps, keeps
// the rest, and reads the same bytes when a released page is touched again.
TEST(MappedFile, ReleasedPagesLeaveTheProcessAndReadBackTheSame) {
  TempDir dir;
  const size_t step = kelo::host::MappedFile::kReleaseStep;
  // Two whole steps and a remainder, so the end of the file does not fall on a step boundary.
  std::string bytes(2 * step + 12345, '\0');
  // Spreads the values so that a page read back from the wrong offset would not match.
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = char(i * 2654435761u >> 24);
  write_file(dir.file("big"), bytes);
  kelo::host::MappedFile map;
  ASSERT_TRUE(map.map(dir.file("big"), bytes.size()));
  const char *data = map.view().data();
  ASSERT_TRUE(page_present(data));  // mapped with its pages
  map.release_before(step - 1);     // less than a step: kept
  EXPECT_TRUE(page_present(data));
  // The 100 bytes do not make up a second step, so this drops the first step only: its first and
  // last pages go, and a page two further into the next step stays.
  map.release_before(step + 100);
  EXPECT_FALSE(page_present(data));
  EXPECT_FALSE(page_present(data + step - 1));
  EXPECT_TRUE(page_present(data + step + 4096 * 2));
  // Comparing reads the whole file and so brings the released pages back. It has to come after the
  // checks for absent pages.
  EXPECT_EQ(map.view(), bytes);
  EXPECT_FALSE(map.changed());
}

// A type the format cannot hold, an unknown extension or an inconsistent
// image is refused before anything is written.
TEST(ImageFile, SaveRefusals) {
  TempDir dir;
  struct Case {
    int type;
    const char *name;
    const char *needle;
  };
  // Where the type is the problem, the message for JPEG, PPM and PGM suggests extensions that can
  // hold it. In the last case the dot belongs to the folder name, so the file has no extension.
  const Case cases[] = {
      {KELO_RGBA_IMAGE, "a.jpg", "save it as .png"},
      {KELO_GRAYA_IMAGE, "b.jpeg", "save it as .png"},
      {KELO_INDEXED_IMAGE, "c.jpg", "save it as .png"},
      {KELO_GRAY_IMAGE, "d.ppm", "PPM cannot hold a gray image; save it as .png, .jpg, .jpeg, .pgm"},
      {KELO_RGBA_IMAGE, "e.ppm", "save it as .png"},
      {KELO_RGB_IMAGE, "f.pgm", "save it as .png, .jpg, .jpeg, .ppm"},
      {KELO_INDEXEDA_IMAGE, "g.pgm", "save it as .png"},
      {KELO_RGB_IMAGE, "h.gif", "kelo reads GIF but does not write it"},
      {KELO_INDEXEDA_IMAGE, "i.tif", "TIFF cannot hold an indexed image with alpha"},
      {KELO_GRAY_IMAGE, "j.webp", "WebP cannot hold a gray image"},
      {KELO_INDEXED_IMAGE, "k.pam", "PAM cannot hold"},
      {KELO_RGB_IMAGE, "noext", "unknown file extension"},
      {KELO_RGB_IMAGE, "dot.d/x", "unknown file extension"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(
        save_image_file(dir.file(c.name), kelo_testing::to_image_file(kelo_testing::make_pixels(c.type, 3, 3)), error));
    EXPECT_EQ(error.rfind(dir.file(c.name) + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.needle), std::string::npos) << error;
  }
  ImageFile bad = kelo_testing::to_image_file(kelo_testing::make_pixels(KELO_RGB_IMAGE, 3, 3));
  // Leaves 26 bytes where 3 x 3 pixels of 3 bytes need 27.
  bad.pixels.pop_back();
  std::string error;
  EXPECT_FALSE(save_image_file(dir.file("short.png"), bad, error));
  ImageFile no_map = kelo_testing::to_image_file(kelo_testing::make_pixels(KELO_INDEXED_IMAGE, 3, 3));
  no_map.colormap.resize(3 * 10);  // indices reach past the map
  EXPECT_FALSE(save_image_file(dir.file("map.png"), no_map, error));
  EXPECT_NE(error.find("outside the colour map"), std::string::npos) << error;
  // Covers the table and both inconsistent images at once: none of these saves may have created a
  // file.
  EXPECT_TRUE(folder_entries(dir.path).empty());
}

// A save that cannot finish leaves an existing file as it was and no
// temporary file behind.
TEST(ImageFile, FailedSaveLeavesNoTrace) {
  TempDir dir;
  ImageFile img = kelo_testing::to_image_file(kelo_testing::make_pixels(KELO_RGB_IMAGE, 300, 300));
  std::string error;
  EXPECT_FALSE(save_image_file(dir.file("missing/out.png"), img, error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  // A plain file standing where the path needs a folder, so creating anything below it must fail.
  write_file(dir.file("plain"), "x");
  EXPECT_FALSE(save_image_file(dir.file("plain/out.png"), img, error));

  // Writing stops with EFBIG past a file size limit, as on a full disk.
  write_file(dir.file("keep.ppm"), "old contents");
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered, because a process may raise that again up to the hard limit.
  // The picture has 270000 bytes of pixels, so the PPM cannot fit in 10000.
  small.rlim_cur = 10000;
  // By default this signal ends the process. When it is ignored, the write fails with EFBIG and
  // the save can report it.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool saved_png = save_image_file(dir.file("keep.ppm"), img, error);
  // Copied because the next save writes its own message into error.
  std::string ppm_error = error;
  bool saved_big_png = save_image_file(dir.file("new.png"), img, error);
  // Limit and signal handler are restored before the checks, so that the test's own output is not
  // held to the limit.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(saved_png);
  EXPECT_NE(ppm_error.find("keep.ppm"), std::string::npos) << ppm_error;
  EXPECT_FALSE(saved_big_png);
  EXPECT_EQ(read_file(dir.file("keep.ppm")), "old contents");
  std::vector<std::string> left = folder_entries(dir.path);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"keep.ppm", "plain"}));

  // A limit past the first written blocks: the write fails while the rows are
  // still being encoded, for each writer.
  ImageFile noise;
  noise.type = KELO_RGB_IMAGE;
  noise.width = 2048;
  noise.height = 1024;
  noise.pixels.resize(size_t(noise.width) * noise.height * 3);
  uint32_t state = 1;
  // A simple generator whose top byte looks random. Such data hardly compresses, so the PNG and
  // JPEG files also grow past the limit set below; the pixels alone are 2048 x 1024 x 3 = 6291456
  // bytes.
  for (uint8_t &v : noise.pixels) v = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
  // TIFF's library words the failure its own way.
  const struct {
    const char *name;
    std::string says;
  } writers[] = {{"keep.ppm", std::string(": cannot write: ") + strerror(EFBIG)},
                 {"mid.png", std::string(": cannot write: ") + strerror(EFBIG)},
                 {"mid.jpg", std::string(": cannot write: ") + strerror(EFBIG)},
                 {"mid.tif", ": cannot write TIFF: "}};
  for (const auto &[name, says] : writers) {
    SCOPED_TRACE(name);
    // One and a half blocks: the first block is written in full, and the second crosses the limit
    // while encoding is still going on.
    small.rlim_cur = 3 * kelo::host::AtomicFile::kWriteBlock / 2;
    old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    kelo::host::SaveOptions stored;
    stored.tiff_compression = kelo::host::TiffCompression::kNone;
    const bool saved = save_image_file(dir.file(name), noise, error, stored);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(saved);
    // The prefix ties the message to this file and to the system's reason, where the writer passes
    // that on.
    EXPECT_EQ(error.rfind(dir.file(name) + says, 0), 0u) << error;
    // Checked after each writer, not only the one that targets keep.ppm, as are the names left in
    // the folder.
    EXPECT_EQ(read_file(dir.file("keep.ppm")), "old contents");
    left = folder_entries(dir.path);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"keep.ppm", "plain"}));
  }

  // Root may write to a folder whatever its permission bits say, so the save would succeed there
  // and the check is left out.
  if (geteuid() != 0) {
    mkdir(dir.file("ro").c_str(), 0555);
    EXPECT_FALSE(save_image_file(dir.file("ro/out.png"), img, error));
    EXPECT_TRUE(folder_entries(dir.file("ro")).empty());
  }
}

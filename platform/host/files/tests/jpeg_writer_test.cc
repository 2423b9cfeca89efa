// The JPEG writer encodes large images in strips joined by restart markers:
// libjpeg decodes the file to exactly the pixels of the same image encoded
// in one piece, and the metadata stays with the first strip.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files/image_file.h"
#include "kelo.h"
#include "kelo_testing.h"

using kelo::host::ImageFile;
using kelo_testing::TempDir;

namespace {

struct Decoded {
  int width = 0, height = 0, components = 0;
  std::vector<uint8_t> pixels;
};

// libjpeg's own decoding, no host code involved.
Decoded decode(const std::vector<uint8_t> &bytes) {
  Decoded d;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), (unsigned long)bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  d.width = (int)cinfo.output_width;
  d.height = (int)cinfo.output_height;
  d.components = cinfo.output_components;
  d.pixels.resize((size_t)d.width * d.height * d.components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = d.pixels.data() + (size_t)cinfo.output_scanline * d.width * d.components;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  EXPECT_EQ(err.num_warnings, 0);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return d;
}

std::vector<uint8_t> read_bytes(const std::string &path) {
  std::vector<uint8_t> bytes;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  int c;
  while ((c = fgetc(f)) != EOF) bytes.push_back((uint8_t)c);
  fclose(f);
  return bytes;
}

int restart_markers(const std::vector<uint8_t> &b) {
  int n = 0;
  for (size_t i = 0; i + 1 < b.size(); i++)
    if (b[i] == 0xFF && b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7) n++;
  return n;
}

}  // namespace

// Colour and gray, heights that end in a partial MCU row or strip, a width
// that ends in a partial MCU, more than eight strips (the markers cycle).
TEST(JpegWriter, StripsDecodeToTheWholeImagesPixels) {
  struct Case {
    int type, width, height, quality;
    int min_restarts;
  };
  const Case cases[] = {
      {KELO_RGB_IMAGE, 1023, 3200, 90, 8},
      {KELO_RGB_IMAGE, 600, 1300, 95, 2},
      {KELO_GRAY_IMAGE, 1000, 2201, 75, 2},
      {KELO_RGB_IMAGE, 40, 30, 95, 0},  // one strip: no restart markers
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " type " << c.type);
    kelo_testing::Pixels p = kelo_testing::make_pixels(c.type, c.width, c.height, 5);
    // Smooth bands between the noise, so that the coefficients vary.
    for (int y = 0; y < c.height; y++)
      if (y % 40 < 25)
        for (int i = 0; i < c.width * p.bpp; i++)
          p.data[(size_t)y * c.width * p.bpp + i] = (uint8_t)(i / p.bpp / 3 + y);
    kelo::host::SaveOptions options;
    options.jpeg_quality = c.quality;
    const std::string path = dir.file("s.jpg");
    std::string error;
    ASSERT_TRUE(kelo::host::save_image_file(path, kelo_testing::to_image_file(p), error, options))
        << error;
    const std::vector<uint8_t> ours = read_bytes(path);
    const int restarts = restart_markers(ours);
    if (c.min_restarts == 0)
      EXPECT_EQ(restarts, 0);
    else
      EXPECT_GE(restarts, c.min_restarts);
    const Decoded got = decode(ours);
    const Decoded want =
        decode(kelo_testing::jpeg_in_one_piece(p.data.data(), c.width, c.height, p.bpp, c.quality));
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
    EXPECT_EQ(got.components, p.bpp);
    EXPECT_TRUE(got.pixels == want.pixels);
  }
}

// The profile, EXIF, XMP, comment and density of an image of many strips
// come back once each.
TEST(JpegWriter, MetadataOnceBeforeTheStrips) {
  TempDir dir;
  kelo_testing::Pixels p = kelo_testing::make_pixels(KELO_RGB_IMAGE, 500, 1500, 2);
  ImageFile img = kelo_testing::to_image_file(p);
  img.metadata.icc = std::string(3000, 'i');
  img.metadata.exif = std::string("II*\0\x08\0\0\0\0\0", 10);
  img.metadata.xmp = "<x:xmpmeta/>";
  img.metadata.text = {{"Comment", "strips"}};
  img.xres = img.yres = 300;
  const std::string path = dir.file("m.jpg");
  std::string error;
  ASSERT_TRUE(kelo::host::save_image_file(path, img, error)) << error;
  ASSERT_GE(restart_markers(read_bytes(path)), 2);
  ImageFile back;
  ASSERT_TRUE(kelo::host::load_image_file(path, back, error)) << error;
  EXPECT_EQ(back.height, 1500);
  EXPECT_EQ(back.metadata.icc, img.metadata.icc);
  EXPECT_EQ(back.metadata.exif, img.metadata.exif);
  EXPECT_EQ(back.metadata.xmp, img.metadata.xmp);
  EXPECT_EQ(back.metadata.text, img.metadata.text);
  EXPECT_EQ(back.xres, 300);
}

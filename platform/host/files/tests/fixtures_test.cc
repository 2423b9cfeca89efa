// The shared image fixtures and temporary folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <stdexcept>

#include "kelo.h"
#include "kelo_testing.h"

using kelo_testing::Pixels;

TEST(Fixtures, MakePixelsIsDeterministicAndVaried) {
  // Relies on the type constants between these two being consecutive.
  for (int type = KELO_RGB_IMAGE; type <= KELO_INDEXEDA_IMAGE; type++) {
    SCOPED_TRACE(type);
    Pixels a = kelo_testing::make_pixels(type, 16, 16, 3);
    Pixels b = kelo_testing::make_pixels(type, 16, 16, 3);
    // Only the last argument differs, so the data must depend on it.
    Pixels c = kelo_testing::make_pixels(type, 16, 16, 4);
    EXPECT_EQ(a.data, b.data);
    EXPECT_NE(a.data, c.data);
    // An ASSERT, because the loops below index data by this size and must not run past its end.
    ASSERT_EQ(a.data.size(), (size_t)16 * 16 * a.bpp);
    // Each channel takes many values across the picture.
    for (int ch = 0; ch < a.bpp; ch++) {
      std::set<uint8_t> values;
      for (int i = 0; i < 256; i++) values.insert(a.data[i * a.bpp + ch]);
      // 256 pixels can give at most 256 values, so more than 100 rules out a flat or nearly flat
      // channel.
      EXPECT_GT(values.size(), 100u) << "channel " << ch;
    }
    const bool indexed = type == KELO_INDEXED_IMAGE || type == KELO_INDEXEDA_IMAGE;
    // 768 is 256 colours of 3 bytes.
    EXPECT_EQ(a.colormap.size(), indexed ? 768u : 0u);
  }
  EXPECT_THROW(kelo_testing::make_pixels(42, 2, 2), std::invalid_argument);
  EXPECT_THROW(kelo_testing::make_pixels(KELO_RGB_IMAGE, 0, 2), std::invalid_argument);
}

TEST(Fixtures, SolidPixelsAndPngRoundTrip) {
  Pixels s = kelo_testing::solid_pixels(KELO_RGBA_IMAGE, 3, 2, {1, 2, 3, 4});
  EXPECT_EQ(s.data, (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4,
                                         1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
  // The last pixel of the 3 x 2 picture, so column and row are both counted from 0.
  EXPECT_EQ(s.at(2, 1)[3], 4);
  // Two values cannot fill the three channels of an RGB pixel.
  EXPECT_THROW(kelo_testing::solid_pixels(KELO_RGB_IMAGE, 1, 1, {1, 2}), std::invalid_argument);
  Pixels gray_map = kelo_testing::solid_pixels(KELO_INDEXED_IMAGE, 1, 1, {9});
  // The middle byte of entry 200: without a map given, the colours are a grey ramp.
  EXPECT_EQ(gray_map.colormap[3 * 200 + 1], 200);

  kelo_testing::TempDir dir;
  for (int type = KELO_RGB_IMAGE; type <= KELO_INDEXEDA_IMAGE; type++) {
    SCOPED_TRACE(type);
    // Unequal sides make a swap of width and height show.
    Pixels p = kelo_testing::make_pixels(type, 5, 7, 11);
    // The same file is written again for each type, so overwriting must work too.
    kelo_testing::write_png(dir.file("p.png"), p);
    Pixels q = kelo_testing::read_image(dir.file("p.png"));
    EXPECT_EQ(q.type, type);
    EXPECT_EQ(q.width, 5);
    EXPECT_EQ(q.height, 7);
    EXPECT_EQ(q.data, p.data);
    EXPECT_EQ(q.colormap, p.colormap);
  }
  EXPECT_THROW(kelo_testing::write_png(dir.file("p.jpg"), s), std::invalid_argument);
  EXPECT_THROW(kelo_testing::read_image(dir.file("absent.png")), std::runtime_error);
}

TEST(Fixtures, TempDirRemovesEverythingInside) {
  // Declared outside the block, so that the path is still known once dir has been destroyed.
  std::string path;
  {
    kelo_testing::TempDir dir;
    path = dir.path;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // mkdir makes one level at a time, so the parent comes first.
    mkdir(dir.file("a").c_str(), 0755);
    mkdir(dir.file("a/b").c_str(), 0755);
    std::ofstream(dir.file("a/b/c")) << "x";
    std::ofstream(dir.file(".hidden")) << "y";
    symlink("/", dir.file("link").c_str());  // removed, not followed
  }
  struct stat st;
  // The folder held nested folders, a hidden file and a link, so removing only plain visible files
  // would leave it behind.
  EXPECT_NE(stat(path.c_str(), &st), 0);
  EXPECT_EQ(stat("/", &st), 0);
}

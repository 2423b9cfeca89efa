// Brush sources and the plasma texture.
#include <gtest/gtest.h>

#include "brush.h"
#include "plasma.h"
#include "resources.h"
#include "settings.h"
#include "test_support.h"

namespace {

using brushmill_test::Image;
using brushmill_test::TempDir;
using brushmill_test::write_file;

// Checks brush loading against small image files written to a temporary folder, and the plasma
// texture against seeded random numbers. The resource lookup is redirected through brush_dirs,
// which reads this global, so a test sets the folder before installing the provider. The loading
// test puts the provider and pcvals back at its end because both outlive it.
std::string brush_dir;
std::vector<std::string> brush_dirs() { return {brush_dir}; }

// The suffix match is case-sensitive, accepts a trailing .gz and takes a null name as not colour.
TEST(Brush, ColourFilesByName) {
  EXPECT_EQ(colorfile("Brushes/a.ppm"), 1);
  EXPECT_EQ(colorfile("Brushes/a.PPM"), 0);
  EXPECT_EQ(colorfile("a.ppm.gz"), 1);
  EXPECT_EQ(colorfile("a.pgm"), 0);
  EXPECT_EQ(colorfile(nullptr), 0);
}

TEST(Brush, OneEntryCacheAndRefusedNames) {
  TempDir dir;
  dir.mkdir("Brushes");
  write_file(dir.file("Brushes/a.ppm"), "P6\n1 1\n255\n\x01\x02\x03");
  write_file(dir.file("Brushes/b.pgm"), "P5\n2 1\n255\n\x09\x08");
  brush_dir = dir.path;
  set_resource_path_provider(brush_dirs);
  Image target;
  reloadbrush("Brushes/a.ppm", target.get());
  EXPECT_EQ(brushmill_test::px(target.p, 0, 0), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(pcvals.colorbrushes, 1);
  // The same name again comes from the cache, not from the changed file.
  write_file(dir.file("Brushes/a.ppm"), "P6\n1 1\n255\n\x07\x07\x07");
  reloadbrush("Brushes/a.ppm", target.get());
  EXPECT_EQ(brushmill_test::px(target.p, 0, 0), (std::vector<int>{1, 2, 3}));
  reloadbrush("Brushes/b.pgm", target.get());
  EXPECT_EQ(target->width, 2);
  EXPECT_EQ(pcvals.colorbrushes, 0);
  // Loading b.pgm replaced the single cache entry, so a.ppm is read from disk again and now shows
  // the rewritten bytes.
  reloadbrush("Brushes/a.ppm", target.get());
  EXPECT_EQ(brushmill_test::px(target.p, 0, 0), (std::vector<int>{7, 7, 7}));

  // A name from a preset that leaves the resource folders is a missing file.
  write_file(dir.file("outside.pgm"), "P5\n1 1\n255\n\x05");
  const std::string escape = "Brushes/../outside.pgm";
  testing::internal::CaptureStderr();
  reloadbrush(escape.c_str(), target.get());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to open file"), std::string::npos);
  // The failed load leaves a black brush 10 pixels wide in place of the previous image.
  EXPECT_EQ(target->width, 10);
  EXPECT_EQ(target->pixels[0], 0);
  set_resource_path_provider(nullptr);
  pcvals = defaultpcvals;
}

// Counts pixels whose red byte is still 0. This finds the ones the plasma never reached, given
// that drawn values start at 1.
int unset_pixels(const ppm_image &p) {
  int n = 0;
  for (int i = 0; i < p.width * p.height; i++) n += p.pixels[i * 3] == 0;
  return n;
}

TEST(Plasma, ReachedPixelsAndSeededRepeats) {
  // Each case lists the pixels expected to stay 0; in some narrow images, such as 5 x 2, a few are
  // not reached.
  const struct {
    int w, h;
    std::vector<std::pair<int, int>> unset;
  } cases[] = {
      {2, 2, {}}, {3, 2, {}}, {5, 2, {{1, 1}, {3, 1}}}, {2, 5, {{0, 1}, {1, 1}}}, {64, 48, {}}, {33, 33, {}},
  };
  for (const auto &c : cases) {
    Image p;
    newppm(p.get(), c.w, c.h);
    g_random_set_seed(7);
    mkgrayplasma(p.get(), 15);
    EXPECT_EQ(unset_pixels(p.p), (int)c.unset.size()) << c.w << "x" << c.h;
    for (auto [x, y] : c.unset) EXPECT_EQ(ppm_pixel(p.get(), x, y)[0], 0) << x << "," << y;
    for (int i = 0; i < c.w * c.h; i++) {
      ASSERT_EQ(p->pixels[i * 3 + 1], p->pixels[i * 3]);
      ASSERT_EQ(p->pixels[i * 3 + 2], p->pixels[i * 3]);
    }
  }
  // A 2 x 2 plasma is the four corners in their drawing order.
  g_random_set_seed(11);
  int corner[4];
  // Takes the expected values from the generator first; seeding again with 11 below makes the
  // plasma draw the same sequence. The corners come in the order (0, 0), (0, 1), (1, 0), (1, 1).
  for (int &c : corner) c = brushmill_random() % 255 + 1;
  Image p;
  newppm(p.get(), 2, 2);
  g_random_set_seed(11);
  mkgrayplasma(p.get(), 15);
  EXPECT_EQ(ppm_pixel(p.get(), 0, 0)[0], corner[0]);
  EXPECT_EQ(ppm_pixel(p.get(), 0, 1)[0], corner[1]);
  EXPECT_EQ(ppm_pixel(p.get(), 1, 0)[0], corner[2]);
  EXPECT_EQ(ppm_pixel(p.get(), 1, 1)[0], corner[3]);
}

}  // namespace

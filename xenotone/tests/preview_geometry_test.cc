#include "preview_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(PreviewGeometry, SizeRule) {
  struct Case {
    int w, h, pw, ph;
  } cases[] = {
      {300, 100, 128, 42}, {100, 300, 42, 128}, {1, 1, 2, 2},     {50, 50, 50, 50},
      {128, 1, 128, 2},    {1000, 1, 128, 2},   {3, 200, 2, 128}, {129, 128, 128, 127},
      {0, 0, 2, 2},        {0, 5, 2, 5},        {2000000000, 2000000000, 128, 128},
      {2000000000, 1999999999, 128, 127},
  };
  for (const Case &c : cases) {
    PreviewSize s = preview_size(c.w, c.h);
    EXPECT_EQ(s.width, c.pw) << c.w << " x " << c.h;
    EXPECT_EQ(s.height, c.ph) << c.w << " x " << c.h;
  }
}

TEST(PreviewGeometry, OnePixelSelectionSamplesThatPixelTwice) {
  EXPECT_EQ(preview_sample_positions(7, 8, 2), (std::vector<gint>{7, 7}));
  EXPECT_EQ(preview_sample_positions(3, 5, 2), (std::vector<gint>{3, 4}));
  EXPECT_EQ(preview_sample_positions(0, 3, 2), (std::vector<gint>{0, 2}));
  EXPECT_EQ(preview_sample_positions(10, 15, 5), (std::vector<gint>{10, 11, 12, 13, 14}));
}

// For every selection extent up to 3000 at an offset, with the size rule's
// preview extent: both ends exactly, increasing steps inside the selection,
// each within one step of the evenly spaced position.
TEST(PreviewGeometry, SamplesHitBothEndsOfEverySpan) {
  for (int w = 1; w <= 3000; w++) {
    int n = preview_size(w, 1).width;
    int start = 17, end = start + w;
    std::vector<gint> p = preview_sample_positions(start, end, n);
    ASSERT_EQ((int)p.size(), n);
    ASSERT_EQ(p.front(), start) << w;
    ASSERT_EQ(p.back(), end - 1) << w;
    ASSERT_TRUE(std::is_sorted(p.begin(), p.end())) << w;
    double step = (double)(w - 1) / (n - 1);
    for (int j = 0; j < n; j++) ASSERT_LE(std::abs(p[j] - (start + j * step)), 1.0) << w << " " << j;
  }
}

}  // namespace

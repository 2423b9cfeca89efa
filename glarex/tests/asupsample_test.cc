// The adaptive supersampler: sample points, subdivision, and the sharing of
// edge samples between neighbours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "asupsample.h"

namespace {

// Runs the adaptive supersampler on colour functions with known answers and checks what it asks
// for and what it delivers. A recorder is the data pointer of every callback: the render callbacks
// log each sample point and answer from colour, the put callbacks log finished pixels, and the
// progress callbacks log rows. The colour function must be set before a run, since calling an
// empty std::function throws. The tests compare these logs with counts worked out by hand, or
// compare the logs of the point and row interfaces with each other.
struct Recorder {
  // Kept in call order with duplicates, so a sample rendered twice shows up.
  std::vector<std::pair<double, double>> points;
  std::function<SupersampleColor(double, double)> colour;
  std::vector<std::tuple<int, int, SupersampleColor>> pixels;
  std::vector<std::tuple<int, int, int>> progress;
};

void render(gdouble x, gdouble y, SupersampleColor *c, gpointer data) {
  auto *r = static_cast<Recorder *>(data);
  r->points.emplace_back(x, y);
  *c = r->colour(x, y);
}
void put(gint x, gint y, SupersampleColor c, gpointer data) {
  static_cast<Recorder *>(data)->pixels.emplace_back(x, y, c);
}
void progress(gint y1, gint y2, gint y, gpointer data) {
  static_cast<Recorder *>(data)->progress.emplace_back(y1, y2, y);
}

// Both corners of the area are inclusive: x1 = 3, x2 = 12 is ten pixels. The result is the
// supersampler's own sample count, which tests hold against the logged points.
gulong run(Recorder &r, int x1, int y1, int x2, int y2, int depth, double threshold) {
  return adaptive_supersample_area(x1, y1, x2, y2, depth, threshold, render, &r, put, &r,
                                   progress, &r);
}

TEST(Supersample, FlatAreaRendersEachSharedCornerOnce) {
  // A constant colour: (w + 1) (h + 1) samples whatever the depth.
  for (int depth : {0, 1, 3, 5}) {
    Recorder r;
    r.colour = [](double, double) { return SupersampleColor{0.25, 0.5, 0.75, 1}; };
    const gulong n = run(r, 3, 7, 12, 10, depth, 0.2);
    // Ten by four pixels have 11 x 5 corners, so 55 samples. One more or less means a neighbour's
    // corner was not reused or a point was missed.
    EXPECT_EQ(n, (gulong)((12 - 3 + 2) * (10 - 7 + 2))) << depth;
    EXPECT_EQ(r.points.size(), n);
    std::map<std::pair<double, double>, int> seen;
    // The key is the exact pair of doubles, so a shared corner must be asked for with identical
    // coordinates to count as the same point.
    for (auto &p : r.points) EXPECT_EQ(++seen[p], 1) << "rendered twice";
    ASSERT_EQ(r.pixels.size(), 40u);
    for (auto &[x, y, c] : r.pixels) {
      EXPECT_EQ(c.r, 0.25);
      EXPECT_EQ(c.a, 1.0);
    }
  }
}

TEST(Supersample, DepthZeroAveragesTheFourIntegerCorners) {
  Recorder r;
  r.colour = [](double x, double y) { return SupersampleColor{x, y, x * y, 1}; };
  run(r, 2, 5, 4, 6, 0, 0.0);  // threshold 0 does not matter at depth 0
  ASSERT_EQ(r.pixels.size(), 6u);
  for (auto &[x, y, c] : r.pixels) {
    // At depth 0 the corners are x and x + 1, not x - 0.5 and x + 0.5. These small integer sums
    // are exact in doubles, so equality is fair: x = 2 gives 10 * 0.25 = 2.5.
    EXPECT_EQ(c.r, (x + (x + 1.0) + x + (x + 1.0)) * 0.25);
    EXPECT_EQ(c.g, (y + y + (y + 1.0) + (y + 1.0)) * 0.25);
    EXPECT_EQ(c.b, (x * y + (x + 1.0) * y + x * (y + 1.0) + (x + 1.0) * (y + 1.0)) * 0.25);
  }
  EXPECT_EQ(r.points.size(), 4u * 3u);
}

TEST(Supersample, ThresholdZeroSubdividesEverything) {
  Recorder r;
  r.colour = [](double, double) { return SupersampleColor{0, 0, 0, 0}; };
  // The colour is constant, yet threshold 0 must still split the pixel fully: 4 steps a side give
  // 5 x 5 = 25 points.
  EXPECT_EQ(run(r, 0, 0, 0, 0, 2, 0.0), 25u);
  // Depth 2, s = 4: sample points from x - 0.5 to x + 0.5 in steps of 1/4.
  std::map<std::pair<double, double>, int> seen;
  for (auto &p : r.points) seen[p]++;
  // Quarters are exact in binary, so the lookup needs no tolerance. A missing point reads as 0 and
  // fails; with the total of 25 this also rules out stray points.
  for (int j = 0; j <= 4; j++)
    for (int i = 0; i <= 4; i++) EXPECT_EQ((seen[{-0.5 + i / 4.0, -0.5 + j / 4.0}]), 1);
  ASSERT_EQ(r.progress.size(), 1u);
  EXPECT_EQ(r.progress[0], std::make_tuple(0, 0, 0));
  EXPECT_EQ(r.pixels.size(), 1u);
}

TEST(Supersample, SubdividesOnlyWhereCornersDiffer) {
  // An edge at x = 5.3: pixels away from it cost their shared corners only,
  // the pixels across it are refined, and the result is the average of the
  // sub-squares.
  Recorder r;
  // Pixel 5 spans 4.5 to 5.5, so its left corners are black and its right ones white. Pixels 2 and
  // 8 lie wholly on one side and must stay exactly 0 and 1.
  r.colour = [](double x, double) {
    return x < 5.3 ? SupersampleColor{0, 0, 0, 1} : SupersampleColor{1, 1, 1, 1};
  };
  const gulong n = run(r, 0, 0, 9, 2, 3, 0.5);
  // The shared corners of 10 x 3 pixels, 11 x 4 = 44; refinement along the edge has to add to
  // this.
  const gulong flat = (9 + 2) * (2 + 2);
  EXPECT_GT(n, flat);
  std::map<int, double> first_row;
  for (auto &[x, y, c] : r.pixels)
    if (y == 0) first_row[x] = c.r;
  EXPECT_EQ(first_row[2], 0.0);
  EXPECT_EQ(first_row[8], 1.0);
  EXPECT_GT(first_row[5], 0.0);
  EXPECT_LT(first_row[5], 1.0);
  // Progress after every row, rows in order.
  ASSERT_EQ(r.progress.size(), 3u);
  for (int y = 0; y < 3; y++) EXPECT_EQ(r.progress[y], std::make_tuple(0, 2, y));
  // Pixels left to right, rows top to bottom.
  for (size_t i = 1; i < r.pixels.size(); i++) {
    auto [x0, y0, c0] = r.pixels[i - 1];
    auto [x1, y1, c1] = r.pixels[i];
    EXPECT_TRUE(y1 > y0 || (y1 == y0 && x1 == x0 + 1));
  }
}

// The row interface: corners from render_row, pixels through put_row.
struct RowRecorder : Recorder {
  std::vector<std::pair<int, int>> rows;  // (x1, n) of each put_row
  // The extra -1 keeps row 0 distinct: its put_row logs 0 and its progress logs -1, where plain
  // negation would log 0 for both.
  std::vector<int> events;                // y of each put_row, -1 - y of each progress
};

void render_row(gint x1, gint n, gdouble xoffset, gdouble y, SupersampleColor *colors,
                gpointer data) {
  // Goes through render so that row samples land in the same log as single ones. With x1 = 2, j =
  // 3 and xoffset = -0.5 the point is x = 4.5.
  for (int j = 0; j < n; j++) render((gdouble)(x1 + j) + xoffset, y, &colors[j], data);
}
void put_row(gint x1, gint n, gint y, const SupersampleColor *colors, gpointer data) {
  auto *r = static_cast<RowRecorder *>(data);
  r->rows.emplace_back(x1, n);
  r->events.push_back(y);
  // Splits the row into single pixels, so both interfaces leave pixel logs that can be compared
  // entry by entry.
  for (int j = 0; j < n; j++) put(x1 + j, y, colors[j], data);
}
void row_progress(gint y1, gint y2, gint y, gpointer data) {
  static_cast<RowRecorder *>(data)->events.push_back(-1 - y);
  progress(y1, y2, y, data);
}

// Compares bytes because == would accept -0.0 for 0.0 and reject a NaN against itself.
bool same_bits(const SupersampleColor &a, const SupersampleColor &b) {
  return memcmp(&a, &b, sizeof a) == 0;
}

TEST(Supersample, RowsGiveThePixelsAndSamplesOfPoints) {
  const double nan = std::nan("");
  const std::vector<std::pair<const char *, std::function<SupersampleColor(double, double)>>>
      colours = {
          {"constant", [](double, double) { return SupersampleColor{0.25, 0.5, 0.75, 1}; }},
          {"edge", [](double x, double) {
             return x < 5.3 ? SupersampleColor{0, 0, 0, 1} : SupersampleColor{1, 1, 1, 1};
           }},
          {"smooth", [](double x, double y) {
             return SupersampleColor{x * 0.01, y * 0.02, 0.5, 1};
           }},
          {"fine checks", [](double x, double y) {
             // Squares a quarter wide, finer than a pixel. floor matters left of zero: x = -0.1
             // gives -1, while the cast alone would give 0 and merge the squares on both sides of
             // zero.
             const int c = ((int)std::floor(x * 4) + (int)std::floor(y * 4)) & 1;
             return SupersampleColor{(double)c, 0, 0.3 * c, 1};
           }},
          // Equal as numbers, not as bits.
          {"signed zeros", [](double x, double) {
             return SupersampleColor{x < 3 ? -0.0 : 0.0, 0, 0, 0};
           }},
          {"not a number", [nan](double x, double y) {
             // Comparisons with NaN are false, so a threshold test written as > and one written as
             // a negated <= would subdivide differently here. The NaN region ends inside the small
             // area, which covers both kinds of pixel and the border.
             return x > 4 && y < 8 ? SupersampleColor{nan, 0, 0, 1} : SupersampleColor{0, 0, 0, 1};
           }},
      };
  // 6 colours, 4 depths, 5 thresholds and 2 areas make 240 pairs of runs. The thresholds include
  // the degenerate 0, -1 and NaN, and the wide row has 534 pixels.
  for (const auto &[name, colour] : colours)
    for (int depth : {0, 1, 2, 3})
      for (double threshold : {0.2, 0.0, -1.0, 0.5, nan})
        // A small area, and a wide row.
        for (const auto &[x1, y1, x2, y2] : {std::tuple{2, 6, 9, 9}, std::tuple{-3, 0, 530, 0}}) {
          const std::string what = std::string(name) + " depth " + std::to_string(depth) +
                                   " threshold " + std::to_string(threshold) + " width " +
                                   std::to_string(x2 - x1 + 1);
          Recorder points;
          RowRecorder rows;
          points.colour = rows.colour = colour;
          const gulong np = run(points, x1, y1, x2, y2, depth, threshold);
          const gulong nr = adaptive_supersample_rows(x1, y1, x2, y2, depth, threshold, render,
                                                      render_row, &rows, put_row, &rows,
                                                      row_progress, &rows);
          ASSERT_EQ(nr, np) << what;
          ASSERT_EQ(rows.points.size(), points.points.size()) << what;
          auto sorted = [](std::vector<std::pair<double, double>> v) {
            std::sort(v.begin(), v.end());
            return v;
          };
          // Sorted because only the set of samples must agree, not the order in which they are
          // taken. Duplicates survive sorting, so a repeated sample still shows.
          EXPECT_EQ(sorted(rows.points), sorted(points.points)) << what;
          // Must stop the test on a mismatch, since the loop indexes both lists by the same i.
          ASSERT_EQ(rows.pixels.size(), points.pixels.size()) << what;
          for (size_t i = 0; i < points.pixels.size(); i++) {
            const auto &[x, y, c] = points.pixels[i];
            const auto &[rx, ry, rc] = rows.pixels[i];
            ASSERT_TRUE(rx == x && ry == y && same_bits(rc, c))
                << what << " at " << x << "," << y;
          }
          EXPECT_EQ(rows.progress, points.progress) << what;
          // One put_row per row, the whole row, before the row's progress.
          const int height = y2 - y1 + 1;
          EXPECT_EQ(rows.rows, (std::vector<std::pair<int, int>>(height, {x1, x2 - x1 + 1})))
              << what;
          std::vector<int> events;
          // Rows 6 to 9 expect 6, -7, 7, -8, 8, -9, 9, -10.
          for (int y = y1; y <= y2; y++) events.insert(events.end(), {y, -1 - y});
          EXPECT_EQ(rows.events, events) << what;
        }
}

TEST(Supersample, DepthOutsideTheLimitRendersNothing) {
  Recorder r;
  r.colour = [](double, double) { return SupersampleColor{}; };
  // One recorder serves both refused depths, so the empty pixel list below covers the two calls.
  EXPECT_EQ(run(r, 0, 0, 3, 3, -1, 0.1), 0u);
  EXPECT_EQ(run(r, 0, 0, 3, 3, SUPERSAMPLE_MAX_DEPTH + 1, 0.1), 0u);
  EXPECT_TRUE(r.pixels.empty());
}

}  // namespace

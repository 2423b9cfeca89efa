// The image library against small fixtures and the documented formulas.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "ppmtool.h"
#include "test_support.h"

namespace {

using brushmill_test::Image;
using brushmill_test::pattern_image;
using brushmill_test::px;
using brushmill_test::TempDir;
using brushmill_test::write_file;

// Bilinear weights as documented: each rounded to single precision.
std::vector<int> bilinear(const ppm_image &p, float x, float y) {
  // Coordinates past the end are pulled back to the last pixel, which repeats the edge. Negative
  // ones are not handled here, so callers pass only points at or after 0.
  x = std::min(x, (float)(p.width - 1));
  y = std::min(y, (float)(p.height - 1));
  const int ix = (int)x, iy = (int)y;
  const float fx = x - ix, fy = y - iy;
  // The products are formed in double and rounded to float one by one, since another order of
  // rounding could change the truncated result. For (1.25, 2.5) the weights are 0.375, 0.125,
  // 0.375 and 0.125.
  const float w[4] = {(float)((1.0 - fx) * (1.0 - fy)), (float)(fx * (1.0 - fy)),
                      (float)((1.0 - fx) * fy), (float)((double)fx * fy)};
  const int nx[4] = {ix, ix + 1, ix, ix + 1}, ny[4] = {iy, iy, iy + 1, iy + 1};
  std::vector<int> out;
  for (int c = 0; c < 3; c++) {
    double s = 0;
    // A neighbour of weight 0 is skipped because in the last column or row ix + 1 or iy + 1 lies
    // outside the image and must not be read.
    for (int i = 0; i < 4; i++)
      if (i == 0 || w[i] > 0) s += w[i] * (double)ppm_pixel(&p, nx[i], ny[i])[c];
    out.push_back((int)s);
  }
  return out;
}

TEST(PpmSampling, BlackBeforeTheImageEdgesRepeatedAfterIt) {
  Image img(pattern_image(6, 8));
  guchar out[3];
  getrgb(img.get(), -0.1f, 5, out);
  EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{0, 0, 0}));
  getrgb(img.get(), 3, -2, out);
  EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{0, 0, 0}));
  // Column 9 of a 6-pixel-wide image reads column 5, and row 100 below reads row 7.
  getrgb(img.get(), 6 + 3, 5, out);
  EXPECT_EQ(std::vector<int>(out, out + 3), px(img.p, 5, 5));
  getrgb(img.get(), 2, 100, out);
  EXPECT_EQ(std::vector<int>(out, out + 3), px(img.p, 2, 7));
  // NaN fails every comparison, so a plain range check can let it through to the conversion to
  // int, which is undefined for it. It has to give black.
  getrgb(img.get(), NAN, 1, out);
  EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{0, 0, 0}));
  for (float x : {0.5f, 1.25f, 4.75f})
    for (float y : {0.0f, 2.5f, 6.125f}) {
      getrgb(img.get(), x, y, out);
      EXPECT_EQ(std::vector<int>(out, out + 3), bilinear(img.p, x, y)) << x << "," << y;
    }
}

TEST(PpmResize, BilinearGridNearestAndEmptySizes) {
  Image img(pattern_image(4, 3));
  Image copy;
  copyppm(img.get(), copy.get());
  resize(copy.get(), 8, 5);
  ASSERT_EQ(copy->width, 8);
  ASSERT_EQ(copy->height, 5);
  // The source step is the old size over the new one: 4 / 8 = 0.5 and 3 / 5 = 0.6, so pixel (3, 2)
  // of the result samples the source at (1.5, 1.2).
  const float sx = 4.0f / 8, sy = 3.0f / 5;
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 8; x++) EXPECT_EQ(px(copy.p, x, y), bilinear(img.p, x * sx, y * sy));

  copyppm(img.get(), copy.get());
  // The fast variant blends nothing: the source position is truncated to one pixel. Row 5 of 7
  // reads 5 * 3 / 7 = 2.14, which is row 2.
  resize_fast(copy.get(), 3, 7);
  for (int y = 0; y < 7; y++)
    for (int x = 0; x < 3; x++)
      EXPECT_EQ(px(copy.p, x, y), px(img.p, (int)(x * (4.0L / 3)), (int)(y * (3.0L / 7))));

  for (auto shrink : {resize, resize_fast}) {
    copyppm(img.get(), copy.get());
    // A size of 0 is raised to a single black pixel, so callers never get an image without pixels.
    shrink(copy.get(), 0, 0);
    EXPECT_EQ(copy->width, 1);
    EXPECT_EQ(copy->height, 1);
    EXPECT_EQ(px(copy.p, 0, 0), (std::vector<int>{0, 0, 0}));
  }
  copyppm(img.get(), copy.get());
  // New sizes are truncated and not rounded: 4 * 2.6 = 10.4 gives 10 and 3 * 2.6 = 7.8 gives 7.
  rescale(copy.get(), 2.6);
  EXPECT_EQ(copy->width, 10);
  EXPECT_EQ(copy->height, 7);
}

TEST(PpmRotate, PositiveAnglesTurnClockwise) {
  Image img;
  // An odd size gives the image a middle pixel, (4, 4). The white block in columns 4 to 5 and rows
  // 0 to 1 lies above it, so a quarter turn clockwise must carry it to the right edge.
  newppm(img.get(), 9, 9);
  const guchar white[3] = {255, 255, 255};
  for (int y = 0; y < 2; y++)
    for (int x = 4; x < 6; x++) std::memcpy(ppm_pixel(img.get(), x, y), white, 3);
  freerotate(img.get(), 90);
  ASSERT_EQ(img->width, 9);
  // The brightest pixel is searched for instead of an exact 255, because resampling during the
  // rotation may soften the block or shift it by a fraction of a pixel.
  int bx = -1, by = -1, best = -1;
  for (int y = 0; y < 9; y++)
    for (int x = 0; x < 9; x++)
      if (ppm_pixel(img.get(), x, y)[0] > best) best = ppm_pixel(img.get(), x, y)[0], bx = x, by = y;
  EXPECT_GE(bx, 7);  // the block above the centre is now right of it
  EXPECT_GE(by, 3);
  EXPECT_LE(by, 5);
}

// Boxes inside the image (cropped in place), the whole image, and boxes
// reaching beyond it (black where they do).
TEST(PpmCrop, EveryBoxKeepsItsPixels) {
  // The low corner belongs to the box and the high corner doesn't, so the size is hx - lx by hy -
  // ly. The box from (-1, -2) to (3, 2) is 4 x 4, with its first column and its first two rows
  // outside the image.
  const struct {
    int lx, ly, hx, hy;
  } boxes[] = {{0, 0, 7, 6}, {0, 1, 7, 4}, {2, 0, 3, 6}, {3, 2, 7, 6}, {-1, -2, 3, 2}, {5, 4, 9, 8}};
  Image img(pattern_image(7, 6));
  for (const auto &b : boxes) {
    Image c;
    copyppm(img.get(), c.get());
    crop(c.get(), b.lx, b.ly, b.hx, b.hy);
    ASSERT_EQ(c->width, b.hx - b.lx);
    ASSERT_EQ(c->height, b.hy - b.ly);
    for (int y = 0; y < c->height; y++)
      for (int x = 0; x < c->width; x++) {
        // The expected pixel is found by moving back into the uncropped image. This also catches
        // an in-place crop that overwrites pixels before it has read them.
        const int sx = x + b.lx, sy = y + b.ly;
        const bool inside = sx >= 0 && sy >= 0 && sx < 7 && sy < 6;
        for (int k = 0; k < 3; k++)
          EXPECT_EQ(ppm_pixel(c.get(), x, y)[k], inside ? ppm_pixel(img.get(), sx, sy)[k] : 0)
              << b.lx << "," << b.ly << " at " << x << "," << y;
      }
  }
}

TEST(PpmCrop, CropAndAutocropKeepTheDocumentedBox) {
  Image img(pattern_image(6, 5));
  Image c;
  copyppm(img.get(), c.get());
  crop(c.get(), 1, 2, 4, 5);
  ASSERT_EQ(c->width, 3);
  ASSERT_EQ(c->height, 3);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 3; x++) EXPECT_EQ(px(c.p, x, y), px(img.p, x + 1, y + 2));

  // A uniform image loses its last row and column.
  Image u;
  newppm(u.get(), 7, 4);
  autocrop(u.get(), 1);
  EXPECT_EQ(u->width, 6);
  EXPECT_EQ(u->height, 3);

  // Content at (2..3, 1..2) of a black 8 x 6 image: a margin of 1 around it.
  Image b;
  newppm(b.get(), 8, 6);
  for (int y = 1; y <= 2; y++)
    for (int x = 2; x <= 3; x++) ppm_pixel(b.get(), x, y)[1] = 200;
  // Content in columns 2 to 3 and rows 1 to 2 grows by the margin to columns 1 to 4 and rows 0 to
  // 3. That makes 4 x 4, with the content starting at (1, 1).
  autocrop(b.get(), 1);
  EXPECT_EQ(b->width, 4);
  EXPECT_EQ(b->height, 4);
  EXPECT_EQ(ppm_pixel(b.get(), 1, 0)[1], 0);
  EXPECT_EQ(ppm_pixel(b.get(), 1, 1)[1], 200);

  // Content touching the right edge: the last column is cut off.
  Image r;
  newppm(r.get(), 5, 3);
  for (int y = 0; y < 3; y++) ppm_pixel(r.get(), 4, y)[0] = 9;
  autocrop(r.get(), 0);
  // The only column with content is the last one, which is dropped: what
  // remains is the minimal black image.
  EXPECT_EQ(r->width, 1);
  EXPECT_EQ(ppm_pixel(r.get(), 0, 0)[0], 0);
  // Content one column before the edge keeps its left margin only.
  Image m;
  newppm(m.get(), 6, 4);
  ppm_pixel(m.get(), 4, 1)[2] = 77;
  // The margin around (4, 1) would reach columns 3 to 5, but column 5 is the last one and is
  // dropped, leaving a width of 2. Rows 0 to 2 are all kept, so the height is 3.
  autocrop(m.get(), 1);
  EXPECT_EQ(m->width, 2);
  EXPECT_EQ(m->height, 3);
  EXPECT_EQ(ppm_pixel(m.get(), 1, 1)[2], 77);
}

TEST(PpmPad, ColourAndEdgeMargins) {
  Image red;
  newppm(red.get(), 1, 1);
  ppm_pixel(red.get(), 0, 0)[0] = 255;
  edgepad(red.get(), 2, 2, 2, 2);
  ASSERT_EQ(red->width, 5);
  ASSERT_EQ(red->height, 5);
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 5; x++) EXPECT_EQ(px(red.p, x, y), (std::vector<int>{255, 0, 0}));

  Image img(pattern_image(3, 2));
  Image e;
  copyppm(img.get(), e.get());
  // The margins come in the order left, right, top, bottom: 3 + 1 + 2 = 6 wide and 2 + 2 + 1 = 5
  // high. Using different values on opposite sides shows up a swapped pair.
  edgepad(e.get(), 1, 2, 2, 1);
  ASSERT_EQ(e->width, 6);
  ASSERT_EQ(e->height, 5);
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 6; x++) {
      // A margin pixel takes the nearest image pixel: column 5 gives 5 - 1 = 4, clamped to source
      // column 2.
      const int sx = std::clamp(x - 1, 0, 2), sy = std::clamp(y - 2, 0, 1);
      EXPECT_EQ(px(e.p, x, y), px(img.p, sx, sy)) << x << "," << y;
    }

  const guchar blue[3] = {0, 0, 250};
  Image p;
  copyppm(img.get(), p.get());
  // Same order as edgepad: 2 left, 1 right, 0 top, 3 bottom. The three blue checks lie in the
  // left, right and bottom margins, and (4, 1) maps back to (2, 1) of the source.
  pad(p.get(), 2, 1, 0, 3, blue);
  ASSERT_EQ(p->width, 6);
  ASSERT_EQ(p->height, 5);
  EXPECT_EQ(px(p.p, 1, 1), (std::vector<int>{0, 0, 250}));
  EXPECT_EQ(px(p.p, 5, 0), (std::vector<int>{0, 0, 250}));
  EXPECT_EQ(px(p.p, 2, 4), (std::vector<int>{0, 0, 250}));
  EXPECT_EQ(px(p.p, 4, 1), px(img.p, 2, 1));
}

TEST(PpmTables, GammaAndBrightnessOnFlaggedChannels) {
  Image img;
  newppm(img.get(), 256, 1);
  // Pixel i holds the value i, so reading pixel i after an operation shows what that operation
  // maps the value i to.
  for (int i = 0; i < 256; i++) {
    guchar *k = ppm_pixel(img.get(), i, 0);
    k[0] = k[1] = k[2] = (guchar)i;
  }
  Image neg;
  copyppm(img.get(), neg.get());
  // A gamma of -1 inverts the flagged channels. The flags are for red, green and blue in turn, so
  // green keeps its ramp here.
  ppmgamma(neg.get(), -1, 1, 0, 1);
  EXPECT_EQ(px(neg.p, 0, 0), (std::vector<int>{255, 0, 255}));
  EXPECT_EQ(px(neg.p, 255, 0), (std::vector<int>{0, 255, 0}));
  for (int i = 0; i < 256; i++) {
    // Written as the same expression and not simply as i, so that truncation falls the same way on
    // both sides. The inverted table runs backwards, hence pixel 255 - i below.
    const int expect = (int)(255 * std::pow(i / 255.0, 1.0));
    EXPECT_EQ(ppm_pixel(neg.get(), 255 - i, 0)[0], expect);
  }
  Image g;
  copyppm(img.get(), g.get());
  ppmgamma(g.get(), 2, 0, 1, 0);
  for (int i = 0; i < 256; i++) {
    // Gamma 2 raises to the power 1/2: 64 becomes 255 * sqrt(64 / 255) = 127.7, stored as 127. Red
    // is not flagged and stays as it was.
    EXPECT_EQ(ppm_pixel(g.get(), i, 0)[1], (int)(255 * std::pow(i / 255.0, 1.0 / 2.0f)));
    EXPECT_EQ(ppm_pixel(g.get(), i, 0)[0], i);
  }
  Image zero;
  copyppm(img.get(), zero.get());
  // Gamma 0 has no reciprocal, so flagged channels are set to black instead; unflagged blue keeps
  // its 200.
  ppmgamma(zero.get(), 0, 1, 1, 0);
  EXPECT_EQ(px(zero.p, 200, 0), (std::vector<int>{0, 0, 200}));
  Image b;
  copyppm(img.get(), b.get());
  ppmbrightness(b.get(), 0.3f, 1, 0, 0);
  for (int i = 0; i < 256; i++) EXPECT_EQ(ppm_pixel(b.get(), i, 0)[0], (int)(0.3f * i));
}

TEST(PpmBlur, BoxAverageOverThePixelsInside) {
  Image img(pattern_image(7, 5, 3));
  Image same;
  copyppm(img.get(), same.get());
  blur(same.get(), 0, 0);
  EXPECT_EQ(0, std::memcmp(img->pixels, same->pixels, 7 * 5 * 3));
  // The last pair reaches past both ends of the 5 rows at once, so a box taller than the image is
  // covered too.
  for (auto [xr, yr] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 4}}) {
    Image b;
    copyppm(img.get(), b.get());
    blur(b.get(), xr, yr);
    for (int y = 0; y < 5; y++)
      for (int x = 0; x < 7; x++)
        for (int c = 0; c < 3; c++) {
          // Only pixels inside the image are counted, so the divisor shrinks at the borders: a
          // corner with radii 1 and 1 averages 4 pixels, not 9. The sums read the unblurred image,
          // as reading b would average results already blurred.
          int sum = 0, count = 0;
          for (int v = y - yr; v <= y + yr; v++)
            for (int u = x - xr; u <= x + xr; u++)
              if (u >= 0 && v >= 0 && u < 7 && v < 5) sum += ppm_pixel(img.get(), u, v)[c], count++;
          ASSERT_EQ(ppm_pixel(b.get(), x, y)[c], sum / count) << xr << yr << " " << x << "," << y;
        }
  }
}

TEST(PpmPlot, PointsInsideOnlyAndLines) {
  const guchar white[3] = {255, 255, 255};
  Image img;
  newppm(img.get(), 6, 5);
  // A point spreads over itself and its right and lower neighbours, so even points on the last
  // column (5) or last row (4) draw nothing. The value -0.5 matters because converting it to int
  // gives 0, which looks like a valid column.
  for (auto [x, y] : {std::pair{5.0f, 2.0f}, std::pair{2.0f, 4.0f}, std::pair{-1.0f, 1.0f},
                      std::pair{-0.5f, 1.0f}, std::pair{1.0f, -0.25f}, std::pair{NAN, 1.0f},
                      std::pair{1e30f, 1.0f}})
    putrgb(img.get(), x, y, white);
  for (int i = 0; i < 6 * 5 * 3; i++) ASSERT_EQ(img->pixels[i], 0) << i;
  putrgb(img.get(), 2, 1, white);
  EXPECT_EQ(px(img.p, 2, 1), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(px(img.p, 3, 1), (std::vector<int>{0, 0, 0}));

  // A fractional point, two passes per pixel.
  Image f(pattern_image(4, 4, 9));
  Image before;
  copyppm(f.get(), before.get());
  const guchar col[3] = {10, 200, 90};
  putrgb(f.get(), 1.25f, 2.5f, col);
  // The point is a quarter of the way to column 2 and halfway to row 3, which gives the upper and
  // lower pairs the same weights, 0.375 and 0.125.
  const float w[4] = {(float)(0.75 * 0.5), (float)(0.25 * 0.5), (float)(0.75 * 0.5),
                      (float)(0.25 * 0.5)};
  const int nx[4] = {1, 2, 1, 2}, ny[4] = {2, 2, 3, 3};
  for (int i = 0; i < 4; i++)
    for (int c = 0; c < 3; c++) {
      // The old value is scaled and truncated before the colour is added, and the sum is truncated
      // again. An old value of 1 with weight 0.125 and colour 10 keeps 0 and ends at 1, where a
      // single pass would give 2.
      const int kept = (int)(ppm_pixel(before.get(), nx[i], ny[i])[c] * (1.0 - w[i]));
      EXPECT_EQ(ppm_pixel(f.get(), nx[i], ny[i])[c], (int)(kept + w[i] * (double)col[c]));
    }

  Image line;
  newppm(line.get(), 8, 8);
  // Both ends coincide, so there is no length to divide by; the line must still light exactly one
  // pixel.
  drawline(line.get(), 3, 3, 3, 3, white);
  int lit = 0;
  for (int i = 0; i < 8 * 8; i++) lit += line->pixels[i * 3] != 0;
  EXPECT_EQ(lit, 1);
  drawline(line.get(), 6, 1, 1, 1, white);  // x-major, drawn left to right
  for (int x = 1; x <= 6; x++) EXPECT_EQ(ppm_pixel(line.get(), x, 1)[0], 255) << x;
  drawline(line.get(), 1e30f, 0, 2, 6, white);  // too far out: nothing, and it ends
}

// One file to load and what must come of it. A refused file leaves a 10 x 10 image, so that size
// together with a message marks a failure.
struct LoadCase {
  const char *what;
  const char *name;
  std::string bytes;
  int width, height;
  const char *message;  // part of the printed message, "" for none
};

// Builds a brush file: seven 32-bit words, most significant byte first, then the rest. The words
// take 28 bytes, so a header size of 30 means two bytes of name before the pixels.
std::string gbr(guint32 hsize, guint32 w, guint32 h, const std::string &rest) {
  std::string s;
  for (guint32 v : {hsize, 1u, w, h, 1u, 0x47494d50u, 25u})
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back((char)((v >> shift) & 0xff));
  return s + rest;
}

TEST(PpmLoad, HeadersPixelsAndBrokenFiles) {
  // The .gbr ending selects the brush reader, so PPM data under that name is refused. Sizes that
  // overflow count as invalid: 0x10000 x 0x10000 is 2^32 pixels, which is 0 in 32 bits. Missing
  // pixel data is not an error, and such files load without a message.
  const LoadCase cases[] = {
      {"colour", "a.ppm", "P6\n2 1\n255\n\x01\x02\x03\x04\x05\x06", 2, 1, ""},
      {"gray", "a.pgm", "P5\n2 2\n255\n\x10\x20\x30\x40", 2, 2, ""},
      {"comments between", "c.ppm", "P6\n# made by hand\n1 1\n#\n255\n\x07\x08\x09", 1, 1, ""},
      {"one-line header", "d.ppm", "P6 1 1 255\n\x01\x02\x03", 10, 10, "not PPM/PGM?"},
      {"ascii magic", "e.ppm", "P3\n1 1\n255\n1 2 3\n", 10, 10, "not PPM/PGM?"},
      {"no space", "f.ppm", "P6\n12\n255\n", 10, 10, "not valid PPM/PGM?"},
      {"zero width", "g.ppm", "P6\n0 4\n255\n", 10, 10, "not valid PPM/PGM?"},
      {"negative size", "h.ppm", "P6\n-5 -5\n255\n", 10, 10, "not valid PPM/PGM?"},
      {"overflowing size", "i.ppm", "P6\n99999999999 99999999999\n255\n", 10, 10,
       "not valid PPM/PGM?"},
      {"other maximum", "j.ppm", "P6\n1 1\n65535\n", 10, 10, "not valid PPM/PGM?"},
      {"empty", "k.ppm", "", 10, 10, "not PPM/PGM?"},
      {"short colour data", "l.ppm", std::string("P6\n2 1\n255\n\x05", 12), 2, 1, ""},
      {"short gray data", "m.pgm", std::string("P5\n3 1\n255\n\x05", 12), 3, 1, ""},
      {"brush", "n.gbr", gbr(30, 2, 2, "nm\x01\x02\x03\x04"), 2, 2, ""},
      {"brush holding PPM data", "o.gbr", "P6\n1 1\n255\n\x01\x02\x03", 10, 10,
       "not a valid brush file"},
      {"brush with short header", "p.gbr", gbr(28, 2, 2, "").substr(0, 20), 10, 10,
       "not a valid brush file"},
      {"brush of zero width", "q.gbr", gbr(28, 0, 2, ""), 10, 10, "not a valid brush file"},
      {"brush wider than int", "r.gbr", gbr(28, 0x80000000u, 1, ""), 10, 10,
       "not a valid brush file"},
      {"brush too large", "s.gbr", gbr(28, 0x10000, 0x10000, ""), 10, 10,
       "not a valid brush file"},
      {"brush with short pixels", "t.gbr", gbr(28, 3, 1, "\x09"), 3, 1, ""},
      {"short name", "u", "P5\n1 1\n255\n\x42", 1, 1, ""},
  };
  TempDir dir;
  for (const LoadCase &c : cases) {
    const std::string path = dir.file(c.name);
    write_file(path, c.bytes);
    Image img;
    // No case expects 3 x 3, so a load that left the old image in place would be noticed.
    newppm(img.get(), 3, 3);  // an old buffer to free
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    loadppm(path.c_str(), img.get());
    // Both streams are joined because the check is about the text and not about where it is
    // printed.
    const std::string out = testing::internal::GetCapturedStdout() +
                            testing::internal::GetCapturedStderr();
    EXPECT_EQ(img->width, c.width) << c.what;
    EXPECT_EQ(img->height, c.height) << c.what;
    if (*c.message) {
      EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
      EXPECT_NE(out.find(path), std::string::npos) << c.what;
      for (int i = 0; i < img->width * img->height * 3; i++) ASSERT_EQ(img->pixels[i], 0) << c.what;
    } else {
      EXPECT_EQ(out, "") << c.what;
    }
  }
  Image img;
  loadppm(dir.file("a.ppm").c_str(), img.get());
  EXPECT_EQ(px(img.p, 1, 0), (std::vector<int>{4, 5, 6}));
  loadppm(dir.file("a.pgm").c_str(), img.get());
  EXPECT_EQ(px(img.p, 1, 1), (std::vector<int>{0x40, 0x40, 0x40}));
  loadppm(dir.file("l.ppm").c_str(), img.get());
  // The one byte present becomes the red of the first pixel and everything after it is 0, not
  // leftover memory.
  EXPECT_EQ(px(img.p, 0, 0), (std::vector<int>{5, 0, 0}));
  EXPECT_EQ(px(img.p, 1, 0), (std::vector<int>{0, 0, 0}));
  loadppm(dir.file("m.pgm").c_str(), img.get());
  EXPECT_EQ(px(img.p, 2, 0), (std::vector<int>{0, 0, 0}));
  loadppm(dir.file("n.gbr").c_str(), img.get());
  // The first pixel is 1 only if reading starts after the two name bytes; starting at byte 28
  // would give the letter n instead.
  EXPECT_EQ(px(img.p, 0, 0), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(px(img.p, 1, 1), (std::vector<int>{4, 4, 4}));
  loadppm(dir.file("t.gbr").c_str(), img.get());
  EXPECT_EQ(px(img.p, 0, 0), (std::vector<int>{9, 9, 9}));
  EXPECT_EQ(px(img.p, 1, 0), (std::vector<int>{0, 0, 0}));

  testing::internal::CaptureStderr();
  loadppm(dir.file("missing.ppm").c_str(), img.get());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("loadppm: Unable to open file \"" + dir.file("missing.ppm") + "\"!"),
            std::string::npos);
  // A file that can't be opened gives the same 10-pixel-wide image as a refused one, replacing
  // what img held before.
  EXPECT_EQ(img->width, 10);
}

TEST(PpmSave, RoundTripAndReportedFailure) {
  TempDir dir;
  Image img(pattern_image(5, 3));
  ASSERT_EQ(saveppm(img.get(), dir.file("out.ppm").c_str()), 0);
  EXPECT_EQ(brushmill_test::read_file(dir.file("out.ppm")).substr(0, 11), "P6\n5 3\n255\n");
  Image back;
  loadppm(dir.file("out.ppm").c_str(), back.get());
  ASSERT_EQ(back->width, 5);
  EXPECT_EQ(0, std::memcmp(back->pixels, img->pixels, 5 * 3 * 3));
  EXPECT_EQ(saveppm(img.get(), dir.file("no/such/dir.ppm").c_str()), -1);
  // This Linux device opens normally but fails every write for lack of space. With buffered output
  // the error may appear only on flushing or closing, so a save that checks just the opening would
  // report success.
  EXPECT_EQ(saveppm(img.get(), "/dev/full"), -1);
}

TEST(PpmHeaderLines, CommentsBlanksAndHighBytes) {
  TempDir dir;
  write_file(dir.file("h"), "# note\n   \nP6 \t\r\nab\xc3\xa9\n");
  FILE *f = std::fopen(dir.file("h").c_str(), "rb");
  char line[200];
  // The comment line is skipped, but the line of spaces is returned as an empty string with
  // success, so callers have to expect empty lines.
  ASSERT_EQ(readline(f, line, sizeof line), 0);
  EXPECT_STREQ(line, "");
  ASSERT_EQ(readline(f, line, sizeof line), 0);
  // Blanks, the tab and the carriage return at the end are removed, so files with CRLF line ends
  // read the same.
  EXPECT_STREQ(line, "P6");
  ASSERT_EQ(readline(f, line, sizeof line), 0);
  // The two bytes above 0x7f at the end of the line are trimmed just like blanks.
  EXPECT_STREQ(line, "ab");
  EXPECT_EQ(readline(f, line, sizeof line), -1);
  std::fclose(f);
  const guchar bytes[4] = {0x12, 0x34, 0x56, 0x78};
  guint32 word;
  // The bytes are copied as they would stand in a file, most significant first. On a little-endian
  // machine the word reads 0x78563412 until msb2lsb reverses it.
  std::memcpy(&word, bytes, 4);
  msb2lsb(&word);
  EXPECT_EQ(word, 0x12345678u);
}

}  // namespace

#include "colormap2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// One RGB-model channel in its plainest form.
int expected_wave(int v, double f, double a) {
  return (int)std::trunc((std::sin((a / 180.0 + (v / 127.5 - 1.0) * f) * M_PI) + 1.0) * 127.5 + 0.5);
}

Xenotone2Values rgb_values(double f, double a) {
  Xenotone2Values v;
  v.redfrequency = v.greenfrequency = v.bluefrequency = f;
  v.redangle = v.greenangle = v.blueangle = a;
  return v;
}

std::vector<int> map_pixel(int r, int g, int b, const Xenotone2Values &vals) {
  gint16 R = (gint16)r, G = (gint16)g, B = (gint16)b;
  transform(&R, &G, &B, vals);
  return {R, G, B};
}

TEST(Xenotone2Rgb, WorkedValues) {
  struct Case {
    double f, a;
    int v, out;
  } cases[] = {
      {1, 0, 0, 127},  // sin(-pi) is a hair below zero
      {1, 0, 64, 0},    {1, 0, 128, 129}, {1, 0, 191, 255}, {1, 0, 255, 128},
      {1, 180, 64, 255},                  // the phase shift inverts the curve
      {0, 0, 0, 128},   {0, 0, 255, 128}, {0, 90, 17, 255}, {0, 270, 200, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(map_pixel(c.v, c.v, c.v, rgb_values(c.f, c.a)),
              (std::vector<int>{c.out, c.out, c.out}))
        << "f " << c.f << " a " << c.a << " v " << c.v;
}

TEST(Xenotone2Rgb, EveryValueFollowsTheWaveAndModesSelectChannels) {
  struct Setting {
    double f, a;
  } settings[] = {{1, 0}, {0, 30}, {2.5, 45}, {5, 360}, {0.3, 359}, {-1, -90}};
  for (const Setting &st : settings)
    for (int mask = 0; mask < 8; mask++) {
      Xenotone2Values vals = rgb_values(st.f, st.a);
      vals.greenfrequency = st.f / 2;
      vals.blueangle = st.a + 10;
      vals.redmode = mask & 1;
      vals.greenmode = (mask & 2) ? 5 : 0;  // any non-zero mode applies
      vals.bluemode = (mask & 4) ? -1 : 0;
      for (int v = 0; v < 256; v++) {
        int g = 255 - v, b = (v * 11) & 255;
        std::vector<int> want = {
            vals.redmode ? expected_wave(v, st.f, st.a) : v,
            vals.greenmode ? expected_wave(g, st.f / 2, st.a) : g,
            vals.bluemode ? expected_wave(b, st.f, st.a + 10) : b,
        };
        ASSERT_EQ(map_pixel(v, g, b, vals), want) << "f " << st.f << " mask " << mask << " v " << v;
      }
    }
}

TEST(Xenotone2Rgb, NonFiniteParametersGiveZero) {
  Xenotone2Values vals = rgb_values(1, 0);
  vals.redfrequency = NAN;
  vals.greenangle = INFINITY;
  vals.bluefrequency = -INFINITY;
  EXPECT_EQ(map_pixel(100, 100, 100, vals), (std::vector<int>{0, 0, 0}));
}

struct Hsl {
  double h, s, l;
};

Hsl to_hsl(double r, double g, double b) {
  Hsl x{-7, -7, -7};  // untouched fields stay -7
  rgb_to_hsl(r, g, b, &x.h, &x.s, &x.l);
  return x;
}

TEST(Xenotone2Hsl, RgbToHslHexcone) {
  struct Case {
    double r, g, b;
    Hsl want;
  } cases[] = {
      {1, 0, 0, {1.0, 1, 0.5}},  // red with equal green and blue: hue 1, not 0
      {0.8, 0.2, 0.2, {1.0, 0.6 / 1.0, 0.5}},
      {1, 0.5, 0, {1.0 / 12, 1, 0.5}},
      {0, 1, 0, {2.0 / 6, 1, 0.5}},
      {0, 1, 0.5, {3.0 / 6 - 1.0 / 12, 1, 0.5}},
      {0, 0, 1, {4.0 / 6, 1, 0.5}},
      {1, 0, 1, {5.0 / 6, 1, 0.5}},
      {0.6, 0.2, 0.4, {(5.0 + 0.5) / 6, 0.4 / 0.8, 0.4}},
      {0.9, 0.7, 0.8, {(5.0 + 0.5) / 6, 0.2 / 0.4, 0.8}},  // l > 0.5: delta / (2 - max - min)
      {0.5, 0.5, 0.5, {-7, 0, 0.5}},                       // achromatic: hue not set
      {0, 0, 0, {-7, -7, 0}},                              // black: neither hue nor saturation
  };
  for (const Case &c : cases) {
    Hsl got = to_hsl(c.r, c.g, c.b);
    EXPECT_NEAR(got.h, c.want.h, 1e-12) << c.r << " " << c.g << " " << c.b;
    EXPECT_NEAR(got.s, c.want.s, 1e-12) << c.r << " " << c.g << " " << c.b;
    EXPECT_NEAR(got.l, c.want.l, 1e-12) << c.r << " " << c.g << " " << c.b;
  }
}

TEST(Xenotone2Hsl, HslToRgbSextants) {
  // s = 0.5, l = 0.4: v = 0.6, m = 0.2; at a quarter into the sextant
  // vsf = 0.4 * 0.25 = 0.1, so mid1 = 0.3 and mid2 = 0.5.
  const double v = 0.6, m = 0.2, mid1 = 0.3, mid2 = 0.5;
  const double want[6][3] = {{v, mid1, m}, {mid2, v, m}, {m, v, mid1},
                             {m, mid2, v}, {mid1, m, v}, {v, m, mid2}};
  for (int k = 0; k < 6; k++) {
    double r = -1, g = -1, b = -1;
    hsl_to_rgb((k + 0.25) / 6.0, 0.5, 0.4, &r, &g, &b);
    EXPECT_NEAR(r, want[k][0], 1e-12) << "sextant " << k;
    EXPECT_NEAR(g, want[k][1], 1e-12) << "sextant " << k;
    EXPECT_NEAR(b, want[k][2], 1e-12) << "sextant " << k;
  }
  // l > 0.5 uses v = l + s - l s.
  double r = -1, g = -1, b = -1;
  hsl_to_rgb(0, 0.5, 0.8, &r, &g, &b);
  EXPECT_NEAR(r, 0.9, 1e-12);
  EXPECT_NEAR(b, 0.7, 1e-12);
  // No lightness: black whatever the hue.
  hsl_to_rgb(1.0, 0.5, 0.0, &r, &g, &b);
  EXPECT_EQ(r + g + b, 0.0);
  // Hue 1 (sextant 6), beyond, below -1/6 and NaN write nothing.
  for (double h : {1.0, 7.0 / 6.0, 3.0, -0.5, (double)NAN}) {
    r = g = b = -1;
    hsl_to_rgb(h, 0.5, 0.4, &r, &g, &b);
    EXPECT_EQ(r, -1) << h;
    EXPECT_EQ(g, -1) << h;
    EXPECT_EQ(b, -1) << h;
  }
}

Xenotone2Values hsl_values(int hmode, int smode, int lmode) {
  Xenotone2Values vals;
  vals.colormodel = XENOTONE2_HSL_MODEL;
  vals.redmode = hmode;
  vals.greenmode = smode;
  vals.bluemode = lmode;
  return vals;
}

TEST(Xenotone2Hsl, LightnessOnly) {
  Xenotone2Values vals = hsl_values(0, 0, 1);
  // Mid-grey: l = 128/255 -> (sin(pi/255) + 1) / 2 ~ 0.506.
  EXPECT_EQ(map_pixel(128, 128, 128, vals), (std::vector<int>{129, 129, 129}));
  // Saturated colours keep hue and saturation (up to byte rounding).
  for (auto px : {std::vector<int>{200, 60, 50}, {30, 160, 90}, {20, 40, 220}, {250, 200, 10}}) {
    std::vector<int> out = map_pixel(px[0], px[1], px[2], vals);
    Hsl a = to_hsl(px[0] / 255.0, px[1] / 255.0, px[2] / 255.0);
    Hsl b = to_hsl(out[0] / 255.0, out[1] / 255.0, out[2] / 255.0);
    EXPECT_NEAR(a.h, b.h, 0.01) << px[0] << "," << px[1] << "," << px[2];
    EXPECT_NEAR(a.s, b.s, 0.02) << px[0] << "," << px[1] << "," << px[2];
    double want_l = (std::sin((2 * a.l - 1) * M_PI) + 1) * 0.5;
    EXPECT_NEAR(b.l, want_l, 0.005) << px[0] << "," << px[1] << "," << px[2];
  }
}

TEST(Xenotone2Hsl, HueOfOneKeepsTheInputColour) {
  // Red with equal green and blue has hue 1: with the hue left alone the
  // sextant is 6 and the pixel keeps its colour, whatever else is applied.
  for (auto px : {std::vector<int>{255, 0, 0}, {200, 30, 30}, {90, 89, 89}})
    for (int smode = 0; smode <= 1; smode++)
      for (int lmode = 0; lmode <= 1; lmode++) {
        Xenotone2Values vals = hsl_values(0, smode, lmode);
        vals.greenfrequency = 2.7;
        vals.blueangle = 33;
        EXPECT_EQ(map_pixel(px[0], px[1], px[2], vals), px) << smode << lmode;
      }
}

TEST(Xenotone2Hsl, GreysAreUnchangedByTheHueAlone) {
  // No saturation: the hue does not matter and every grey comes back.
  Xenotone2Values vals = hsl_values(1, 0, 0);
  vals.redfrequency = 3.3;
  for (int v = 0; v < 256; v++) ASSERT_EQ(map_pixel(v, v, v, vals), (std::vector<int>{v, v, v}));
}

TEST(Xenotone2Hsl, OtherColourModelsLeavePixels) {
  for (int model : {2, -1, 100}) {
    Xenotone2Values vals = rgb_values(2, 45);
    vals.colormodel = model;
    for (int v = 0; v < 256; v += 5)
      EXPECT_EQ(map_pixel(v, 255 - v, v / 2, vals), (std::vector<int>{v, 255 - v, v / 2}));
  }
}

// The mapper, on its vector and its portable loops, against transform on a
// sweep through the colour cube, RGB and RGBA, with a row length that leaves
// a tail for every loop. Among the settings, a hue wave (frequency 1.5, phase
// 30) that puts common hues such as 1/9 exactly on a sextant's edge, where
// the fast path must hand pixels to the plain one.
TEST(Xenotone2Mapper, MatchesTransformInEveryModel) {
  std::vector<Xenotone2Values> settings;
  for (int model = 0; model <= 2; model++)
    for (int mask : {7, 1, 2, 4, 6}) {
      Xenotone2Values v = rgb_values(1.7, 40);
      v.greenfrequency = 0.4;
      v.blueangle = 300;
      v.colormodel = model;
      v.redmode = mask & 1, v.greenmode = (mask >> 1) & 1, v.bluemode = (mask >> 2) & 1;
      settings.push_back(v);
    }
  settings.push_back(hsl_values(1, 1, 1));
  Xenotone2Values edge = hsl_values(1, 1, 1);
  edge.redfrequency = 1.5, edge.redangle = 30;
  settings.push_back(edge);
  Xenotone2Values bad = hsl_values(1, 1, 1);
  bad.greenfrequency = NAN;
  settings.push_back(bad);

  const size_t n = 200003;
  for (unsigned bpp : {3u, 4u}) {
    std::vector<guchar> src(n * bpp);
    for (size_t i = 0; i < n; i++) {
      guint32 c = (guint32)((i % (n / 2)) * 83 + (i % (n / 2)) / 4096) & 0xffffff;  // twice each
      if (i % 997 == 0) c = 0xa2a09c;  // (162, 160, 156): hue 1/9
      src[i * bpp] = (guchar)(c >> 16), src[i * bpp + 1] = (guchar)(c >> 8),
                src[i * bpp + 2] = (guchar)c;
      if (bpp == 4) src[i * bpp + 3] = (guchar)(i * 13);
    }
    for (const Xenotone2Values &vals : settings)
      for (bool vector_path : {true, false}) {
        Xenotone2Mapper mapper(vals, vector_path);
        std::vector<guchar> dst(n * bpp);
        mapper.render_row(src.data(), dst.data(), n, bpp);
        std::vector<guchar> inplace = src;
        mapper.render_row(inplace.data(), inplace.data(), n, bpp);
        ASSERT_EQ(inplace, dst) << "in place";
        for (size_t i = 0; i < n; i++) {
          gint16 r = src[i * bpp], g = src[i * bpp + 1], b = src[i * bpp + 2];
          transform(&r, &g, &b, vals);
          ASSERT_EQ(dst[i * bpp], r) << "model " << vals.colormodel << " pixel " << i;
          ASSERT_EQ(dst[i * bpp + 1], g) << "model " << vals.colormodel << " pixel " << i;
          ASSERT_EQ(dst[i * bpp + 2], b) << "model " << vals.colormodel << " pixel " << i;
          if (bpp == 4) {
            ASSERT_EQ(dst[i * bpp + 3], src[i * bpp + 3]);
          }
        }
      }
  }
}

// The HSL fast path (the table by max and min, the hue's rational through the
// bounded sine, the interval check, the plain path where it fails), on its
// vector and portable loops, against transform over a fifth of the colour
// cube, with and without the hue's wave, up to the fastest hue wave it takes
// and beyond.
TEST(Xenotone2Mapper, HslMatchesTransformAcrossTheCube) {
  struct Setting {
    double hf, ha, sf, sa, lf, la;
    int hmode;
  } settings[] = {{1, 0, 1, 0, 1, 0, 1},        {5, 360, 0.1, 15, 2.2, 180, 1},
                  {0.5, 37, 3, 270, 0, 90, 1},   {1, 0, 1, 0, 1, 0, 0},
                  {20, -3600, 1, 0, 4, 10, 1},   {21, 0, 1, 0, 1, 0, 1},
                  {-7.3, 1000, 5, 360, 5, 0, 1}, {1.5, 30, 1, 0, 1, 0, 1}};
  const size_t n = (1u << 24) / 5;
  std::vector<guchar> src(n * 3), dst(n * 3);
  for (size_t i = 0; i < n; i++) {
    guint32 c = (guint32)(i * 5);
    src[i * 3] = (guchar)(c >> 16), src[i * 3 + 1] = (guchar)(c >> 8), src[i * 3 + 2] = (guchar)c;
  }
  for (const Setting &st : settings) {
    Xenotone2Values vals = hsl_values(st.hmode, 1, 1);
    vals.redfrequency = st.hf, vals.redangle = st.ha;
    vals.greenfrequency = st.sf, vals.greenangle = st.sa;
    vals.bluefrequency = st.lf, vals.blueangle = st.la;
    std::vector<guchar> plain(n * 3);
    for (size_t i = 0; i < n; i++) {
      gint16 r = src[i * 3], g = src[i * 3 + 1], b = src[i * 3 + 2];
      transform(&r, &g, &b, vals);
      plain[i * 3] = (guchar)r, plain[i * 3 + 1] = (guchar)g, plain[i * 3 + 2] = (guchar)b;
    }
    for (bool vector_path : {true, false}) {
      Xenotone2Mapper(vals, vector_path).render_row(src.data(), dst.data(), n, 3);
      size_t mismatches = 0;
      for (size_t i = 0; i < n * 3; i++) mismatches += dst[i] != plain[i];
      EXPECT_EQ(mismatches, 0u) << "hue frequency " << st.hf << " angle " << st.ha
                                << (vector_path ? " (vector)" : " (portable)");
    }
  }
}

}  // namespace

// The flare computation against the formulas restated in reference.h.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calc.h"
#include "reference.h"

namespace {

namespace ref = glarex_reference;

struct Placement {
  double xc = 40, yc = 30, radius = 24, rotation = 0, hue = 0, vangle = 60, vlength = 400;
};

void setup(Glarex *g, int type, const Placement &p) {
  calc_init_params(g, type, p.xc, p.yc, p.radius, p.rotation, p.hue, p.vangle, p.vlength);
  int steps = 0;
  while (calc_init_progress()) steps++;
  EXPECT_EQ(steps, 9);
}

std::string show(const guchar *a) {
  return std::to_string(a[0]) + "," + std::to_string(a[1]) + "," + std::to_string(a[2]) + "," +
         std::to_string(a[3]);
}
std::string show(const ref::Pix &p) {
  return std::to_string(p.c[0]) + "," + std::to_string(p.c[1]) + "," + std::to_string(p.c[2]) +
         "," + std::to_string(p.c[3]);
}

// The whole flare and each component over a grid of points (integer and
// fractional) on several sources, against the reference.
void expect_matches_reference(Glarex *g, const Placement &p, const char *what) {
  const ref::Flare f = ref::setup(g, 7, p.xc, p.yc, p.radius, p.rotation, p.hue, p.vangle,
                                  p.vlength);
  setup(g, CALC_GLOW | CALC_RAYS | CALC_SFLARE, p);
  const guchar sources[][4] = {{0, 0, 0, 255}, {0, 0, 0, 0}, {200, 90, 30, 128}, {255, 255, 255, 255}};
  int checked = 0;
  for (const auto &src : sources)
    for (double y = -4; y <= 64; y += 1.25)
      for (double x = -4; x <= 84; x += 1.5) {
        guchar out[4];
        calc_glarex_pix(out, x, y, src);
        const ref::Pix want = ref::flare(f, x, y, {{src[0], src[1], src[2], src[3]}});
        ASSERT_EQ(show(out), show(want)) << what << " at " << x << "," << y;
        checked++;
      }
  // Columns of points, so that every query is on another row than the one
  // before (as the sub-rows of a supersampled pixel are).
  for (double x = -4; x <= 84; x += 3.5)
    for (double y = -4; y <= 64; y += 0.125) {
      guchar out[4];
      calc_glarex_pix(out, x, y, sources[2]);
      ASSERT_EQ(show(out), show(ref::flare(f, x, y, {{200, 90, 30, 128}}))) << what << " at " << x
                                                                            << "," << y;
      checked++;
    }
  // Rows of points (x1 + j + offset, y), each over its own source pixel,
  // the result written over the sources.
  for (double offset : {-0.5, 0.0, 0.375})
    for (double y = -4.5; y <= 64; y += 1.5) {
      const int x1 = -4, n = 89;
      std::vector<guchar> row((size_t)n * 4);
      for (int j = 0; j < n; j++) memcpy(&row[(size_t)j * 4], sources[j % 4], 4);
      calc_glarex_row(row.data(), x1, n, offset, y, row.data());
      for (int j = 0; j < n; j++) {
        const guchar *src = sources[j % 4];
        const double x = (double)(x1 + j) + offset;
        const ref::Pix want = ref::flare(f, x, y, {{src[0], src[1], src[2], src[3]}});
        ASSERT_EQ(show(&row[(size_t)j * 4]), show(want)) << what << " row at " << x << "," << y;
        checked++;
      }
    }
  for (double y = -4; y <= 64; y += 0.75)
    for (double x = -4; x <= 84; x += 0.5) {
      guchar glow[4], rays[4], sf[4];
      const guchar black[4] = {0, 0, 0, 255};
      calc_glow_pix(glow, x, y);
      calc_rays_pix(rays, x, y);
      calc_sflare_pix(sf, x, y, black);
      ASSERT_EQ(show(glow), show(ref::glow(f, x, y))) << what;
      ASSERT_EQ(show(rays), show(ref::rays(f, x, y))) << what;
      ASSERT_EQ(show(sf), show(ref::sflares(f, x, y, {{0, 0, 0, 255}}))) << what;
    }
  calc_deinit();
  EXPECT_GT(checked, 0);
}

TEST(Calc, DefaultFlareMatchesTheFormulas) {
  Glarex *g = glarex_new_with_default("Default");
  expect_matches_reference(g, Placement(), "default");
  Placement turned;
  turned.rotation = 33;
  turned.hue = 100;
  turned.vangle = 200;
  turned.vlength = 150;
  expect_matches_reference(g, turned, "rotated");
  glarex_free(g);
}

TEST(Calc, EveryPaintModeAndShapeMatchesTheFormulas) {
  Glarex *g = glarex_new_with_default("modes");
  // Colours that differ per channel, so each mode's arithmetic shows.
  strcpy(g->glow_radial, "%yellow_grad");
  strcpy(g->glow_angular, "%random");
  strcpy(g->rays_angular, "%\x30\x60\x90");
  strcpy(g->sflare_radial, "%blue_grad");
  strcpy(g->sflare_sizefac, "%white");
  g->glow_hue = 40;
  g->rays_hue = -70;
  g->sflare_hue = 300;
  g->glow_rotation = 10;
  g->rays_rotation = -25;
  g->sflare_rotation = 5;
  g->glow_size = 80;
  g->rays_size = 120;
  g->sflare_size = 20;
  g->rays_nspikes = 7;
  g->rays_thickness = 60;
  g->glow_opacity = 45;
  g->rays_opacity = 70;
  g->sflare_opacity = 90;
  g->sflare_seed = 77;
  for (int mode = 0; mode < GLAREX_NUM_MODES; mode++)
    for (int shape = 0; shape < GLAREX_NUM_SHAPES; shape++) {
      g->glow_mode = mode;
      g->rays_mode = (mode + 1) % GLAREX_NUM_MODES;
      g->sflare_mode = (mode + 2) % GLAREX_NUM_MODES;
      g->sflare_shape = shape;
      g->sflare_nverts = 5;
      Placement p;
      p.vlength = 120;
      expect_matches_reference(g, p, ("mode " + std::to_string(mode) + " shape " +
                                      std::to_string(shape)).c_str());
    }
  glarex_free(g);
}

TEST(Calc, DocumentedPoints) {
  Glarex *g = glarex_new_with_default("Default");
  Placement p;
  p.xc = p.yc = 128;
  p.radius = 100;
  setup(g, CALC_GLOW | CALC_RAYS | CALC_SFLARE, p);
  // The centre over opaque black: first sample of "%red_grad" times "%white".
  guchar out[4];
  calc_glow_pix(out, 128, 128);
  EXPECT_EQ(show(out), "255,255,255,255");
  // A point outside every bounding box: the source unchanged.
  const guchar src[4] = {1, 2, 3, 4};
  calc_glarex_pix(out, -500, 900, src);
  EXPECT_EQ(show(out), "1,2,3,4");
  calc_deinit();

  // Opacity bytes are truncated: 45 % gives 114.
  g->glow_opacity = 45;
  setup(g, CALC_GLOW, p);
  EXPECT_EQ(calc.glow_opacity, 114);
  calc_deinit();
  glarex_free(g);
}

TEST(Calc, PaintModes) {
  guchar out[4];
  const guchar s1[4] = {100, 100, 100, 255}, s2[4] = {200, 100, 0, 255};
  // Opacity 255 over an opaque pixel with an opaque colour: k = 1, the blend itself.
  const struct {
    int mode;
    const char *want;
  } cases[] = {{GLAREX_MODE_NORMAL, "200,100,0,255"},
               {GLAREX_MODE_ADDITION, "255,200,100,255"},
               {GLAREX_MODE_SCREEN, "222,161,100,255"},
               {GLAREX_MODE_OVERLAY, "134,86,39,255"},
               {17, "200,100,0,255"}};
  for (const auto &c : cases) {
    calc_paint_func(out, s1, s2, 255, c.mode);
    EXPECT_EQ(show(out), c.want) << c.mode;
  }
  // Opacity 0, or a transparent colour: the pixel unchanged in every mode.
  const guchar clear[4] = {200, 100, 0, 0};
  for (int mode = 0; mode < GLAREX_NUM_MODES; mode++) {
    calc_paint_func(out, s1, s2, 0, mode);
    EXPECT_EQ(show(out), "100,100,100,255");
    calc_paint_func(out, s1, clear, 255, mode);
    EXPECT_EQ(show(out), "100,100,100,255");
  }
  // NORMAL over a fully transparent pixel: the colour, alpha a2 * 255.
  const guchar none[4] = {9, 9, 9, 0}, half[4] = {40, 80, 120, 128};
  calc_paint_func(out, none, half, 255, GLAREX_MODE_NORMAL);
  EXPECT_EQ(show(out), "40,80,120," + std::to_string((int)(255 * 128 / 65025.0 * 255)));
  // NORMAL with opacity 255 over opaque: s1 (1 - k) + s2 k with k = s2.A / 255.
  calc_paint_func(out, s1, half, 255, GLAREX_MODE_NORMAL);
  const double k = 128 / 255.0;
  EXPECT_EQ(out[0], (guchar)(100 * (1 - k) + 40 * k));
  EXPECT_EQ(out[2], (guchar)(100 * (1 - k) + 120 * k));
  EXPECT_EQ(out[3], 255);
}

TEST(Calc, SolidWedgesAndTheSingleSpike) {
  Glarex *g = glarex_new_with_default("wedge");
  strcpy(g->rays_angular, "%white");
  strcpy(g->rays_angular_size, "%white");
  strcpy(g->rays_radial, "%white");
  g->rays_nspikes = 1;
  g->rays_thickness = 100;  // exponent 0: solid
  Placement p;
  setup(g, CALC_RAYS, p);
  guchar out[4];
  // Exponent 0: full strength at every angle, so alpha equals the white
  // radial sample (254 or 255 after interpolation) all around the disc.
  for (double a = 0.01; a < 6.28; a += 0.5) {
    calc_rays_pix(out, p.xc + 10 * std::cos(a), p.yc - 10 * std::sin(a));
    EXPECT_GE(out[0], 254) << a;
    EXPECT_EQ(out[3], out[0]) << a;
  }
  calc_deinit();
  g->rays_thickness = 20;
  setup(g, CALC_RAYS, p);
  // One spike is centred at half a turn: angle pi has full strength.
  calc_rays_pix(out, p.xc - 10, p.yc);
  EXPECT_GE(out[0], 254);
  EXPECT_EQ(out[3], out[0]);
  calc_rays_pix(out, p.xc + 10, p.yc + 0.001);  // next to angle 0: the spike's edge
  EXPECT_EQ(out[3], 0);
  calc_deinit();
  glarex_free(g);
}

TEST(Calc, SecondFlarePlacement) {
  Glarex *g = glarex_new_with_default("sf");
  g->sflare_seed = 5;
  Placement p;
  setup(g, CALC_SFLARE, p);
  std::vector<CalcSFlare> first(calc.sflare_list, calc.sflare_list + calc.sflare_count);
  calc_deinit();
  srand(1234);  // the placement seeds the generator itself
  setup(g, CALC_SFLARE, p);
  ASSERT_EQ(calc.sflare_count, CALC_NUM_SFLARES);
  for (int i = 0; i < CALC_NUM_SFLARES; i++) {
    EXPECT_EQ(first[i].xcenter, calc.sflare_list[i].xcenter);
    EXPECT_EQ(first[i].radius, calc.sflare_list[i].radius);
  }
  calc_deinit();

  // Without the component bit nothing is placed.
  setup(g, CALC_GLOW, p);
  EXPECT_EQ(calc.sflare_count, 0);
  calc_deinit();

  // An all-zero probability: index 359 for every draw above 0, p = 179 / 360.
  strcpy(g->sflare_probability, "black");  // no host here: transparent black
  setup(g, CALC_SFLARE, p);
  const double vangle = 60 * ref::pi / 180, vlength = 400 * p.radius / 100;
  for (int i = 0; i < calc.sflare_count; i++) {
    EXPECT_DOUBLE_EQ(calc.sflare_list[i].xcenter,
                     p.xc + (179 / 360.0) * std::cos(vangle) * vlength);
  }
  calc_deinit();
  glarex_free(g);
}

TEST(Calc, OutOfRangeDefinitionsStayWithinTheBytes) {
  // Under the sanitizer build any out-of-range conversion aborts; here every
  // result must also be a defined pixel.
  Glarex *g = glarex_new_with_default("wild");
  const struct {
    double thickness, opacity, hue;
    int nspikes, nverts;
  } cases[] = {{150, 1e300, 1e300, 40, 6},  {0, -5, NAN, 0, 0},
               {-20, 250, -1e20, -3, -2}, {1e6, NAN, INFINITY, 1, 1}};
  for (const auto &c : cases) {
    g->rays_thickness = c.thickness;
    g->glow_opacity = g->rays_opacity = g->sflare_opacity = c.opacity;
    g->glow_hue = c.hue;
    g->rays_nspikes = c.nspikes;
    g->sflare_nverts = c.nverts;
    g->sflare_shape = GLAREX_SHAPE_POLYGON;
    Placement p;
    p.hue = 10;
    setup(g, CALC_GLOW | CALC_RAYS | CALC_SFLARE, p);
    EXPECT_GE(calc.glow_opacity, 0);
    EXPECT_LE(calc.glow_opacity, 255);
    for (double y = 0; y < 60; y += 3)
      for (double x = 0; x < 80; x += 3) {
        const guchar src[4] = {10, 20, 30, 255};
        guchar out[4];
        calc_glarex_pix(out, x, y, src);
        calc_rays_pix(out, x, y);
      }
    calc_deinit();
  }
  // A thickness above 100: the spike edges are clamped, not infinite.
  g->rays_thickness = 150;
  g->rays_nspikes = 4;
  g->rays_opacity = 100;
  strcpy(g->rays_angular, "%white");
  strcpy(g->rays_angular_size, "%white");
  strcpy(g->rays_radial, "%white");
  Placement p;
  setup(g, CALC_RAYS, p);
  guchar out[4];
  calc_rays_pix(out, p.xc + 5, p.yc);  // angle 0: a spike edge, w infinite
  EXPECT_EQ(out[3], 0);
  calc_deinit();
  glarex_free(g);
}

TEST(Calc, DeinitWithoutSetUpOnlyWarns) {
  testing::internal::CaptureStderr();
  calc_deinit();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("calc_deinit: not initialized"),
            std::string::npos);
}

}  // namespace

// Interpolation between control points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cmap.h"
#include "libifs.h"

namespace {

control_point point_at(double time) {
  control_point cp;
  std::memset(&cp, 0, sizeof cp);
  cp.time = time;
  get_cmap(5, cp.cmap, 256);
  cp.cmap_index = 5;
  cp.width = 100, cp.height = 80, cp.spatial_oversample = 2, cp.nbatches = 1;
  cp.white_level = 200, cp.brightness = 1, cp.gamma = 2, cp.contrast = 1;
  cp.pixels_per_unit = 50, cp.sample_density = 5, cp.spatial_filter_radius = 0.75;
  for (int k = 0; k < 2; k++) cp.pulse[k][1] = cp.wiggle[k][1] = 60;
  for (xform &x : cp.xform) x.coefs[0][0] = x.coefs[1][1] = 1, x.var[0] = 1;
  return cp;
}

TEST(Interpolate, OneControlPointIsCopied) {
  control_point a = point_at(3), out;
  a.pulse[0][0] = 0.5;  // not applied to a copy
  for (double t : {-10.0, 3.0, 1e9}) {
    std::memset(&out, 0xff, sizeof out);
    interpolate(&a, 1, t, &out);
    EXPECT_EQ(std::memcmp(&a, &out, sizeof a), 0) << t;
  }
}

TEST(Interpolate, BlendsAtAQuarter) {
  control_point cps[2] = {point_at(0), point_at(1)};
  cps[0].brightness = 1, cps[1].brightness = 3;
  cps[0].width = 100, cps[1].width = 203;
  cps[0].xform[0].density = 0.5, cps[1].xform[0].density = 0;
  cps[0].xform[1].density = 0, cps[1].xform[1].density = 0;
  cps[0].xform[0].color = 1, cps[1].xform[0].color = 0;
  cps[1].xform[0].var[0] = 0, cps[1].xform[0].var[1] = 1;
  control_point out = cps[0];
  interpolate(cps, 2, 0.25, &out);
  EXPECT_EQ(out.time, 0.25);
  EXPECT_EQ(out.brightness, 1.5);
  EXPECT_EQ(out.width, 125);  // 0.75 * 100 + 0.25 * 203 = 125.75, truncated
  EXPECT_EQ(out.cmap_index, -1);
  EXPECT_EQ(out.xform[0].density, 1.0);
  EXPECT_EQ(out.xform[1].density, 0.0);
  EXPECT_EQ(out.xform[0].color, 0.75);
  EXPECT_EQ(out.xform[0].var[0], 0.75);
  EXPECT_EQ(out.xform[0].var[1], 0.25);
  // Identical colormaps in HSV stay as they were.
  for (int k = 0; k < 256; k++)
    for (int c = 0; c < 3; c++) ASSERT_NEAR(out.cmap[k][c], cps[0].cmap[k][c], 1e-12);
  // Below the first time the weights extrapolate: c1 < 0.
  interpolate(cps, 2, -1, &out);
  EXPECT_EQ(out.brightness, 1 * 2.0 + 3 * -1.0);
}

TEST(Interpolate, RotationsStayRotations) {
  control_point cps[2] = {point_at(0), point_at(1)};
  const double s = 0.8, r = M_PI / 2;
  // A rotation by 0 and one by 90 degrees, both of scale 0.8.
  cps[0].xform[0].coefs[0][0] = s, cps[0].xform[0].coefs[0][1] = 0;
  cps[0].xform[0].coefs[1][0] = 0, cps[0].xform[0].coefs[1][1] = s;
  cps[1].xform[0].coefs[0][0] = s * cos(r), cps[1].xform[0].coefs[0][1] = s * sin(r);
  cps[1].xform[0].coefs[1][0] = -s * sin(r), cps[1].xform[0].coefs[1][1] = s * cos(r);
  // Rows of length 1 and 4 blend to length 2.
  cps[0].xform[1].coefs[0][0] = 1, cps[0].xform[1].coefs[0][1] = 0;
  cps[1].xform[1].coefs[0][0] = 0, cps[1].xform[1].coefs[0][1] = 4;
  control_point out = cps[0];
  interpolate(cps, 2, 0.5, &out);
  const double (*c)[2] = out.xform[0].coefs;
  EXPECT_NEAR(c[0][0], s * cos(M_PI / 4), 1e-12);
  EXPECT_NEAR(c[0][1], s * sin(M_PI / 4), 1e-12);
  EXPECT_NEAR(c[1][0], -s * sin(M_PI / 4), 1e-12);
  EXPECT_NEAR(c[1][1], s * cos(M_PI / 4), 1e-12);
  EXPECT_NEAR(std::hypot(out.xform[1].coefs[0][0], out.xform[1].coefs[0][1]), 2.0, 1e-12);
}

TEST(Interpolate, WhiteBandAndPulseAndWiggle) {
  control_point cps[2] = {point_at(0), point_at(1)};
  cps[0].cmap_inter = 1;
  get_cmap(40, cps[1].cmap, 256);
  control_point out = cps[0];
  interpolate(cps, 2, 0.5, &out);
  for (int c = 0; c < 3; c++) EXPECT_NEAR(out.cmap[64][c], 1.0, 1e-9);
  // Far from the band the second colormap... is blended with the first.
  EXPECT_EQ(out.cmap_inter, 1);

  // Amplitudes 0 change nothing; a pulse scales every coefficient.
  cps[0].cmap_inter = 0;
  control_point plain = cps[0];
  interpolate(cps, 2, 0.5, &plain);
  cps[0].pulse[0][0] = cps[1].pulse[0][0] = 0.5;
  cps[0].pulse[0][1] = cps[1].pulse[0][1] = 1800;  // sin (2 * 0.5 * pi) = 0
  cps[0].wiggle[1][0] = cps[1].wiggle[1][0] = 0.25;
  cps[0].wiggle[1][1] = cps[1].wiggle[1][1] = 1800;  // angle pi: cos -1, sin 0
  control_point moved = cps[0];
  interpolate(cps, 2, 0.5, &moved);
  const double f = 1 + 0.5 * sin(2 * 0.5 * M_PI / 1800 * 1800);
  for (int j = 0; j < NXFORMS; j++) {
    EXPECT_NEAR(moved.xform[j].coefs[2][0], plain.xform[j].coefs[2][0] * f, 1e-12);
    EXPECT_NEAR(moved.xform[j].coefs[0][0], plain.xform[j].coefs[0][0] * f - 0.25, 1e-12);
    EXPECT_NEAR(moved.xform[j].coefs[1][1], plain.xform[j].coefs[1][1] * f - 0.25, 1e-12);
  }
}

TEST(Interpolate, DegenerateInputsStayFinite) {
  // Equal times give a copy of the first control point.
  control_point cps[2] = {point_at(2), point_at(2)};
  cps[1].brightness = 9;
  control_point out = cps[0];
  interpolate(cps, 2, 5, &out);
  EXPECT_EQ(out.brightness, cps[0].brightness);
  // A row of length 0 blends to magnitude 0 with a positive weight, and
  // with weight 0 leaves the other row as it is.
  const double zero[3][2] = {{0, 0}, {0, 0}, {0, 0}};
  const double one[3][2] = {{0.6, 0.8}, {0.8, 0.6}, {1, 2}};
  double m[3][2];
  interpolate_matrix(0.5, zero, one, m);
  EXPECT_EQ(m[0][0], 0.0);
  EXPECT_EQ(m[1][1], 0.0);
  interpolate_matrix(1.0, zero, one, m);
  EXPECT_NEAR(m[0][0], 0.6, 1e-12);
  EXPECT_NEAR(m[1][1], 0.6, 1e-12);
  EXPECT_EQ(m[2][1], 2.0);
  // Opposite weights leave var as blended instead of dividing by 0.
  control_point v[2] = {point_at(0), point_at(1)};
  v[0].xform[0].var[0] = 1, v[1].xform[0].var[0] = 0, v[1].xform[0].var[1] = 0;
  v[0].xform[0].var[1] = -1;
  interpolate(v, 2, 0.5, &out);
  for (double w : out.xform[0].var) EXPECT_TRUE(std::isfinite(w));
  const double mm[4] = {1, 2, 3, 4};
  EXPECT_EQ(det_matrix(mm), -2.0);
}

TEST(Interpolate, PicksTheNeighboursOfTheTime) {
  control_point cps[3] = {point_at(0), point_at(1), point_at(2)};
  cps[0].zoom = 0, cps[1].zoom = 10, cps[2].zoom = 20;
  control_point out = cps[0];
  interpolate(cps, 3, 1.5, &out);
  EXPECT_DOUBLE_EQ(out.zoom, 15);
  interpolate(cps, 3, 3, &out);  // beyond the last: the last two
  EXPECT_DOUBLE_EQ(out.zoom, 30);
  interpolate(cps, 3, 1 + 1e-8, &out);  // within 1e-7 of a time: a copy of it
  EXPECT_EQ(std::memcmp(&out, &cps[1], sizeof out), 0);
}

}  // namespace

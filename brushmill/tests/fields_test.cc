// Orientation and size fields with the worked values of their rules.
#include <gtest/gtest.h>

#include <cmath>

#include "orientmap.h"
#include "sizemap.h"
#include "test_support.h"

namespace {

using brushmill_test::Image;

// The angle is in degrees and is followed by its sine and cosine, which have to agree with it:
// angle 0 is (0, 1) and angle 90 is (1, 0). The number of vectors stays that of the defaults.
brushmill_vals_t one_vector(double angle, double offset) {
  brushmill_vals_t v = defaultpcvals;
  v.orientvector[0] = {0.5, 0.5, angle, std::sin(degtorad(angle)), std::cos(degtorad(angle)), 1, 0, 0};
  v.orientangoff = offset;
  return v;
}

TEST(OrientField, SingleAndBlendedVectors) {
  brushmill_vals_t v = one_vector(30, 0);
  EXPECT_NEAR(getdir_vals(0.1, 0.9, &v), 30, 1e-9);
  Image map;
  make_orientmap(map.get(), 4, 3, &v);
  // The map stores 90 minus the direction, scaled from 360 degrees to 255 and truncated: 90 - 30 =
  // 60 gives 42.5, kept as 42. With the offset of 10 below, the direction is 20 and 70 degrees
  // gives 49.
  EXPECT_EQ(ppm_pixel(map.get(), 2, 1)[0], 42);
  EXPECT_EQ(ppm_pixel(map.get(), 2, 1)[1], 0);
  v = one_vector(30, 10);
  EXPECT_NEAR(getdir_vals(0.7, 0.2, &v), 20, 1e-9);
  make_orientmap(map.get(), 4, 3, &v);
  EXPECT_EQ(ppm_pixel(map.get(), 0, 0)[0], 49);
  v = one_vector(120, 0);
  // An angle of 120 comes back as -240, the same direction one turn lower, so results must not be
  // compared with the input angle without allowing for whole turns.
  EXPECT_NEAR(getdir_vals(0.3, 0.3, &v), 120 - 360, 1e-9);

  brushmill_vals_t two = defaultpcvals;
  two.numorientvector = 2;
  two.orientvector[0] = {0.25, 0.5, 0, 0, 1, 1, 0, 0};
  two.orientvector[1] = {0.75, 0.5, 90, 1, 0, 1, 0, 0};
  // Halfway between the vectors both weigh the same, so (0, 1) and (1, 0) add up to (1, 1), which
  // points at 45 degrees.
  EXPECT_NEAR(getdir_vals(0.5, 0.5, &two), 45, 1e-9);
  // Weights 10000 and 2: within a hundredth of a degree and a bit.
  EXPECT_NEAR(getdir_vals(0.25, 0.5, &two), 0, 0.012);
  // Now the nearest vector alone decides, without blending: at x = 0.49 the distances are 0.24 and
  // 0.26, so the first one's 0 degrees is returned unchanged.
  two.orientvoronoi = 1;
  EXPECT_NEAR(getdir_vals(0.49, 0.5, &two), 0, 1e-9);
  EXPECT_NEAR(getdir_vals(0.5, 0.5, &two), 0, 1e-9);  // equally near: the first wins
  EXPECT_NEAR(getdir_vals(0.51, 0.5, &two), 90, 1e-9);
}

TEST(OrientField, VortexKindsTurnAroundTheVector) {
  brushmill_vals_t v = one_vector(0, 0);
  double dirs[4][2];
  for (int kind = 0; kind < 4; kind++) {
    v.orientvector[0].kind = kind;
    // The two sample points lie at the same distance from the vector, one to its right and one
    // below, so only the bearing differs between them.
    dirs[kind][0] = getdir_vals(0.9, 0.5, &v);
    dirs[kind][1] = getdir_vals(0.5, 0.9, &v);
  }
  // A normal vector points the same way everywhere; vortices depend on the
  // bearing, vortex 2 the other way round, vortex 3 twice as fast.
  EXPECT_NEAR(dirs[0][0], dirs[0][1], 1e-9);
  for (int kind = 1; kind < 4; kind++) EXPECT_GT(std::fabs(dirs[kind][0] - dirs[kind][1]), 1) << kind;
  // Adding 720 keeps the argument of fmod positive, since fmod takes the sign of its first
  // argument; the result is a turn from 0 up to 360.
  auto turn = [](double a, double b) { return std::fmod(a - b + 720.0, 360.0); };
  EXPECT_NEAR(turn(dirs[1][1], dirs[1][0]), 360 - turn(dirs[2][1], dirs[2][0]), 1e-6);
  EXPECT_NEAR(turn(dirs[3][1], dirs[3][0]), std::fmod(2 * turn(dirs[1][1], dirs[1][0]), 360), 1e-6);
  v.orientvector[0].kind = 9;  // contributes nothing but its weight
  EXPECT_NEAR(getdir_vals(0.2, 0.2, &v), 90, 1e-9);
}

TEST(OrientField, AngleMapValues) {
  // Negative angles are wrapped first: -90 becomes 270, and 270 * 255 / 360 = 191.25 is cut to
  // 191.
  EXPECT_EQ(pixval(-90), 191);
  EXPECT_EQ(pixval(270), 191);
  EXPECT_EQ(pixval(360), 0);
  EXPECT_EQ(pixval(180), 127);
  EXPECT_EQ(pixval(359.99), 254);
  for (double bad : {NAN, INFINITY, -INFINITY}) EXPECT_EQ(pixval(bad), 0);
  // At this size subtracting 360 no longer changes a double, so the angle has to be reduced by a
  // remainder and not by repeated steps.
  EXPECT_EQ(pixval(1e300), pixval(std::fmod(1e300, 360.0)));
  EXPECT_EQ(pixval(-1e12 - 90), pixval(std::fmod(-1e12 - 90, 360.0) + 360));
  EXPECT_DOUBLE_EQ(radtodeg(-G_PI / 2), 270);
  EXPECT_DOUBLE_EQ(degtorad(180), G_PI);
}

TEST(OrientField, EmptyOrWeightlessListsGiveZero) {
  brushmill_vals_t v = defaultpcvals;
  Image map;
  for (int variant = 0; variant < 4; variant++) {
    v = defaultpcvals;
    if (variant == 0) v.numorientvector = 0, v.numsizevector = 0;
    if (variant == 1) v.orientvector[0].strength = 0, v.sizevector[0].strength = 0;
    if (variant == 2) v.numorientvector = -7, v.numsizevector = -7;
    // An infinite offset makes the direction infinite too, and such angles are stored as 0. The
    // size list is emptied as well so that the size check below holds for this variant.
    if (variant == 3) v.orientangoff = INFINITY, v.numsizevector = 0;
    make_orientmap(map.get(), 5, 4, &v);
    for (int i = 0; i < 5 * 4; i++) ASSERT_EQ(map->pixels[i * 3], 0) << variant;
    if (variant == 1) continue;  // a zero strength still gives a size weight
    make_sizemap(map.get(), 5, 4, &v);
    for (int i = 0; i < 5 * 4; i++) ASSERT_EQ(map->pixels[i * 3], 0) << variant;
  }
}

TEST(SizeField, StrengthScalesTheSize) {
  brushmill_vals_t v = defaultpcvals;
  EXPECT_DOUBLE_EQ(getsiz_vals(0.2, 0.7, &v), 0.5);
  Image map;
  make_sizemap(map.get(), 3, 3, &v);
  EXPECT_EQ(ppm_pixel(map.get(), 1, 2)[0], 127);
  v.sizevector[0].strength = 3;
  // A size of 50 with strength 3 would be 1.5 and is held at 1; the negative size further down is
  // held at 0.
  EXPECT_DOUBLE_EQ(getsiz_vals(0.2, 0.7, &v), 1);
  make_sizemap(map.get(), 3, 3, &v);
  // Size 1 is stored as 0 while size 0.5 was stored as 127, so a larger size doesn't mean a
  // brighter map.
  EXPECT_EQ(ppm_pixel(map.get(), 0, 0)[0], 0);
  v.sizevector[0].size = -40;
  EXPECT_DOUBLE_EQ(getsiz_vals(0.2, 0.7, &v), 0);

  v = defaultpcvals;
  v.numsizevector = 2;
  v.sizevector[1] = {0.9, 0.5, 100, 1};
  v.sizevoronoi = 1;
  EXPECT_DOUBLE_EQ(getsiz_vals(0.6, 0.5, &v), 0.5);
  EXPECT_DOUBLE_EQ(getsiz_vals(0.8, 0.5, &v), 1.0);
  v.sizevoronoi = 0;
  // The point is 0.2 from both vectors, so each weighs 5 and the result is (250 + 500) / 10 / 100
  // = 0.75. The floor of 0.0001 keeps the weight finite when a point falls on a vector.
  const double p0 = std::max(std::pow(0.2, 1.0), 0.0001), p1 = std::max(std::pow(0.2, 1.0), 0.0001);
  EXPECT_DOUBLE_EQ(getsiz_vals(0.7, 0.5, &v), (50 / p0 + 100 / p1) / (1 / p0 + 1 / p1) / 100);

  testing::internal::CaptureStdout();
  getsiz_vals(1.5, 0.5, &v);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "HUH? x = 1.500000\n");
}

TEST(Fields, WorkingCopiesFromTheRecord) {
  pcvals = defaultpcvals;
  pcvals.numorientvector = 3;
  pcvals.orientvector[2].angle = 77;
  // Deliberately past the end of the three vectors; initvectors has to bring it back to the last
  // valid index, 2.
  selectedvector = 10;
  initvectors();
  EXPECT_EQ(numvect, 3);
  EXPECT_EQ(selectedvector, 2);
  EXPECT_EQ(vector[2].angle, 77);
  vector_angoff = 5;
  EXPECT_NEAR(getdir(0.5, 0.5, 0), getdir_vals(0.5, 0.5, &pcvals) - 5, 1e-9);
  vector_angoff = 0;
  // An empty list in the record still yields one working vector, so the selected index 0 is valid.
  // For sizes that single vector has size 0, and getsiz therefore gives 0.
  pcvals.numorientvector = 0;
  pcvals.numsizevector = 99;  // clamped on the way in
  initvectors();
  initsmvectors();
  EXPECT_EQ(numvect, 1);
  EXPECT_EQ(vector[0].dy, 1);
  EXPECT_EQ(selectedvector, 0);
  EXPECT_EQ(numsmvect, 50);
  pcvals.numsizevector = 0;
  initsmvectors();
  EXPECT_EQ(numsmvect, 1);
  EXPECT_EQ(smvector[0].size, 0);
  EXPECT_DOUBLE_EQ(getsiz(0.3, 0.3, 0), 0);
  // pcvals is shared by the whole test program, so the defaults are put back for the tests that
  // follow.
  pcvals = defaultpcvals;
}

}  // namespace

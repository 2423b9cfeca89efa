// Xenotone2's run called directly against the in-process host: parameter
// lists the `kelo` command line cannot produce.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dialog_support.h"
#include "run_support.h"
#include "xenotone2.h"

namespace {

using namespace xenotone_test;

// The plug-in's own ten parameters in record order: three frequency and angle pairs, then the
// model and the three modes. Index 0 here is parameter 3 of the full list, after the three leading
// ones.
std::vector<KeloParam> defaults_as_params() {
  return {float_param(1), float_param(0), float_param(1), float_param(0), float_param(1),
          float_param(0), int8_param(0),  int8_param(1),  int8_param(1),  int8_param(1)};
}

class Xenotone2InProcess : public ::testing::Test {
 protected:
  // The run works on the global record, so every test has to start it from the defaults.
  void SetUp() override { wvals = Xenotone2Values{}; }
  Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 20, 12, 6);
};

TEST_F(Xenotone2InProcess, NonFiniteNumbersAreCallingErrors) {
  const double inf = std::numeric_limits<double>::infinity();
  // Indices 0 to 5 are the float parameters; the int8 ones after them cannot hold NaN or infinity.
  for (int index = 0; index < 6; index++)
    for (double bad : {(double)NAN, inf, -inf}) {
      SCOPED_TRACE("parameter " + std::to_string(3 + index) + " = " + std::to_string(bad));
      InProcessHost host;
      int32_t d = host.add_image(input);
      std::vector<KeloParam> own = defaults_as_params();
      own[index].data.d_float = bad;
      EXPECT_EQ(call_run(host, d, KELO_RUN_NONINTERACTIVE, own), KELO_PDB_CALLING_ERROR);
      // The refusal must come before any work: the pixels are unchanged, no undo step is opened
      // and no progress text is shown.
      EXPECT_EQ(host.pixels(d).data, input.data);
      EXPECT_EQ(host.journal().undo_steps, 0);
      EXPECT_TRUE(host.journal().progress_texts.empty());
    }
}

TEST_F(Xenotone2InProcess, WrongParameterListsAreCallingErrors) {
  // A correct list has 3 + 10 = 13 entries, so these are one too few, one too many, and too few
  // even for the leading three.
  for (int count : {12, 14, 2}) {
    SCOPED_TRACE(count);
    InProcessHost host;
    int32_t d = host.add_image(input);
    std::vector<KeloParam> own = defaults_as_params();
    // The extra entry gives the count of 14 a real fourteenth parameter.
    own.push_back(int8_param(0));
    EXPECT_EQ(call_run(host, d, KELO_RUN_NONINTERACTIVE, own, count), KELO_PDB_CALLING_ERROR);
    EXPECT_EQ(host.pixels(d).data, input.data);
    EXPECT_EQ(host.journal().undo_steps, 0);
  }
  InProcessHost host;
  int32_t d = host.add_image(input);
  EXPECT_EQ(call_run(host, d, KELO_RUN_NONINTERACTIVE, defaults_as_params(), -1, 777),
            KELO_PDB_CALLING_ERROR);
}

// Values whose model or frequencies no dialog offers still give defined
// pixels; the stored record is used as it is.
TEST_F(Xenotone2InProcess, StoredValuesOfAnyKindAreSafe) {
  // Each record starts from the defaults and is spoiled in a few fields: NaN and a huge angle
  // under HSL, a huge frequency and NaN under RGB, and a model that is neither.
  Xenotone2Values strange[3];
  strange[0].colormodel = 1, strange[0].redfrequency = NAN, strange[0].greenangle = 1e300;
  strange[1].colormodel = 0, strange[1].bluefrequency = -1e308, strange[1].redangle = NAN;
  strange[2].colormodel = -5;
  for (const Xenotone2Values &v : strange) {
    InProcessHost host;
    int32_t d = host.add_image(input);
    host.set_last_values(XENOTONE2_DATA_KEY, &v, sizeof v);
    EXPECT_EQ(call_run(host, d, KELO_RUN_WITH_LAST_VALS), KELO_PDB_SUCCESS);
    // The expected picture comes from the same transform, so this checks that the run passes the
    // odd record on unaltered and succeeds, not which colours result.
    Pixels want = expected_image(input, {0, 0, 20, 12}, [&v](uint8_t *px) {
      gint16 r = px[0], g = px[1], b = px[2];
      transform(&r, &g, &b, v);
      px[0] = (uint8_t)r, px[1] = (uint8_t)g, px[2] = (uint8_t)b;
    });
    EXPECT_TRUE(same_pixels(want, host.pixels(d))) << "model " << v.colormodel;
  }
}

}  // namespace

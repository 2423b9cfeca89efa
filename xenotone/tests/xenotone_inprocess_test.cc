// Xenotone's run called directly against the in-process host: parameter
// lists the `kelo` command line cannot produce.
#include <gtest/gtest.h>

#include "dialog_support.h"
#include "reference.h"
#include "run_support.h"
#include "xenotone.h"

namespace {

using namespace xenotone_test;

std::vector<KeloParam> own_params(int count) {
  std::vector<KeloParam> p;
  for (int i = 0; i < count; i++) p.push_back(int8_param((gint8)(i < 3 ? 100 : 0)));
  return p;
}

class XenotoneInProcess : public ::testing::Test {
 protected:
  void SetUp() override { wvals = XenotoneValues{}; }
  Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 20, 12, 4);
};

TEST_F(XenotoneInProcess, WrongParameterListsAreCallingErrors) {
  struct Case {
    const char *what;
    int own, count, drawable;
  } cases[] = {
      {"one parameter too few", 5, -1, -1},
      {"one parameter too many", 7, -1, -1},
      {"no drawable", 6, 2, -1},
      {"no parameters", 6, 0, -1},
      {"unknown drawable", 6, -1, 4242},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    InProcessHost host;
    int32_t d = host.add_image(input);
    EXPECT_EQ(call_run(host, d, KELO_RUN_NONINTERACTIVE, own_params(c.own), c.count, c.drawable),
              KELO_PDB_CALLING_ERROR);
    EXPECT_EQ(host.pixels(d).data, input.data);
    EXPECT_EQ(host.journal().undo_steps, 0);
    EXPECT_TRUE(host.journal().progress_texts.empty());
    EXPECT_TRUE(host.journal().stored.empty());
  }
}

// A run mode the host does not know runs the filter with the values as they
// are (the defaults here), flushes the displays and stores nothing.
TEST_F(XenotoneInProcess, OtherRunModesUseTheCurrentValues) {
  InProcessHost host;
  int32_t d = host.add_image(input);
  EXPECT_EQ(call_run(host, d, 7), KELO_PDB_SUCCESS);
  Pixels want = expected_image(input, {0, 0, 20, 12}, [](uint8_t *px) {
    px[0] = xenotone_byte(px[0], 128, 1);
    px[1] = xenotone_byte(px[1], 128, 0);
    px[2] = xenotone_byte(px[2], 128, 0);
  });
  EXPECT_TRUE(same_pixels(want, host.pixels(d)));
  EXPECT_GE(host.journal().displays_flushed, 1);
  EXPECT_TRUE(host.journal().stored.empty());
}

}  // namespace

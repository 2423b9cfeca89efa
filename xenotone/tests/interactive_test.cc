// Real `kelo run --interactive` windows of both programs, on a display of
// their own, answered through xdotool: Return takes the values the dialog
// opened with (the stored ones), filters, and stores them; the stored values
// then reproduce the result.
#include <gtest/gtest.h>

#include "colormap.h"
#include "colormap2.h"
#include "reference.h"
#include "run_support.h"

namespace {

using kelo_testing::Pixels;
using xenotone_test::record_bytes;

// Each test here makes a single edit of the shared home: it puts a record in the last-values
// store, lets the program open its dialog on that record, and then reads back both the picture and
// the store.
class XenotoneInteractive : public xenotone_test::KeloRun {
 protected:
  void SetUp() override {
    // GTEST_SKIP and the ASSERT macros return from SetUp, and gtest then does not run the test
    // body, so no window is attempted without a working display.
    const std::string unavailable = kelo_testing::real_window_unavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  }

  kelo_testing::PrivateDisplay display;

  // Runs NAME interactively and presses Return in the window titled `title`.
  void answer_with_return(const std::string &name, const std::string &title) {
    const kelo_testing::WindowRun run = kelo_testing::run_kelo_answering(
        {"run", name, "--interactive", "-i", in, "-o", out, "--journal", journal}, home, display,
        title);
    const kelo_testing::KeloResult &result = run.result;
    // This is checked before the exit status, so that a dialog that failed to open is reported as
    // such, together with what kelo printed.
    ASSERT_TRUE(run.window_seen) << "no \"" << title << "\" window appeared; kelo said: "
                                 << result.err;
    ASSERT_EQ(result.status, 0) << result.err;
  }
};

TEST_F(XenotoneInteractive, ReturnFiltersAndStores) {
  const Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 40, 30, 17);
  kelo_testing::write_png(in, input);
  // The three modes differ, so a mix-up between channels shows in the picture. With stretch 100
  // and sine, an input of 192 has the angle pi/2 and gives 100 * (1 + 1) = 200.
  XenotoneValues v{100, 64, 12, XENOTONE_SINE, XENOTONE_NONE, XENOTONE_COSINE};
  store("plug_in_xenotone", record_bytes(v));
  answer_with_return("plug_in_xenotone", "Xenotone");
  // A failed ASSERT inside the helper returns only from the helper. Without this check the test
  // would go on to read an output file that may not exist.
  if (HasFatalFailure()) return;
  Pixels want = xenotone_test::expected_image(input, {0, 0, 40, 30}, [&v](uint8_t *px) {
    px[0] = xenotone_test::xenotone_byte(px[0], v.redstretch, v.redmode);
    px[1] = xenotone_test::xenotone_byte(px[1], v.greenstretch, v.greenmode);
    px[2] = xenotone_test::xenotone_byte(px[2], v.bluestretch, v.bluemode);
  });
  EXPECT_TRUE(xenotone_test::same_pixels(want, kelo_testing::read_image(out)));
  EXPECT_EQ(kelo_testing::read_journal(journal).stored, std::vector<std::string>{"plug_in_xenotone"});
  // stored() returns an optional, so a missing key fails this comparison as well as a changed
  // record.
  EXPECT_EQ(stored("plug_in_xenotone"), record_bytes(v));
}

TEST_F(XenotoneInteractive, Xenotone2ReturnFiltersAndStores) {
  const Pixels input = kelo_testing::make_pixels(KELO_RGBA_IMAGE, 33, 21, 4);
  kelo_testing::write_png(in, input);
  Xenotone2Values v{2, 45, 1, 0, 0.5, 90, XENOTONE2_HSL_MODEL, 1, 0, 1};
  store("plug_in_xenotone2", record_bytes(v));
  answer_with_return("plug_in_xenotone2", "Xenotone2");
  if (HasFatalFailure()) return;
  // The map writes only the first three bytes, so the comparison also requires the alpha channel
  // to come through unchanged.
  Pixels want = xenotone_test::expected_image(input, {0, 0, 33, 21}, [&v](uint8_t *px) {
    gint16 r = px[0], g = px[1], b = px[2];
    transform(&r, &g, &b, v);
    px[0] = (uint8_t)r, px[1] = (uint8_t)g, px[2] = (uint8_t)b;
  });
  EXPECT_TRUE(xenotone_test::same_pixels(want, kelo_testing::read_image(out)));
  EXPECT_EQ(stored("plug_in_xenotone2"), record_bytes(v));
  // The stored values reproduce the result without a dialog.
  kelo_testing::KeloResult again = kelo_testing::run_kelo(
      {"run", "plug_in_xenotone2", "--last-values", "-i", in, "-o", dir.file("again.png")}, home);
  // The second run writes to again.png, so the picture left by the first run cannot make it pass.
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(xenotone_test::same_pixels(want, kelo_testing::read_image(dir.file("again.png"))));
}

}  // namespace

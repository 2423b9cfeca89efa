// The canvas filter run through the real `kelo` host on small image files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "expected_canvas.h"
#include "kelo.h"
#include "kelo_testing.h"

namespace {

using kelo_testing::Journal;
using kelo_testing::Pixels;
using weft_test::expected_canvas;

// Runs the kelo program on PNG files in a temporary directory and checks its exit status, the
// output image and the journal it writes. The WeftRun fixture holds the paths: run_ok() writes the
// input, calls run() and reads the output back, while the error tests call run() themselves and
// check that no result was written. Most results are compared through same_pixels() with
// expected_canvas(). Each run overwrites the same output and journal, so a test has to read them
// before it starts the next run.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string &path) { return std::ifstream(path).good(); }

// The first differing byte, for readable failures.
::testing::AssertionResult same_pixels(const Pixels &want, const Pixels &got) {
  // Sizes are compared first because the loop below indexes both buffers with one counter and
  // divides by the width and bpp of want.
  if (want.width != got.width || want.height != got.height || want.bpp != got.bpp)
    return ::testing::AssertionFailure()
           << "size " << got.width << "x" << got.height << "x" << got.bpp << ", want "
           << want.width << "x" << want.height << "x" << want.bpp;
  for (size_t i = 0; i < want.data.size(); i++) {
    if (want.data[i] != got.data[i]) {
      // The byte index is turned back into a position: with width 10 and bpp 3, byte 37 is pixel
      // 12, which is (2, 1), channel 1.
      const size_t pixel = i / want.bpp;
      return ::testing::AssertionFailure()
             << "pixel (" << pixel % want.width << ", " << pixel / want.width << ") channel "
             << i % want.bpp << ": " << (int)got.data[i] << ", want " << (int)want.data[i];
    }
  }
  return ::testing::AssertionSuccess();
}

class WeftRun : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so every test starts with its own directory and
  // home. dir is declared first because the paths below are initialised from it.
  kelo_testing::TempDir dir;
  std::string home = dir.file("home");
  std::string in = dir.file("in.png");
  std::string out = dir.file("out.png");
  std::string journal = dir.file("journal.json");

  // `kelo run plug_in_apply_canvas -i in.png -o out.png --journal ...` + args.
  kelo_testing::KeloResult run(const std::vector<std::string> &args) {
    std::vector<std::string> all = {"run", "plug_in_apply_canvas", "-i", in, "-o", out,
                                    "--journal", journal};
    // The caller's arguments follow the fixed ones, so a test can add options such as --selection
    // as well as name=value parameters.
    all.insert(all.end(), args.begin(), args.end());
    return kelo_testing::run_kelo(all, home);
  }

  // A failed run is recorded and yields an empty Pixels, because ASSERT cannot be used in a
  // function that returns a value. Callers that index the result must check its size first.
  Pixels run_ok(const Pixels &input, const std::vector<std::string> &args) {
    kelo_testing::write_png(in, input);
    const kelo_testing::KeloResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? kelo_testing::read_image(out) : Pixels{};
  }
};

TEST_F(WeftRun, EveryLayoutAndDirection) {
  // At least 128 x 128, so every texture row and column is read and wraps.
  for (int type : {KELO_RGB_IMAGE, KELO_RGBA_IMAGE, KELO_GRAY_IMAGE, KELO_GRAYA_IMAGE}) {
    const Pixels input = kelo_testing::make_pixels(type, 140, 131, 7 + type);
    Pixels direction0;
    // Direction 0 has to come before 4, since its result is kept for the comparison below.
    for (int direction : {0, 1, 2, 3, 4}) {
      SCOPED_TRACE("type " + std::to_string(type) + " direction " + std::to_string(direction));
      const Pixels got = run_ok(input, {"direction=" + std::to_string(direction), "depth=7"});
      EXPECT_TRUE(same_pixels(expected_canvas(input, direction, 7), got));
      if (direction == 0) direction0 = got;
      if (direction == 4) {
        EXPECT_EQ(got.data, direction0.data) << "4 renders like 0";
      }
      // Alpha is the last channel of the two- and four-byte layouts. It is compared with the input
      // directly, so this check does not rely on expected_canvas().
      if (input.bpp == 2 || input.bpp == 4) {
        for (int y = 0; y < input.height; y++)
          for (int x = 0; x < input.width; x++)
            ASSERT_EQ(got.at(x, y)[input.bpp - 1], input.at(x, y)[input.bpp - 1])
                << "alpha at " << x << "," << y;
      }
    }
  }
}

TEST_F(WeftRun, TexelArithmeticAndTruncation) {
  // Depth 4 (mult 1) on mid-grey: 128 + t.
  const Pixels grey = kelo_testing::solid_pixels(KELO_GRAY_IMAGE, 128, 128, {128});
  Pixels got = run_ok(grey, {"direction=0", "depth=4"});
  // This stops the test before the loop if the run failed and left got empty. No clamp is needed
  // in the expected value: 128 plus a signed byte lies between 0 and 255.
  ASSERT_EQ(got.data.size(), grey.data.size());
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) ASSERT_EQ(got.at(x, y)[0], 128 + sdata[y * 128 + x]);

  // Depth 1 (mult 0.25): 2 under a texel of -11 gives -0.75 -> 0; 254 under a
  // texel of 3 gives 254.75 -> 254.
  int at_minus_11 = -1, at_3 = -1;
  // The image has the texture's size and one channel, so under direction 0 an index into sdata is
  // also the index of the pixel that reads it. The first match of each value is kept.
  for (int i = 0; i < 128 * 128; i++) {
    if (sdata[i] == -11 && at_minus_11 < 0) at_minus_11 = i;
    if (sdata[i] == 3 && at_3 < 0) at_3 = i;
  }
  // An index of -1 means that the texel was not found, and the test must stop before it is used to
  // write into the fixture.
  ASSERT_GE(at_minus_11, 0) << "the texture has a texel of -11";
  ASSERT_GE(at_3, 0) << "the texture has a texel of 3";
  Pixels fixture = kelo_testing::solid_pixels(KELO_GRAY_IMAGE, 128, 128, {100});
  fixture.data[at_minus_11] = 2;
  fixture.data[at_3] = 254;
  got = run_ok(fixture, {"direction=0", "depth=1"});
  ASSERT_EQ(got.data.size(), fixture.data.size());
  EXPECT_EQ(got.data[at_minus_11], 0);
  EXPECT_EQ(got.data[at_3], 254);
  EXPECT_TRUE(same_pixels(expected_canvas(fixture, 0, 1), got));

  // Depth 50 (mult 12.5): nearly everything saturates; texels of 0 leave
  // the pixel as it was.
  got = run_ok(grey, {"direction=0", "depth=50"});
  ASSERT_EQ(got.data.size(), grey.data.size());
  int saturated = 0, zero_texels = 0;
  for (int i = 0; i < 128 * 128; i++) {
    if (got.data[i] == 0 || got.data[i] == 255) saturated++;
    if (sdata[i] == 0) {
      zero_texels++;
      EXPECT_EQ(got.data[i], 128) << "index " << i;
    }
  }
  EXPECT_GT(saturated, 128 * 128 / 2) << "most pixels saturate";
  // Without this count the check on zero texels could pass without having compared a single pixel.
  EXPECT_GT(zero_texels, 0);
  EXPECT_TRUE(same_pixels(expected_canvas(grey, 0, 50), got));
}

TEST_F(WeftRun, TilingIsAnchoredAtTheSelectionCorner) {
  const Pixels grey = kelo_testing::solid_pixels(KELO_RGB_IMAGE, 150, 140, {90, 128, 200});
  const Pixels got = run_ok(grey, {"--selection", "5,3,140,130", "direction=0", "depth=4"});
  // The option takes x, y, width and height, but expected_canvas() takes exclusive corners: 5 +
  // 140 is 145 and 3 + 130 is 133.
  EXPECT_TRUE(same_pixels(expected_canvas(grey, 5, 3, 145, 133, 0, 4), got));
  ASSERT_EQ(got.data.size(), grey.data.size());
  // x = 5 and x = 133 both read texture column 0, and (5, 3) reads [0][0].
  for (int y = 3; y < 133; y++)
    for (int k = 0; k < 3; k++) ASSERT_EQ(got.at(5, y)[k], got.at(133, y)[k]) << "row " << y;
  // Channel 1 starts at 128 and depth 4 gives mult 1, so the corner pixel shows the first texel
  // directly.
  EXPECT_EQ(got.at(5, 3)[1], 128 + sdata[0]);
  EXPECT_EQ(got.at(4, 3)[1], 128) << "outside the selection";
}

TEST_F(WeftRun, SmallTilesAndTheTileCacheRule) {
  const Pixels input = kelo_testing::make_pixels(KELO_RGBA_IMAGE, 70, 60, 3);
  const Pixels got =
      run_ok(input, {"--tile-size", "16", "--selection", "3,5,50,40", "direction=2", "depth=9"});
  EXPECT_TRUE(same_pixels(expected_canvas(input, 3, 5, 53, 45, 2, 9), got));
  const Journal j = kelo_testing::read_journal(journal);
  // The division is an integer one: 70 / 16 is 4, so the expected cache size is 2 * 4 + 2, or 10
  // tiles.
  EXPECT_EQ(j.tile_cache, std::vector<long>{2 * (70 / 16) + 2});
  EXPECT_EQ(j.undo_steps, 1);
  // The run must report one update, and its last four numbers must be the selection's x, y, width
  // and height. The leading element is skipped, and the size is asserted first because the next
  // check reads entry 0.
  ASSERT_EQ(j.updates.size(), 1u);
  EXPECT_EQ(std::vector<int>(j.updates[0].begin() + 1, j.updates[0].end()),
            (std::vector<int>{3, 5, 50, 40}));
}

TEST_F(WeftRun, OutOfRangeParametersAreCallingErrors) {
  const Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 20, 10, 5);
  kelo_testing::write_png(in, input);
  const std::string before = "not an image: must stay as it is";
  // The first four cases step just past one limit while the other value stays valid; the last puts
  // both at the lowest 32-bit value.
  for (const auto &args : std::vector<std::vector<std::string>>{
           {"direction=5", "depth=4"},
           {"direction=-1", "depth=4"},
           {"direction=0", "depth=0"},
           {"direction=0", "depth=51"},
           {"direction=-2147483648", "depth=-2147483648"},
       }) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    { std::ofstream(out, std::ios::binary) << before; }
    const kelo_testing::KeloResult r = run(args);
    // A calling error ends the program with status 2, whereas the execution error in the indexed
    // test ends it with 1. The output file already exists here, so it must keep its old text.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(slurp(out), before);
    const Journal j = kelo_testing::read_journal(journal);
    EXPECT_EQ(j.status, KELO_PDB_CALLING_ERROR);
    EXPECT_EQ(j.undo_steps, 0);
    EXPECT_TRUE(j.stored.empty());
  }
}

TEST_F(WeftRun, IndexedInputIsAnExecutionError) {
  Pixels indexed;
  indexed.type = KELO_INDEXED_IMAGE;
  indexed.width = 8;
  indexed.height = 4;
  indexed.bpp = 1;
  indexed.colormap = {0, 0, 0, 255, 255, 255, 200, 10, 10};
  // The colormap holds three colours of three bytes, so i % 3 keeps each of the 8 * 4 indexes
  // inside it.
  for (int i = 0; i < 32; i++) indexed.data.push_back((uint8_t)(i % 3));
  kelo_testing::write_png(in, indexed);
  const kelo_testing::KeloResult r = run({"direction=0", "depth=4"});
  EXPECT_EQ(r.status, 1) << r.err;
  // The directory is new and nothing wrote the output beforehand, so the file can exist only if
  // the failed run created it.
  EXPECT_FALSE(exists(out));
  const Journal j = kelo_testing::read_journal(journal);
  EXPECT_EQ(j.status, KELO_PDB_EXECUTION_ERROR);
  EXPECT_EQ(j.undo_steps, 0);
  EXPECT_TRUE(j.updates.empty());
}

// Non-interactive runs neither flush the displays nor store; a run with last
// values before any interactive run uses the defaults (direction 0, depth 4).
TEST_F(WeftRun, NonInteractiveAndLastValuesRuns) {
  const Pixels input = kelo_testing::make_pixels(KELO_GRAY_IMAGE, 30, 20, 11);
  Pixels got = run_ok(input, {"direction=3", "depth=12"});
  EXPECT_TRUE(same_pixels(expected_canvas(input, 3, 12), got));
  Journal j = kelo_testing::read_journal(journal);
  EXPECT_EQ(j.status, KELO_PDB_SUCCESS);
  EXPECT_EQ(j.displays_flushed, 0);
  EXPECT_TRUE(j.stored.empty());
  EXPECT_EQ(j.progress_texts, std::vector<std::string>{"Applying Canvas..."});

  // This uses the same home as the run before it. The expected 0 and 4, not 3 and 12, show that
  // the non-interactive values were not kept.
  got = run_ok(input, {"--last-values"});
  EXPECT_TRUE(same_pixels(expected_canvas(input, 0, 4), got));
  j = kelo_testing::read_journal(journal);
  EXPECT_GE(j.displays_flushed, 1);
  EXPECT_TRUE(j.stored.empty());
}

// Progress is (y - y1) / (y2 - y1) on rows y that are multiples of 5, however
// far the selection lies from the top.
TEST_F(WeftRun, ProgressFromZeroTowardOne) {
  const Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 12, 100, 2);
  // From 10 the reported rows are 10, 15 up to 65, so progress goes from 0 to 55/60. From 13 they
  // are 15 up to 70, so it starts at 2/60 and ends at 57/60.
  for (int y1 : {10, 13}) {
    SCOPED_TRACE("y1 " + std::to_string(y1));
    const int y2 = y1 + 60;
    run_ok(input, {"--selection", "2," + std::to_string(y1) + ",8,60", "direction=1", "depth=4"});
    const Journal j = kelo_testing::read_journal(journal);
    std::vector<double> want;
    for (int y = y1; y < y2; y++)
      if (y % 5 == 0) want.push_back((double)(y - y1) / (y2 - y1));
    // Equal sizes are asserted before the loop and before front() and back(), which need a list
    // that is not empty.
    ASSERT_EQ(j.progress.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(j.progress[i], want[i], 1e-12) << i;
    EXPECT_EQ(j.progress.front() == 0.0, y1 % 5 == 0);
    EXPECT_LT(j.progress.back(), 1.0);
  }
}

TEST_F(WeftRun, Registration) {
  const kelo_testing::KeloResult r =
      kelo_testing::run_kelo({"procedures", "plug_in_apply_canvas"}, home);
  ASSERT_EQ(r.status, 0) << r.err;
  // Each text only has to occur somewhere in the listing; order and layout are not checked.
  for (const char *text :
       {"plug_in_apply_canvas", "Adds a canvas texture map to the picture",
        "This function applies a canvas texture map to the drawable.",
        "<Image>/Filters/Artistic/Apply Canvas...", "RGB*, GRAY*", "run_mode",
        "Interactive, non-interactive", "Input image (unused)", "Input drawable", "direction",
        "Light direction (0 - 3)", "depth", "Texture depth (1 - 50)"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << " in\n" << r.out;
}

}  // namespace

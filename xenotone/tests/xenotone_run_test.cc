// Xenotone run through the real `kelo` host on small image files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "colormap.h"
#include "reference.h"
#include "run_support.h"

namespace {

using kelo_testing::Journal;
using kelo_testing::Pixels;
using xenotone_test::expected_image;
using xenotone_test::record_bytes;
using xenotone_test::same_pixels;
using xenotone_test::value_strip;
using xenotone_test::xenotone_byte;

const char *const kName = "plug_in_xenotone";

// Builds the plug-in's own six parameters in the name=value form of the command line: three
// stretches, then three modes.
std::vector<std::string> params(int rs, int gs, int bs, int rm, int gm, int bm) {
  return {"redstretch=" + std::to_string(rs),  "greenstretch=" + std::to_string(gs),
          "bluestretch=" + std::to_string(bs), "redmode=" + std::to_string(rm),
          "greenmode=" + std::to_string(gm),   "bluemode=" + std::to_string(bm)};
}

// Reads row 0 only, so it suits strips that are one row high.
std::vector<int> channel(const Pixels &p, int c) {
  std::vector<int> out;
  for (int x = 0; x < p.width; x++) out.push_back(p.at(x, 0)[c]);
  return out;
}

class XenotoneRun : public xenotone_test::KeloRun {};

// The curve's worked values need a stretch of 128, which an INT8 parameter
// cannot carry: they come from the stored record (and the defaults).
TEST_F(XenotoneRun, WorkedValuesAtStretch128) {
  const std::vector<int> input = {0, 64, 128, 192, 255};
  // An input of 0 stands for the angle -pi and 128 for 0, so 255 stands for 127/128 of pi. Its
  // sine is about 0.0245, and 128 * 1.0245 = 131.1 gives 131. Its cosine is almost -1, so 128 *
  // 0.0003 gives 0.
  struct Case {
    const char *what;
    gint32 mode;
    std::vector<int> out;
  } cases[] = {
      {"sine", 0, {127, 0, 128, 255, 131}},  // sin(-pi) a hair below 0; 256 clipped
      {"cosine", 1, {0, 128, 255, 128, 0}},  // cos(0) + 1 = 2: 256 clipped
      {"none", 2, {0, 64, 128, 192, 255}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // All three channels get the same stretch and mode, so one expected list serves for each of
    // them.
    XenotoneValues v{128.0, 128.0, 128.0, c.mode, c.mode, c.mode};
    store("plug_in_xenotone", record_bytes(v));
    Pixels got = run_ok(kName, value_strip(KELO_RGBA_IMAGE, input), {"--last-values"});
    for (int ch = 0; ch < 3; ch++) EXPECT_EQ(channel(got, ch), c.out) << "channel " << ch;
    EXPECT_EQ(channel(got, 3), (std::vector<int>{200, 201, 202, 203, 204})) << "alpha";
    Journal j = kelo_testing::read_journal(journal);
    EXPECT_EQ(j.status, KELO_PDB_SUCCESS);
    // A run with last values flushes the displays, unlike the non-interactive runs below, which
    // expect 0 flushes.
    EXPECT_GE(j.displays_flushed, 1);
    EXPECT_TRUE(j.stored.empty()) << "a run with last values stores nothing";
  }
}

TEST_F(XenotoneRun, DefaultsBeforeAnythingWasStored) {
  // Cosine red, sine green and blue, stretch 128.
  Pixels input = value_strip(KELO_RGB_IMAGE, {0, 255});
  Pixels got = run_ok(kName, input, {"--last-values"});
  // These are the results for 0 and 255 from the table of worked values: 0 and 0 for cosine, 127
  // and 131 for sine.
  EXPECT_EQ(channel(got, 0), (std::vector<int>{0, 0}));
  EXPECT_EQ(channel(got, 1), (std::vector<int>{127, 131}));
  EXPECT_EQ(channel(got, 2), (std::vector<int>{127, 131}));
  // Running on the defaults must not create a record either.
  EXPECT_FALSE(stored("plug_in_xenotone"));
}

// Parameters as given, with no range check: negative stretches keep the low
// byte of their result, unknown modes leave the channel. Only the selection
// changes, across tile borders, with alpha passed through.
TEST_F(XenotoneRun, NonInteractiveMapsTheSelection) {
  // In the first set, green 192 has sine 1, so the result is 2 * -100 = -200, whose low byte is
  // 56. The modes 7 and -1 are the unknown ones.
  struct Set {
    int rs, gs, bs, rm, gm, bm;
  } sets[] = {{127, -100, 5, 1, 0, 7}, {0, 0, 64, 0, 1, -1}, {100, 100, 100, 2, 2, 2}};
  // Must agree with the --selection argument below. With tiles of 16 the columns 5 to 44 and the
  // rows 3 to 32 both cross the borders at 16 and 32.
  const xenotone_test::Rect sel{5, 3, 40, 30};
  for (int type : {KELO_RGB_IMAGE, KELO_RGBA_IMAGE})
    for (const Set &s : sets) {
      SCOPED_TRACE("type " + std::to_string(type) + " modes " + std::to_string(s.rm) +
                   std::to_string(s.gm) + std::to_string(s.bm));
      Pixels input = kelo_testing::make_pixels(type, 60, 45, 3 + type);
      std::vector<std::string> args = params(s.rs, s.gs, s.bs, s.rm, s.gm, s.bm);
      args.insert(args.end(), {"--selection", "5,3,40,30", "--tile-size", "16"});
      Pixels got = run_ok(kName, input, args);
      Pixels want = expected_image(input, sel, [&](uint8_t *px) {
        px[0] = xenotone_byte(px[0], s.rs, s.rm);
        px[1] = xenotone_byte(px[1], s.gs, s.gm);
        px[2] = xenotone_byte(px[2], s.bs, s.bm);
      });
      EXPECT_TRUE(same_pixels(want, got));

      Journal j = kelo_testing::read_journal(journal);
      EXPECT_EQ(j.status, KELO_PDB_SUCCESS);
      EXPECT_EQ(j.progress_texts, std::vector<std::string>{"Xenotone: Transforming..."});
      // Rows 3..32: reports on rows 10, 20 and 30, counted from the top of the selection.
      EXPECT_EQ(j.progress, (std::vector<double>{7.0 / 30, 17.0 / 30, 27.0 / 30}));
      // Two rows of tiles: 60 / 16 is 3 whole tiles, and a partly filled fourth completes each
      // row, so 2 * 3 + 2 = 8.
      EXPECT_EQ(j.tile_cache, std::vector<long>{2 * (60 / 16) + 2});
      EXPECT_EQ(j.displays_flushed, 0);
      EXPECT_TRUE(j.stored.empty());
      EXPECT_EQ(j.undo_steps, 1);
      // Must be an ASSERT, since the next line indexes the first update.
      ASSERT_EQ(j.updates.size(), 1u);
      // The first element is left out of the comparison. The other four are the selection's x, y,
      // width and height.
      EXPECT_EQ(std::vector<int>(j.updates[0].begin() + 1, j.updates[0].end()),
                (std::vector<int>{5, 3, 40, 30}));
    }
}

TEST_F(XenotoneRun, HostRefusesParametersOutsideTheirTypes) {
  // The input image is a valid RGB one, so only the parameters can be the reason for a refusal.
  kelo_testing::write_png(in, kelo_testing::make_pixels(KELO_RGB_IMAGE, 8, 8));
  struct Case {
    std::vector<std::string> args;
    const char *says;
  } cases[] = {
      {params(128, 0, 0, 0, 0, 0), "out of range -128..127"},  // INT8 is signed
      {params(0, 0, 0, 0, -129, 0), "out of range -128..127"},
      {{"redstretch=1", "greenstretch=1"}, "bluestretch"},  // missing parameters
  };
  for (const Case &c : cases) {
    kelo_testing::KeloResult r = run(kName, c.args);
    // The exit status 2 marks a call that the host refused. A plug-in that ran and failed gives 1,
    // as in the next test.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// The host does start the plug-in here, and the journal carries the plug-in's own execution error.
// No undo step and no progress text means that it refused before the filter began.
TEST_F(XenotoneRun, RefusesDrawablesThatAreNotRgb) {
  for (int type : {KELO_GRAY_IMAGE, KELO_GRAYA_IMAGE, KELO_INDEXED_IMAGE}) {
    SCOPED_TRACE(type);
    kelo_testing::write_png(in, kelo_testing::make_pixels(type, 12, 9));
    kelo_testing::KeloResult r = run(kName, params(50, 50, 50, 0, 0, 0));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    Journal j = kelo_testing::read_journal(journal);
    EXPECT_EQ(j.status, KELO_PDB_EXECUTION_ERROR);
    EXPECT_EQ(j.undo_steps, 0);
    EXPECT_TRUE(j.progress_texts.empty());
  }
}

// Whatever the store holds, the result is defined: fractions act as their
// integer part, huge or infinite products saturate, NaN gives 0, and a record
// of another size is ignored.
TEST_F(XenotoneRun, StoredValuesOfAnyKindAreSafe) {
  const double inf = std::numeric_limits<double>::infinity();
  // In the first row -0.5 acts as 0 and not as -1, so fractions are cut towards zero. The other
  // rows act as themselves, and xenotone_byte supplies the saturated and NaN results.
  struct Case {
    XenotoneValues v;
    XenotoneValues acts_as;
  } cases[] = {
      {{127.9, -0.5, 64.99, 0, 1, 0}, {127, 0, 64, 0, 1, 0}},
      {{1e300, -1e300, NAN, 0, 0, 1}, {1e300, -1e300, NAN, 0, 0, 1}},
      {{inf, -inf, 1e5, 1, 0, 1}, {inf, -inf, 1e5, 1, 0, 1}},
  };
  Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 64, 4, 9);
  for (const Case &c : cases) {
    store("plug_in_xenotone", record_bytes(c.v));
    Pixels got = run_ok(kName, input, {"--last-values"});
    const XenotoneValues &a = c.acts_as;
    Pixels want = expected_image(input, {0, 0, 64, 4}, [&](uint8_t *px) {
      px[0] = xenotone_byte(px[0], a.redstretch, a.redmode);
      px[1] = xenotone_byte(px[1], a.greenstretch, a.greenmode);
      px[2] = xenotone_byte(px[2], a.bluestretch, a.bluemode);
    });
    EXPECT_TRUE(same_pixels(want, got)) << c.v.redstretch;
  }
  std::vector<uint8_t> short_record = record_bytes(XenotoneValues{1, 1, 1, 2, 2, 2});
  // One byte less than the real record is enough to make it a record of another size.
  short_record.pop_back();
  store("plug_in_xenotone", short_record);
  Pixels got = run_ok(kName, value_strip(KELO_RGB_IMAGE, {0}), {"--last-values"});
  // For an input of 0 the defaults give 0 with cosine red and 127 with sine green and blue, which
  // shows that the defaults were in use.
  EXPECT_EQ(std::vector<int>(got.data.begin(), got.data.end()), (std::vector<int>{0, 127, 127}));
}

}  // namespace

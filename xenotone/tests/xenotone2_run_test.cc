// Xenotone2 run through the real `kelo` host on small image files.
#include <gtest/gtest.h>

#include <filesystem>

#include "colormap2.h"
#include "run_support.h"

namespace {

using kelo_testing::Journal;
using kelo_testing::Pixels;
using xenotone_test::expected_image;
using xenotone_test::record_bytes;
using xenotone_test::same_pixels;
using xenotone_test::value_strip;

const char *const kName = "plug_in_xenotone2";

// g_ascii_dtostr writes a decimal point in every locale, where printf could write a comma, and its
// digits are enough to read back the same double.
std::string number(double v) {
  char buf[64];
  g_ascii_dtostr(buf, sizeof buf, v);
  return buf;
}

// The order matters: tests replace single entries by index, with 0 to 5 for the waves, 6 for the
// model and 7 to 9 for the modes.
std::vector<std::string> params(const Xenotone2Values &v) {
  return {"redfrequency=" + number(v.redfrequency),
          "redangle=" + number(v.redangle),
          "greenfrequency=" + number(v.greenfrequency),
          "greenangle=" + number(v.greenangle),
          "bluefrequency=" + number(v.bluefrequency),
          "blueangle=" + number(v.blueangle),
          "colormodel=" + std::to_string(v.colormodel),
          "redmode=" + std::to_string(v.redmode),
          "greenmode=" + std::to_string(v.greenmode),
          "bluemode=" + std::to_string(v.bluemode)};
}

// The same wave for all three channels; the model and the modes keep their defaults, which are RGB
// with every channel on.
Xenotone2Values rgb(double f, double a) {
  Xenotone2Values v;
  v.redfrequency = v.greenfrequency = v.bluefrequency = f;
  v.redangle = v.greenangle = v.blueangle = a;
  return v;
}

// HSL with the given channels on; the frequencies and angles keep their defaults.
Xenotone2Values hsl(int hmode, int smode, int lmode) {
  Xenotone2Values v;
  v.colormodel = XENOTONE2_HSL_MODEL;
  v.redmode = hmode, v.greenmode = smode, v.bluemode = lmode;
  return v;
}

// The plain per-pixel transform of the colour-map module.
void map_pixel(uint8_t *px, const Xenotone2Values &v) {
  gint16 r = px[0], g = px[1], b = px[2];
  transform(&r, &g, &b, v);
  px[0] = (uint8_t)r, px[1] = (uint8_t)g, px[2] = (uint8_t)b;
}

// Reads only row 0 and the first three channels, which is enough for the one-row strips from
// value_strip.
std::vector<std::vector<int>> pixels_of(const Pixels &p) {
  std::vector<std::vector<int>> out;
  for (int x = 0; x < p.width; x++) out.push_back({p.at(x, 0)[0], p.at(x, 0)[1], p.at(x, 0)[2]});
  return out;
}

class Xenotone2Run : public xenotone_test::KeloRun {};

// At frequency 0 the input no longer matters and the phase alone sets the result: 128 at 0 degrees
// and 255 at 90. A shift of 180 degrees turns the low point at 64 into 255.
TEST_F(Xenotone2Run, RgbWorkedValues) {
  struct Case {
    double f, a;
    std::vector<int> in, out;
  } cases[] = {
      // One full period: sin(-pi) is a hair below 0, so 0 maps to 127.
      {1, 0, {0, 64, 128, 191, 255}, {127, 0, 129, 255, 128}},
      {1, 180, {64}, {255}},                       // the phase shift inverts the curve
      {0, 0, {0, 77, 255}, {128, 128, 128}},       // frequency 0: the constant 128 at a = 0
      {0, 90, {0, 77, 255}, {255, 255, 255}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("f " + number(c.f) + " a " + number(c.a));
    // A strip holds one input value per pixel, so a single run of the program covers a whole row
    // of the table.
    Pixels got = run_ok(kName, value_strip(KELO_RGB_IMAGE, c.in), params(rgb(c.f, c.a)));
    std::vector<std::vector<int>> want;
    // The inputs are grey and all channels share one wave, so the results must be grey too.
    for (int v : c.out) want.push_back({v, v, v});
    EXPECT_EQ(pixels_of(got), want);
  }
}

TEST_F(Xenotone2Run, HslCases) {
  struct Case {
    const char *what;
    Xenotone2Values v;
    std::vector<int> in, out;
  } cases[] = {
      {"mid-grey, lightness only", hsl(0, 0, 1), {128, 128, 128}, {129, 129, 129}},
      {"red keeps its hue of 1", hsl(0, 1, 1), {255, 0, 0}, {255, 0, 0}},
      {"so does a dark red", hsl(0, 1, 1), {90, 20, 20}, {90, 20, 20}},
      {"a model that does not exist", [] {
         // A function called on the spot, so that a record with one changed field can stand inside
         // the table. With model 2 the pixel comes back as it was.
         Xenotone2Values v = rgb(2, 45);
         v.colormodel = 2;
         return v;
       }(), {10, 200, 30}, {10, 200, 30}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Pixels input = kelo_testing::solid_pixels(KELO_RGB_IMAGE, 3, 2, {(uint8_t)c.in[0],
                                              (uint8_t)c.in[1], (uint8_t)c.in[2]});
    Pixels got = run_ok(kName, input, params(c.v));
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 3; x++)
        EXPECT_EQ(std::vector<int>(got.at(x, y), got.at(x, y) + 3), c.out) << x << "," << y;
  }
}

// Both models on RGB and RGBA with small tiles and a selection: the selection
// gets the colour map's plain transform, the rest and the alpha stay.
TEST_F(Xenotone2Run, BothModelsMapTheSelection) {
  Xenotone2Values sets[] = {rgb(1, 0), rgb(2.5, 33), hsl(1, 1, 1), hsl(1, 0, 1), hsl(0, 1, 0)};
  // These changes give the channels different waves and switch green off in one RGB set, so
  // swapped channels or an ignored mode would show.
  sets[3].redfrequency = 3.2, sets[3].blueangle = 300;
  sets[4].greenfrequency = 0.4, sets[4].greenangle = 90;
  sets[1].greenmode = 0;
  // Must match the --selection text below. It covers columns 7 to 37 and rows 4 to 30, so with
  // tiles of 8 it starts and ends inside tiles and crosses several borders.
  const xenotone_test::Rect sel{7, 4, 31, 27};
  for (int type : {KELO_RGB_IMAGE, KELO_RGBA_IMAGE})
    for (const Xenotone2Values &v : sets) {
      SCOPED_TRACE("type " + std::to_string(type) + " model " + std::to_string(v.colormodel));
      Pixels input = kelo_testing::make_pixels(type, 50, 40, 11 + type);
      std::vector<std::string> args = params(v);
      args.insert(args.end(), {"--selection", "7,4,31,27", "--tile-size", "8"});
      Pixels got = run_ok(kName, input, args);
      EXPECT_TRUE(same_pixels(expected_image(input, sel, [&](uint8_t *px) { map_pixel(px, v); }),
                              got));
      Journal j = kelo_testing::read_journal(journal);
      EXPECT_EQ(j.progress_texts, std::vector<std::string>{"Xenotone2: Transforming..."});
      // Rows 4..30: reports on rows 10, 20 and 30.
      EXPECT_EQ(j.progress, (std::vector<double>{6.0 / 27, 16.0 / 27, 26.0 / 27}));
      // The division is an integer one: 50 / 8 is 6, which gives 14. That equals two rows of the 7
      // tiles needed to span 50 pixels.
      EXPECT_EQ(j.tile_cache, std::vector<long>{2 * (50 / 8) + 2});
      // A run with explicit parameters neither flushes displays nor stores its values, yet it
      // still makes one undo step.
      EXPECT_EQ(j.displays_flushed, 0);
      EXPECT_TRUE(j.stored.empty());
      EXPECT_EQ(j.undo_steps, 1);
    }
}

// Each mode counts as on when it is not 0; the stored record is what a run
// with last values uses, defaults first.
TEST_F(Xenotone2Run, ModesAndLastValues) {
  Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 20, 6, 5);
  Xenotone2Values v = rgb(1.5, 20);
  std::vector<std::string> args = params(v);
  // Only the text arguments get -7 and 100. The expected record keeps the default 1 for red and
  // blue, so the pictures agree only if any non-zero value means on.
  args[7] = "redmode=-7";
  args[8] = "greenmode=0";
  args[9] = "bluemode=100";
  Pixels got = run_ok(kName, input, args);
  v.greenmode = 0;
  EXPECT_TRUE(same_pixels(
      expected_image(input, {0, 0, 20, 6}, [&](uint8_t *px) { map_pixel(px, v); }), got));

  // The run before this one had explicit parameters and stored nothing, so the store is still
  // empty and the defaults apply.
  got = run_ok(kName, input, {"--last-values"});
  EXPECT_TRUE(same_pixels(expected_image(input, {0, 0, 20, 6},
                                         [&](uint8_t *px) { map_pixel(px, Xenotone2Values{}); }),
                          got));
  Xenotone2Values stored_values = hsl(1, 0, 1);
  stored_values.redfrequency = 4;
  store("plug_in_xenotone2", record_bytes(stored_values));
  got = run_ok(kName, input, {"--last-values"});
  EXPECT_TRUE(same_pixels(expected_image(input, {0, 0, 20, 6},
                                         [&](uint8_t *px) { map_pixel(px, stored_values); }),
                          got));
  // Unlike the run with explicit parameters, one with last values does flush the displays.
  EXPECT_GE(kelo_testing::read_journal(journal).displays_flushed, 1);
}

TEST_F(Xenotone2Run, HostRefusesWhatTheTypesCannotHold) {
  kelo_testing::write_png(in, kelo_testing::make_pixels(KELO_RGB_IMAGE, 8, 8));
  // The modes and the model travel as int8, so 128 and 300 are out of range; the frequencies and
  // angles must be finite.
  for (auto [index, text] : {std::pair{0, "redfrequency=nan"}, {1, "redangle=inf"},
                             {4, "bluefrequency=-inf"}, {6, "colormodel=128"},
                             {9, "bluemode=300"}}) {
    std::vector<std::string> args = params(Xenotone2Values{});
    args[index] = text;
    kelo_testing::KeloResult r = run(kName, args);
    // Status 2 is kelo's refusal of the arguments. No output file may appear, and as the test's
    // directory is new, none can be left from an earlier run.
    EXPECT_EQ(r.status, 2) << text << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(out)) << text;
  }
}

TEST_F(Xenotone2Run, RefusesDrawablesThatAreNotRgb) {
  for (int type : {KELO_GRAY_IMAGE, KELO_INDEXED_IMAGE}) {
    kelo_testing::write_png(in, kelo_testing::make_pixels(type, 12, 9));
    kelo_testing::KeloResult r = run(kName, params(Xenotone2Values{}));
    // Here the arguments are fine and the plug-in itself refuses the drawable, so kelo ends with 1
    // instead of 2 and the journal records the plug-in's status.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(kelo_testing::read_journal(journal).status, KELO_PDB_EXECUTION_ERROR);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace

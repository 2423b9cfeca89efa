// mosaic through the real `kelo` host on small PNG files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kelo.h"
#include "kelo_testing.h"
#include "reference.h"

namespace {

using kelo_testing::Pixels;

// Seventeen significant digits let a double survive the trip through text exactly, so the plug-in
// gets the same values as the in-memory reference. The longest result, such as a negative number
// with a three-digit exponent, takes 24 characters and fits the buffer.
std::string num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Tests overwrite entries by position (0 for tile_size, 6 for antialiasing, 8 for tile_type), so
// reordering this list or inserting into it would silently change what they exercise.
std::vector<std::string> params_of(const MosaicParams &p) {
  return {"tile_size=" + num(p.tile_size),
          "tile_height=" + num(p.tile_height),
          "tile_spacing=" + num(p.tile_spacing),
          "tile_neatness=" + num(p.tile_neatness),
          "light_dir=" + num(p.light_dir),
          "color_variation=" + num(p.color_variation),
          "antialiasing=" + std::to_string(p.antialiasing),
          "color_averaging=" + std::to_string(p.color_averaging),
          "tile_type=" + std::to_string(p.tile_type),
          "tile_surface=" + std::to_string(p.tile_surface),
          "grout_color=" + std::to_string(p.grout_color)};
}

// The folder must stay the first member: members are built in declaration order and the paths
// below come from it. Each fixture has its own home, so values stored by one run cannot reach
// another test.
struct Fixture {
  kelo_testing::TempDir dir;
  std::string in = dir.file("in.png"), out = dir.file("out.png"),
              journal = dir.file("journal.json"), home = dir.file("home");
};

kelo_testing::KeloResult run(Fixture &f, const std::vector<std::string> &params,
                             std::vector<std::string> extra = {}) {
  // Here --tile-size is an option of the host, separate from the plug-in's tile_size parameter.
  // The tile cache expected in JournalAndProgress depends on this 16.
  std::vector<std::string> args = {"run", "plug_in_mosaic", "-i", f.in, "-o", f.out,
                                   "--journal", f.journal, "--tile-size", "16"};
  // Host options go in before the name=value words, which end the command line.
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), params.begin(), params.end());
  return kelo_testing::run_kelo(args, f.home);
}

TEST(MosaicRun, Registration) {
  kelo_testing::TempDir dir;
  kelo_testing::KeloResult r = kelo_testing::run_kelo({"procedures", "plug_in_mosaic"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char *text :
       {"Convert the input drawable into a collection of tiles",
        "Help not yet written for this plug-in", "<Image>/Filters/Render/Pattern/Mosaic...",
        "RGB*, GRAY*", "Average diameter of each tile (in pixels)",
        "Deviation from perfectly formed tiles (0.0 - 1.0)",
        "Tile geometry: { SQUARES (0), HEXAGONS (1), OCTAGONS (2) }",
        "Grout color (black/white or fore/background): { BW (0), FG_BG (1) }"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << " missing in:\n" << r.out;
}

// Every drawable type and tiling, with and without supersampling and
// averaging, rough and smooth, on a selection away from the corner: the
// selection gets the pipeline's pixels, the rest stays.
TEST(MosaicRun, PixelsInsideTheSelectionOnly) {
  struct Case {
    const char *name;
    // A plain function pointer is enough because the lambdas below capture nothing. Each one
    // changes a fresh copy of the defaults, so cases do not build on each other.
    void (*edit)(MosaicParams &);
  } cases[] = {
      {"defaults", [](MosaicParams &) {}},
      {"squares, image fill, rough", [](MosaicParams &p) {
         // Rough tiles draw random numbers while painting, so this case matches only if the
         // plug-in makes the same draws in the same order as the reference, which restarts the
         // generator with seed 1.
         p.tile_type = SQUARES, p.color_averaging = 0, p.tile_surface = ROUGH, p.tile_size = 9;
       }},
      {"octagons, no supersampling", [](MosaicParams &p) {
         p.tile_type = OCTAGONS, p.antialiasing = 0, p.color_variation = 1, p.light_dir = 30;
       }},
      {"wide spacing, ragged", [](MosaicParams &p) {
         p.tile_spacing = 6, p.tile_neatness = 0, p.tile_height = 9, p.tile_size = 11;
       }},
  };
  const int types[] = {KELO_RGB_IMAGE, KELO_RGBA_IMAGE, KELO_GRAY_IMAGE, KELO_GRAYA_IMAGE};
  for (const Case &k : cases)
    for (int type : types) {
      MosaicParams p = mosaic_default_params;
      k.edit(p);
      Fixture f;
      const Pixels input = kelo_testing::make_pixels(type, 45, 38, 3);
      kelo_testing::write_png(f.in, input);
      // The selection spans columns 7 to 37 and rows 5 to 31 of a 45 by 38 picture, which leaves
      // untouched pixels on all four sides.
      kelo_testing::KeloResult r = run(f, params_of(p), {"--selection", "7,5,31,27"});
      ASSERT_EQ(r.status, 0) << k.name << ": " << r.err;
      const Pixels out = kelo_testing::read_image(f.out);
      // One comparison checks both halves of the promise: the reference starts as a copy of the
      // input and replaces only the selection, so a stray write outside it fails here too.
      EXPECT_EQ(out.data, mosaic_reference::render(input, 7, 5, 31, 27, p).data)
          << k.name << ", type " << type;
      // Guards against a plug-in and a reference that agree merely because neither changed
      // anything.
      EXPECT_NE(out.data, input.data) << k.name;
    }
}

TEST(MosaicRun, JournalAndProgress) {
  Fixture f;
  kelo_testing::write_png(f.in, kelo_testing::make_pixels(KELO_RGB_IMAGE, 40, 20));
  kelo_testing::KeloResult r = run(f, params_of(mosaic_default_params));
  ASSERT_EQ(r.status, 0) << r.err;
  const kelo_testing::Journal j = kelo_testing::read_journal(f.journal);
  EXPECT_EQ(j.status, KELO_PDB_SUCCESS);
  EXPECT_EQ(j.progress_texts, (std::vector<std::string>{"Finding Edges...", "Rendering Tiles..."}));
  // 2 (40 + 20) = 120 gradient steps, one report each, then 1.0; then one
  // report per cell, then 1.0.
  ASSERT_GT(j.progress.size(), 121u);
  // Reports count finished steps: index 0 is step 1 of 120, index 119 is step 120, and index 120
  // is the closing 1.0. The tile walk then starts again from 0.0 at index 121.
  EXPECT_DOUBLE_EQ(j.progress[0], 1.0 / 120);
  EXPECT_DOUBLE_EQ(j.progress[119], 1.0);
  EXPECT_DOUBLE_EQ(j.progress[120], 1.0);
  EXPECT_DOUBLE_EQ(j.progress[121], 0.0);
  EXPECT_DOUBLE_EQ(j.progress.back(), 1.0);
  // The division is in integers: 40 / 16 gives 2, so the expected cache is 2 * 2 + 2 = 6 tiles.
  EXPECT_EQ(j.tile_cache, std::vector<long>{2 * (40 / 16) + 2});
  EXPECT_EQ(j.undo_steps, 1);
  EXPECT_EQ(j.displays_flushed, 0);
  EXPECT_TRUE(j.stored.empty());
}

// Flags are any non-zero value; enums are compared as unsigned; doubles
// outside the dialog's ranges render.
TEST(MosaicRun, FlagsAndUncheckedDoubles) {
  Fixture f;
  const Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 30, 30, 8);
  kelo_testing::write_png(f.in, input);
  MosaicParams p = mosaic_default_params;
  std::vector<std::string> args = params_of(p);
  // Only the words sent to the host change. The reference still renders the default flags, so 5
  // and -3 must act just as those do.
  args[6] = "antialiasing=5";
  args[7] = "color_averaging=-3";
  ASSERT_EQ(run(f, args).status, 0);
  EXPECT_EQ(kelo_testing::read_image(f.out).data, mosaic_reference::render(input, 0, 0, 30, 30, p).data);

  MosaicParams odd = mosaic_default_params;
  // A tile_size of 2.5 is accepted while 0.5 is refused in the next test. The other values are far
  // out of range or negative and must still give the reference's pixels.
  odd.tile_size = 2.5, odd.tile_neatness = 1e9, odd.tile_spacing = -40, odd.light_dir = -720;
  odd.color_variation = 7, odd.tile_height = -1;
  Fixture g;
  kelo_testing::write_png(g.in, input);
  kelo_testing::KeloResult r = run(g, params_of(odd));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kelo_testing::read_image(g.out).data, mosaic_reference::render(input, 0, 0, 30, 30, odd).data);
}

TEST(MosaicRun, RefusedParametersChangeNothing) {
  const struct {
    // Position in the list from params_of; it must name the same parameter as the text in value.
    int index;
    const char *value;
  } cases[] = {{8, "tile_type=3"},       {8, "tile_type=-1"},        {9, "tile_surface=2"},
               {10, "grout_color=-1"},   {0, "tile_size=0.5"},       {0, "tile_size=-15"},
               {0, "tile_size=3e7"}};
  for (const auto &c : cases) {
    // A new folder per case, so the journal read below cannot be one left by an earlier case.
    Fixture f;
    const Pixels input = kelo_testing::make_pixels(KELO_GRAY_IMAGE, 12, 12);
    kelo_testing::write_png(f.in, input);
    std::vector<std::string> args = params_of(mosaic_default_params);
    args[c.index] = c.value;
    kelo_testing::KeloResult r = run(f, args);
    // A calling error gives exit status 2, unlike the 1 of an execution error, and the journal is
    // still written.
    EXPECT_EQ(r.status, 2) << c.value << ": " << r.err;
    const kelo_testing::Journal j = kelo_testing::read_journal(f.journal);
    EXPECT_EQ(j.status, KELO_PDB_CALLING_ERROR) << c.value;
    EXPECT_EQ(j.undo_steps, 0) << c.value;
    EXPECT_TRUE(j.progress_texts.empty()) << c.value;
  }
}

// FG_BG on gray with alpha: the grout is the background's red component,
// opaque; lit edges move toward the foreground's red.
TEST(MosaicRun, ForegroundAndBackgroundOnGrayWithAlpha) {
  Fixture f;
  Pixels input = kelo_testing::make_pixels(KELO_GRAYA_IMAGE, 32, 32, 4);
  // Gray and alpha alternate, so odd indices are alpha. With every input alpha at 10, an alpha of
  // 255 in the output cannot be the source's own.
  for (size_t i = 1; i < input.data.size(); i += 2) input.data[i] = 10;  // nearly transparent
  kelo_testing::write_png(f.in, input);
  MosaicParams p = mosaic_default_params;
  // Without supersampling, tile edges are not blended into the grout, so grout pixels keep the
  // exact background value and can be counted below.
  p.grout_color = FG_BG, p.tile_spacing = 4, p.antialiasing = 0;
  kelo_testing::KeloResult r =
      run(f, params_of(p), {"--foreground", "e01020", "--background", "406080"});
  ASSERT_EQ(r.status, 0) << r.err;
  const guchar fg[3] = {0xe0, 0x10, 0x20}, bg[3] = {0x40, 0x60, 0x80};
  const Pixels out = kelo_testing::read_image(f.out);
  EXPECT_EQ(out.data, mosaic_reference::render(input, 0, 0, 32, 32, p, fg, bg).data);
  int grout = 0;
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++)
      if (out.at(x, y)[0] == 0x40 && out.at(x, y)[1] == 255) grout++;
  EXPECT_GT(grout, 50);
}

TEST(MosaicRun, LastValuesBeforeAnyStoreUseTheDefaults) {
  Fixture f;
  const Pixels input = kelo_testing::make_pixels(KELO_RGBA_IMAGE, 24, 20);
  kelo_testing::write_png(f.in, input);
  // Called directly because run() always adds parameter words, and here the values must come from
  // --last-values alone. The home is new, so nothing has been stored yet.
  kelo_testing::KeloResult r = kelo_testing::run_kelo(
      {"run", "plug_in_mosaic", "-i", f.in, "-o", f.out, "--last-values", "--journal", f.journal},
      f.home);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kelo_testing::read_image(f.out).data,
            mosaic_reference::render(input, 0, 0, 24, 20, mosaic_default_params).data);
  const kelo_testing::Journal j = kelo_testing::read_journal(f.journal);
  // This mode flushes the displays once, where the run with explicit parameters in
  // JournalAndProgress flushes none. Neither stores values.
  EXPECT_EQ(j.displays_flushed, 1);
  EXPECT_TRUE(j.stored.empty());
}

TEST(MosaicRun, IndexedDrawableIsAnExecutionError) {
  Fixture f;
  kelo_testing::write_png(f.in, kelo_testing::make_pixels(KELO_INDEXED_IMAGE, 12, 12));
  kelo_testing::KeloResult r = run(f, params_of(mosaic_default_params));
  EXPECT_EQ(r.status, 1) << r.err;
  const kelo_testing::Journal j = kelo_testing::read_journal(f.journal);
  EXPECT_EQ(j.status, KELO_PDB_EXECUTION_ERROR);
  // No progress text and no undo step show that the drawable is refused before edge finding
  // begins.
  EXPECT_TRUE(j.progress_texts.empty());
  EXPECT_EQ(j.undo_steps, 0);
}

}  // namespace

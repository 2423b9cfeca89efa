// sinus through the real host: `kelo run plug_in_sinus` on small PNG files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kelo.h"
#include "kelo_testing.h"
#include "reference.h"

namespace {

namespace ref = sinus_reference;
using kelo_testing::Pixels;

// One non-interactive call: the settings and how the colours are chosen.
struct Call {
  // The from and to colours in here are not sent to the plug-in; resolved() overwrites them from
  // the fields below.
  ref::Settings s;
  // 0 draws white to black, 1 background to foreground, and other values col1 to col2 (see
  // resolved()).
  int colors = 2;
  int col1[3] = {255, 255, 0}, col2[3] = {0, 0, 255};
  double alpha1 = 1.0, alpha2 = 1.0;
  // Six hex digits with no leading '#', because hex_byte() counts its digit pairs from the first
  // character.
  std::string foreground = "000000", background = "ffffff";
};

// Components must be 0..255: two digits each plus the terminator take 7 of the 8 bytes. {255, 255,
// 0} gives "ffff00".
std::string hex(const int rgb[3]) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return buf;
}

// 17 significant digits identify a double exactly, so the text does not round the value that the
// reference is computed from. %g switches to an exponent for large values, so even 1e300 stays far
// below 40 characters.
std::string num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// The settings as name=value arguments. Foreground and background are missing here because run()
// passes them as host options.
std::vector<std::string> params(const Call &c) {
  return {"xscale=" + num(c.s.xscale),   "yscale=" + num(c.s.yscale),
          "complex=" + num(c.s.complex), "seed=" + std::to_string(c.s.seed),
          "tiling=" + std::to_string(c.s.tiling), "perturb=" + std::to_string(c.s.perturb),
          "colors=" + std::to_string(c.colors), "col1=" + hex(c.col1),
          "col2=" + hex(c.col2),         "alpha1=" + num(c.alpha1),
          "alpha2=" + num(c.alpha2),     "blend=" + std::to_string(c.s.blend),
          "blend_power=" + num(c.s.blend_power)};
}

// Byte i of an "rrggbb" string: for "102030" and i = 1 it reads "20", which is 32.
int hex_byte(const std::string &h, int i) { return std::stoi(h.substr(2 * i, 2), nullptr, 16); }

// The settings the pattern is drawn with once the colour source is applied:
// gray drawables never look at the colours, only at the alphas.
ref::Settings resolved(const Call &c) {
  ref::Settings s = c.s;
  // Clamped first, then truncated rather than rounded: 0.5 gives 127 (from 127.5), 3 gives 255 and
  // -1 gives 0.
  const int a1 = (int)std::trunc(std::clamp(c.alpha1, 0.0, 1.0) * 255);
  const int a2 = (int)std::trunc(std::clamp(c.alpha2, 0.0, 1.0) * 255);
  for (int i = 0; i < 3; i++) {
    if (c.colors == 0) {
      s.from[i] = 255;
      s.to[i] = 0;
    } else if (c.colors == 1) {
      // The pattern starts at the background and ends at the foreground; swapping the two would
      // invert the expected picture.
      s.from[i] = hex_byte(c.background, i);
      s.to[i] = hex_byte(c.foreground, i);
    } else {
      // Out-of-range sources land here as well, so the case with colors = 5 expects col1 and col2.
      s.from[i] = c.col1[i];
      s.to[i] = c.col2[i];
    }
  }
  // The alphas apply to every colour source, black and white included.
  s.from[3] = a1;
  s.to[3] = a2;
  return s;
}

// Paths for one run of the host. dir has to stay the first member: members are initialised in
// declaration order, and the paths below are made from it.
struct Fixture {
  kelo_testing::TempDir dir;
  std::string in = dir.file("in.png"), out = dir.file("out.png"),
              journal = dir.file("journal.json"), home = dir.file("home");
};

// The caller writes f.in beforehand and checks the returned status. Host options in extra, such as
// a selection, go ahead of the name=value settings.
kelo_testing::KeloResult run(Fixture &f, const Call &c, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"run",          "plug_in_sinus", "-i",           f.in,
                                   "-o",           f.out,           "--journal",    f.journal,
                                   "--tile-size",  "16",            "--foreground", c.foreground,
                                   "--background", c.background};
  args.insert(args.end(), extra.begin(), extra.end());
  for (const std::string &p : params(c)) args.push_back(p);
  return kelo_testing::run_kelo(args, f.home);
}

// Pixels of the picture after the call: the pattern inside the rectangle
// (drawable coordinates), the input outside.
Pixels expected(const Pixels &input, const Call &c, int x, int y, int w, int h) {
  // Rendered at the size of the whole drawable even for a selection, because the pattern is
  // positioned by the drawable and not by the rectangle.
  const std::vector<uint8_t> pattern =
      ref::render(resolved(c), input.width, input.height, input.bpp);
  Pixels p = input;
  // The rectangle is not clipped, so it must lie inside the picture. The pattern is packed without
  // row padding: in a 50 pixel wide RGB image, pixel (11, 7) starts at byte (7 * 50 + 11) * 3 =
  // 1083.
  for (int row = y; row < y + h; row++)
    for (int col = x; col < x + w; col++)
      std::copy_n(&pattern[((size_t)row * input.width + col) * input.bpp], input.bpp,
                  p.at(col, row));
  return p;
}

// Returns -1 when size or channel count differ, so a comparison with 0 fails and the message tells
// a wrong shape from wrong pixels.
int differing_pixels(const Pixels &a, const Pixels &b) {
  if (a.width != b.width || a.height != b.height || a.bpp != b.bpp) return -1;
  int n = 0;
  // A pixel counts once however many of its channels differ.
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) n += !std::equal(a.at(x, y), a.at(x, y) + a.bpp, b.at(x, y));
  return n;
}

// Looks for each text as an exact substring of the host's listing, so a change of wording in the
// registration has to be repeated here letter for letter.
TEST(SinusRun, Registration) {
  kelo_testing::TempDir dir;
  kelo_testing::KeloResult r = kelo_testing::run_kelo({"procedures", "plug_in_sinus"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char *text :
       {"Generates a texture with sinus functions", "<Image>/Filters/Render/Sinus...",
        "RGB*, GRAY*", "run_mode", "xscale", "yscale", "complex", "seed", "tiling", "perturb",
        "colors", "col1", "col2", "alpha1", "alpha2", "blend", "blend_power",
        "Scale value dor y axis", "Power used to strech the blend"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << " missing in:\n" << r.out;
}

// Every drawable type with a spread of settings; 16-pixel tiles so the
// pieces do not line up with the picture.
TEST(SinusRun, PixelsFollowTheFormula) {
  // edit is a plain function pointer, so the lambdas cannot capture. Each one changes a default
  // Call and lists just what differs from the defaults.
  struct Case {
    const char *name;
    void (*edit)(Call &);
  } cases[] = {
      {"defaults", [](Call &) {}},
      {"ideal untiled", [](Call &c) { c.s.perturb = 0; c.s.tiling = 0; c.s.seed = 1234; }},
      {"bilinear power", [](Call &c) { c.s.blend = 1; c.s.blend_power = 1.5; c.s.xscale = 3.25; }},
      {"sinusoidal", [](Call &c) { c.s.blend = 2; c.s.blend_power = -2; c.s.complex = 4.5; }},
      {"black and white", [](Call &c) { c.colors = 0; c.alpha1 = 0.2; c.alpha2 = 0.9; }},
      {"foreground and background",
       [](Call &c) { c.colors = 1; c.foreground = "102030"; c.background = "c0b0a0"; }},
      {"unknown colour source",
       [](Call &c) { c.colors = 5; c.col1[0] = 12; c.col2[2] = 99; c.alpha1 = 0.5; }},
      {"unknown blend", [](Call &c) { c.s.blend = 9; c.s.yscale = 77; }},
      {"clamped alphas", [](Call &c) { c.alpha1 = 3; c.alpha2 = -1; }},
      {"huge scales", [](Call &c) { c.s.xscale = 1e300; c.s.yscale = -1e300; }},
      {"negative seed", [](Call &c) { c.s.seed = -2147483647 - 1; c.s.complex = -2.5; }},
  };
  // Colour and gray, each with and without alpha, so that every case meets all four pixel layouts.
  const int types[] = {KELO_RGB_IMAGE, KELO_RGBA_IMAGE, KELO_GRAY_IMAGE, KELO_GRAYA_IMAGE};
  for (const Case &k : cases) {
    Call c;
    k.edit(c);
    for (int type : types) {
      // A new directory for each combination keeps a run from reading the output of the one
      // before.
      Fixture f;
      // With 16-pixel tiles, 37 x 29 splits into 16 + 16 + 5 columns and 16 + 13 rows, so partial
      // tiles occur at both far edges.
      const Pixels input = kelo_testing::make_pixels(type, 37, 29, 5);
      kelo_testing::write_png(f.in, input);
      kelo_testing::KeloResult r = run(f, c);
      // A failed run ends the test here, before the output is read; a pixel mismatch below lets
      // the remaining combinations run.
      ASSERT_EQ(r.status, 0) << k.name << ", type " << type << ": " << r.err;
      EXPECT_EQ(differing_pixels(kelo_testing::read_image(f.out), expected(input, c, 0, 0, 37, 29)),
                0)
          << k.name << ", type " << type;
    }
  }
}

// A selection in the middle gets the pixels of the whole-drawable pattern
// there, everything else stays; progress still runs up to 1.
TEST(SinusRun, SelectionInTheMiddle) {
  // The selection covers columns 11..33 and rows 7..25, so it crosses the tile borders at 16 and
  // 32 across and at 16 down.
  for (int type : {KELO_RGB_IMAGE, KELO_GRAYA_IMAGE}) {
    Fixture f;
    const Pixels input = kelo_testing::make_pixels(type, 50, 40, 9);
    kelo_testing::write_png(f.in, input);
    Call c;
    c.s.tiling = 0;
    kelo_testing::KeloResult r = run(f, c, {"--selection", "11,7,23,19"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(differing_pixels(kelo_testing::read_image(f.out), expected(input, c, 11, 7, 23, 19)),
              0);
    const kelo_testing::Journal j = kelo_testing::read_journal(f.journal);
    // Must come before back(), which is undefined on an empty vector.
    ASSERT_FALSE(j.progress.empty());
    EXPECT_DOUBLE_EQ(j.progress.back(), 1.0);
    // Equal neighbours pass; a report lower than the one before it fails.
    EXPECT_TRUE(std::is_sorted(j.progress.begin(), j.progress.end()));
    ASSERT_EQ(j.updates.size(), 1u);
    // The first entry of an update is skipped; the other four are x, y, width and height and must
    // equal the selection.
    EXPECT_EQ(std::vector<int>(j.updates[0].begin() + 1, j.updates[0].end()),
              (std::vector<int>{11, 7, 23, 19}));
  }
}

TEST(SinusRun, NonInteractiveJournal) {
  Fixture f;
  kelo_testing::write_png(f.in, kelo_testing::make_pixels(KELO_RGB_IMAGE, 40, 20));
  kelo_testing::KeloResult r = run(f, Call{});
  ASSERT_EQ(r.status, 0) << r.err;
  const kelo_testing::Journal j = kelo_testing::read_journal(f.journal);
  EXPECT_EQ(j.status, KELO_PDB_SUCCESS);
  EXPECT_EQ(j.progress_texts, std::vector<std::string>{"Sinus: rendering..."});
  // One report per tile-sized piece: 3 x 2 pieces of at most 16 x 16.
  EXPECT_EQ(j.progress.size(), 6u);
  EXPECT_EQ(j.tile_cache, std::vector<long>{1});
  EXPECT_EQ(j.undo_steps, 1);
  // A non-interactive call neither flushes the displays nor stores its settings.
  EXPECT_EQ(j.displays_flushed, 0);
  EXPECT_TRUE(j.stored.empty());
}

// Without anything stored, a last-values run uses the defaults, and flushes
// the displays without storing.
TEST(SinusRun, LastValuesBeforeAnyStoreUseTheDefaults) {
  Fixture f;
  const Pixels input = kelo_testing::make_pixels(KELO_RGBA_IMAGE, 30, 30);
  kelo_testing::write_png(f.in, input);
  // Calls the host directly because run() would pass every setting. With none given, comparing
  // against Call{} below also ties the plug-in's own defaults to those written in Call.
  kelo_testing::KeloResult r = kelo_testing::run_kelo(
      {"run", "plug_in_sinus", "-i", f.in, "-o", f.out, "--last-values", "--journal", f.journal},
      f.home);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(differing_pixels(kelo_testing::read_image(f.out), expected(input, Call{}, 0, 0, 30, 30)),
            0);
  const kelo_testing::Journal j = kelo_testing::read_journal(f.journal);
  // One flush here, against none in the non-interactive run.
  EXPECT_EQ(j.displays_flushed, 1);
  EXPECT_TRUE(j.stored.empty());
}

TEST(SinusRun, IndexedDrawableIsAnExecutionError) {
  Fixture f;
  Pixels indexed = kelo_testing::make_pixels(KELO_INDEXED_IMAGE, 12, 12);
  kelo_testing::write_png(f.in, indexed);
  kelo_testing::KeloResult r = run(f, Call{});
  // The host exits with 1 but still writes the journal, which holds the plug-in's own status.
  EXPECT_EQ(r.status, 1) << r.err;
  const kelo_testing::Journal j = kelo_testing::read_journal(f.journal);
  EXPECT_EQ(j.status, KELO_PDB_EXECUTION_ERROR);
  // No progress text and no undo step: the drawable is refused before any drawing begins.
  EXPECT_TRUE(j.progress_texts.empty());
  EXPECT_EQ(j.undo_steps, 0);
}

}  // namespace

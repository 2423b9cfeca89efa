// Brushmill through the real `kelo` host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "settings.h"
#include "kelo.h"
#include "kelo_testing.h"
#include "files/last_values.h"

namespace {

using kelo_testing::Pixels;

// The directory must stay the first member, because the paths after it are built from it and
// members are initialized in order.
struct Fixture {
  kelo_testing::TempDir dir;
  std::string in = dir.file("in.png"), out = dir.file("out.png"),
              journal = dir.file("journal.json"), home = dir.file("home");
  // Saves the settings as the raw bytes of the struct, under the plug-in's key, in the home folder
  // that run() passes to the host. A later --last-values run then finds them.
  void store(const brushmill_vals_t &v) {
    kelo::host::LastValuesStore s;
    const uint8_t *p = (const uint8_t *)&v;
    s.set(BRUSHMILL_DATA_KEY, std::vector<uint8_t>(p, p + sizeof v));
    std::string error;
    // The home folder does not exist yet, and it is needed before the store can be saved into it.
    ASSERT_EQ(system(("mkdir -p '" + home + "'").c_str()), 0);
    ASSERT_TRUE(s.save(home + "/last-values", error)) << error;
  }
};

// Tiles of 16 pixels make even small images span several: 64 x 48 is 4 x 3 tiles. The extra
// arguments go last.
kelo_testing::KeloResult run(Fixture &f, std::vector<std::string> extra) {
  std::vector<std::string> args = {"run", "plug_in_brushmill", "-i", f.in, "-o", f.out,
                                   "--journal", f.journal, "--tile-size", "16"};
  args.insert(args.end(), extra.begin(), extra.end());
  return kelo_testing::run_kelo(args, f.home);
}

// Counts the differing pixels within the rectangle, or those outside it when inside is false. Both
// images need the same size and pixel format, since b is read at a's coordinates with a's bytes
// per pixel.
int differing_inside(const Pixels &a, const Pixels &b, int x0, int y0, int w, int h, bool inside) {
  int n = 0;
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) {
      // The far edges are excluded: 9, 5, 40, 30 covers columns 9 to 48 and rows 5 to 34.
      const bool in = x >= x0 && y >= y0 && x < x0 + w && y < y0 + h;
      if (in == inside) n += !std::equal(a.at(x, y), a.at(x, y) + a.bpp, b.at(x, y));
    }
  return n;
}

TEST(BrushmillRun, Registration) {
  kelo_testing::TempDir dir;
  kelo_testing::KeloResult r = kelo_testing::run_kelo({"procedures", "plug_in_brushmill"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char *text : {"Performs various artistic operations on an image",
                           "<Image>/Filters/Artistic/Brushmill...", "RGB*, GRAY*", "run_mode",
                           "Interactive", "Input image", "Input drawable"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << " missing in:\n" << r.out;
}

TEST(BrushmillRun, NonInteractiveIsRefused) {
  Fixture f;
  kelo_testing::write_png(f.in, kelo_testing::make_pixels(KELO_RGB_IMAGE, 20, 20));
  kelo_testing::KeloResult r = run(f, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Brushmill: KELO_RUN_NONINTERACTIVE not implemented yet!"),
            std::string::npos)
      << r.err;
  const kelo_testing::Journal j = kelo_testing::read_journal(f.journal);
  EXPECT_EQ(j.status, KELO_PDB_EXECUTION_ERROR);
  // The refusal comes before the image is changed, so there is nothing to undo.
  EXPECT_EQ(j.undo_steps, 0);
}

// A stored record and a selection on every drawable type: the selection is
// painted, everything else stays, the type is kept.
TEST(BrushmillRun, LastValuesWithAStoredRecord) {
  brushmill_vals_t v = defaultpcvals;
  v.orientnum = 6;
  v.orientlast = 180;
  v.sizenum = 2;
  v.sizefirst = 6;
  v.sizelast = 14;
  v.colornoise = 30;
  v.run = 1;
  for (int type : {KELO_RGB_IMAGE, KELO_RGBA_IMAGE, KELO_GRAY_IMAGE, KELO_GRAYA_IMAGE}) {
    Fixture f;
    f.store(v);
    const Pixels input = kelo_testing::make_pixels(type, 64, 48, 2);
    kelo_testing::write_png(f.in, input);
    // The selection does not line up with the 16-pixel tiles, so its edges run through the middle
    // of tiles.
    kelo_testing::KeloResult r = run(f, {"--last-values", "--selection", "9,5,40,30"});
    ASSERT_EQ(r.status, 0) << type << ": " << r.err;
    const Pixels out = kelo_testing::read_image(f.out);
    ASSERT_EQ(out.type, type);
    // Not a single pixel outside the selection may change, while inside more than 600 of the 1200
    // must.
    EXPECT_EQ(differing_inside(out, input, 9, 5, 40, 30, false), 0) << type;
    EXPECT_GT(differing_inside(out, input, 9, 5, 40, 30, true), 40 * 30 / 2) << type;
    const kelo_testing::Journal j = kelo_testing::read_journal(f.journal);
    EXPECT_EQ(j.progress_texts, std::vector<std::string>{"Painting..."});
    // The bar must never move backwards.
    EXPECT_TRUE(std::is_sorted(j.progress.begin(), j.progress.end()));
    EXPECT_EQ(j.undo_steps, 1);
    // A run from the last values does not store a new record.
    EXPECT_TRUE(j.stored.empty());
    EXPECT_EQ(r.err.find("Unable to open"), std::string::npos) << r.err;
  }
}

// Without a record the shipped default brush paints; "brushmill-path" in
// kelorc replaces the default folders (here with an all-black brush, which
// paints nothing).
TEST(BrushmillRun, DefaultsAndTheConfiguredPath) {
  Fixture f;
  const Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 50, 40, 4);
  kelo_testing::write_png(f.in, input);
  // Nothing has been stored in this fixture, so the settings are the built-in defaults.
  kelo_testing::KeloResult r = run(f, {"--last-values"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
  EXPECT_GT(differing_inside(kelo_testing::read_image(f.out), input, 0, 0, 50, 40, true), 500);

  const std::string mine = f.dir.file("mine");
  ASSERT_EQ(system(("mkdir -p '" + mine + "' '" + f.home + "'").c_str()), 0);
  {
    // The inner block closes both streams, and so writes them out, before the host is started and
    // reads the files.
    std::ofstream brush(mine + "/defaultbrush.pgm", std::ios::binary);
    // The brush data is 64 zero bytes. The count is given explicitly because a string literal
    // would end at its first zero.
    brush << "P5\n8 8\n255\n" << std::string(64, '\0');
    std::ofstream rc(f.home + "/kelorc");
    rc << "(brushmill-path \"" << mine << "\")\n";
  }
  r = run(f, {"--last-values"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The first run changed more than 500 pixels, so no change at all proves that the configured
  // folder took the place of the default ones.
  EXPECT_EQ(differing_inside(kelo_testing::read_image(f.out), input, 0, 0, 50, 40, true), 0);
}

// The progress text from the German catalogue (a last-values run sets up
// the user's locale; a non-interactive one only binds the domains).
TEST(BrushmillRun, GermanTexts) {
  Fixture f;
  kelo_testing::write_png(f.in, kelo_testing::make_pixels(KELO_GRAY_IMAGE, 24, 20));
  // LANGUAGE chooses the catalogue, while C.UTF-8 as the locale avoids depending on an installed
  // German one.
  const std::map<std::string, std::string> de = {{"LANGUAGE", "de"}, {"LC_ALL", "C.UTF-8"}};
  // The host is called directly because run() has no way to pass environment variables.
  kelo_testing::KeloResult r = kelo_testing::run_kelo(
      {"run", "plug_in_brushmill", "-i", f.in, "-o", f.out, "--last-values", "--journal", f.journal},
      f.home, de);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kelo_testing::read_journal(f.journal).progress_texts, std::vector<std::string>{"Malen..."});
}

}  // namespace

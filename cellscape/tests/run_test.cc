// Cellscape through the real host: `kelo run plug_in_Cellscape` rendering
// from parameter files, its errors, the last-values run and a real
// interactive window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "files/last_values.h"
#include "kelo.h"
#include "kelo_testing.h"
#include "parameter_file.h"
#include "reference.h"

namespace {

namespace ref = cml_reference;
using kelo_testing::Pixels;

// dir has to stay the first member, since the initializers of the others call it. Each Fixture has
// a home of its own, so last values stored by one test cannot reach another.
struct Fixture {
  kelo_testing::TempDir dir;
  std::string in = dir.file("in.png"), out = dir.file("out.png"),
              journal = dir.file("journal.json"), home = dir.file("home"),
              params = dir.file("settings.cml");
};

// A failed ASSERT here returns from this helper only; the calling test carries on and fails later
// at its run.
void write_params(const std::string &path, const Cellscape_vals &v) {
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(cml_write_parameter_file(f, &v));
}

// The small tiles make even these little images span several of them. The extra options go in
// front of the procedure's own argument, and f.params is passed on whether or not such a file
// exists.
kelo_testing::KeloResult run(Fixture &f, const std::vector<std::string> &extra = {}) {
  std::vector<std::string> args = {"run", "plug_in_Cellscape", "-i", f.in, "-o", f.out,
                                   "--journal", f.journal, "--tile-size", "16"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("parameter_file_name=" + f.params);
  return kelo_testing::run_kelo(args, f.home);
}

// The picture after a render of the rectangle: the reference inside, the
// input outside.
Pixels expected(const Pixels &input, const Cellscape_vals &v, int x, int y, int w, int h) {
  const bool gray = input.type == KELO_GRAY_IMAGE || input.type == KELO_GRAYA_IMAGE;
  // Only the rectangle's pixels are packed, row after row without gaps, because render indexes its
  // source by the area's width and not the image's.
  std::vector<uint8_t> src;
  for (int row = y; row < y + h; row++)
    src.insert(src.end(), input.at(x, row), input.at(x + w, row));
  const std::vector<uint8_t> area = ref::render(v, w, h, src, input.bpp, gray, input.bpp, gray);
  Pixels p = input;
  for (int row = 0; row < h; row++)
    std::copy_n(&area[(size_t)row * w * input.bpp], (size_t)w * input.bpp, p.at(x, y + row));
  return p;
}

// Initial value 8 makes the run use the seed given here, so expected() can repeat it. The three
// channels differ in function, range and wrapping, so a mix-up between channels shows in the
// pixels.
Cellscape_vals seeded() {
  Cellscape_vals v = cellscape_default_vals;
  v.initial_value = 8, v.seed = 321;
  v.hue.diffusion_dist = 5, v.sat.function = 11, v.sat.cyclic_range = 1;
  v.val.function = 3, v.val.parameter_k = 0.97, v.val.mod_rate = 1, v.val.env_sensitivity = 0.3;
  v.val.range_l = 0.3, v.val.range_h = 1;
  return v;
}

TEST(CellscapeRun, Registration) {
  kelo_testing::TempDir dir;
  kelo_testing::KeloResult r = kelo_testing::run_kelo({"procedures", "plug_in_Cellscape"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char *text :
       {"Make an image of Coupled-Map Lattice", "the name of a prameter file is passed as the 4th arg",
        "<Image>/Filters/Render/Pattern/Cellscape...", "RGB*, GRAY*", "Input image (not used)",
        "parameter_file_name",
        "The name of parameter file. Cellscape makes an image with its settings."})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << " missing in:\n" << r.out;
}

// Every drawable type, inside a selection off the top left corner, with
// 16-pixel tiles so rows cross tile borders.
TEST(CellscapeRun, ParameterFileDrivesTheRender) {
  struct Case {
    const char *name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*edit)(Cellscape_vals &);
  } cases[] = {
      {"seeded, independent channels", [](Cellscape_vals &) {}},
      {"zoom 3 and a start offset", [](Cellscape_vals &v) { v.scale = 3, v.start_offset = 12; }},
      {"hue kept from the image, shared seed",
       [](Cellscape_vals &v) { v.hue.function = 0, v.initial_value = 9; }},
      {"first row of the image", [](Cellscape_vals &v) { v.initial_value = 3, v.scale = 2; }},
  };
  for (const Case &c : cases)
    for (int type : {KELO_RGB_IMAGE, KELO_RGBA_IMAGE, KELO_GRAY_IMAGE, KELO_GRAYA_IMAGE}) {
      // A new Fixture for each combination, so an output file left by an earlier one can't be
      // mistaken for this run's.
      Fixture f;
      Cellscape_vals v = seeded();
      c.edit(v);
      write_params(f.params, v);
      const Pixels input = kelo_testing::make_pixels(type, 41, 30, 3);
      kelo_testing::write_png(f.in, input);
      // The selection is x, y, width, height. It ends at 38 by 28 in a 41 by 30 image, leaving a
      // margin on all four sides, and crosses the tile borders at x = 16 and 32 and at y = 16. Its
      // width of 33 is also odd, so zoom 2 ends in a partial cell.
      kelo_testing::KeloResult r = run(f, {"--selection", "5,3,33,25"});
      ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
      // Whole images are compared, which also proves that nothing outside the selection changed.
      EXPECT_EQ(kelo_testing::read_image(f.out).data, expected(input, v, 5, 3, 33, 25).data)
          << c.name << ", type " << type;
    }

  // A second, plain run without a selection checks what the host recorded rather than the pixels.
  Fixture f;
  write_params(f.params, seeded());
  kelo_testing::write_png(f.in, kelo_testing::make_pixels(KELO_RGB_IMAGE, 30, 20));
  ASSERT_EQ(run(f).status, 0);
  const kelo_testing::Journal j = kelo_testing::read_journal(f.journal);
  EXPECT_EQ(j.status, KELO_PDB_SUCCESS);
  EXPECT_EQ(j.progress_texts, std::vector<std::string>{"Cellscape: evoluting..."});
  // 600 pixels: a report at each multiple of 7, then 1.
  ASSERT_EQ(j.progress.size(), 86u);
  EXPECT_DOUBLE_EQ(j.progress.front(), 7 / 600.0);
  EXPECT_DOUBLE_EQ(j.progress.back(), 1.0);
  EXPECT_EQ(j.tile_cache, std::vector<int64_t>{32});
  EXPECT_EQ(j.undo_steps, 1);
  // The drawable's id is not known here, so it is taken from the journal itself; the comparison
  // still demands exactly one update covering the full 30 by 20 area. at(0) throws if there was
  // none, which fails the test instead of reading past the end.
  EXPECT_EQ(j.updates, (std::vector<std::vector<int32_t>>{{j.updates.at(0)[0], 0, 0, 30, 20}}));
  EXPECT_EQ(j.displays_flushed, 0);
  EXPECT_TRUE(j.stored.empty());
}

// The parameter files we ship render as they read.
TEST(CellscapeRun, ShippedParameterFiles) {
  const std::filesystem::path dir = std::filesystem::path(KELO_BUILD_DIR) / "share/kelo/cellscape";
  int count = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    Fixture f;
    // Points the fixture at the installed file, which the run only reads.
    f.params = entry.path().string();
    FILE *file = std::fopen(f.params.c_str(), "r");
    ASSERT_NE(file, nullptr) << f.params;
    CmlParsed parsed;
    ASSERT_EQ(cml_parse_parameter_file(file, &parsed), CML_PARSE_OK) << f.params;
    std::fclose(file);
    EXPECT_EQ(parsed.version, 1.0) << f.params;
    Cellscape_vals v = cellscape_default_vals;
    // Starts from the defaults, so v holds the settings the picture is expected to be drawn with.
    cml_apply_parameters(&v, &parsed, 0, 0, f.params.c_str());
    // expected() needs the very seed the run used. From mode 8 on it comes from the file; a clock
    // seed could not be known here.
    ASSERT_GE(v.initial_value, 8) << f.params << ": a shipped file repeats its picture";
    const Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 48, 40, 2);
    kelo_testing::write_png(f.in, input);
    kelo_testing::KeloResult r = run(f);
    ASSERT_EQ(r.status, 0) << f.params << ": " << r.err;
    EXPECT_EQ(kelo_testing::read_image(f.out).data, expected(input, v, 0, 0, 48, 40).data)
        << f.params;
    count++;
  }
  // Without this, an empty directory would let the test pass with nothing checked.
  EXPECT_GE(count, 3);
}

// Files that cannot be used fail the run with an execution error and leave
// the image unwritten; only an open failure says so.
TEST(CellscapeRun, FilesThatCannotBeUsed) {
  // message is true just for the cases where opening fails; the other two open and then fail while
  // being parsed.
  struct Case {
    const char *name;
    std::string text;  // "" for no file at all
    bool directory;
    bool message;
  } cases[] = {
      {"missing", "", false, true},
      {"a directory", "", true, true},
      {"not a parameter file", "hello\nworld\n", false, false},
      {"ends early", "; File format version: 1.0\n;\n\tHue\nFunction_type : 3\n", false, false},
  };
  for (const Case &c : cases) {
    Fixture f;
    // A directory in the file's place exists but can't be used as a parameter file, unlike the
    // missing case, where nothing is created at all.
    if (c.directory) std::filesystem::create_directories(f.params);
    if (!c.text.empty()) {
      FILE *file = std::fopen(f.params.c_str(), "w");
      std::fputs(c.text.c_str(), file);
      std::fclose(file);
    }
    kelo_testing::write_png(f.in, kelo_testing::make_pixels(KELO_RGB_IMAGE, 10, 10));
    kelo_testing::KeloResult r = run(f);
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(f.out)) << c.name;
    // The journal is written even though the run fails, so the status and messages can be read
    // from it.
    const kelo_testing::Journal j = kelo_testing::read_journal(f.journal);
    EXPECT_EQ(j.status, KELO_PDB_EXECUTION_ERROR) << c.name;
    const std::vector<std::string> open_error = {"Error: could not open \"" + f.params + "\""};
    // The full list is compared, so a parse failure must produce no message at all, not merely a
    // different one.
    EXPECT_EQ(j.messages, c.message ? open_error : std::vector<std::string>{}) << c.name;
    // No undo step means that the run gave up before it started changing the drawable.
    EXPECT_EQ(j.undo_steps, 0) << c.name;
  }
}

TEST(CellscapeRun, IndexedDrawableIsAnExecutionError) {
  Fixture f;
  // The parameter file is valid, so the indexed type is the only reason left for the run to fail.
  write_params(f.params, seeded());
  kelo_testing::write_png(f.in, kelo_testing::make_pixels(KELO_INDEXED_IMAGE, 12, 12));
  EXPECT_EQ(run(f).status, 1);
  const kelo_testing::Journal j = kelo_testing::read_journal(f.journal);
  EXPECT_EQ(j.status, KELO_PDB_EXECUTION_ERROR);
  EXPECT_EQ(j.undo_steps, 0);
}

// The clock seeds of a run that took place between two instants.
std::vector<int> clock_seeds(time_t before, time_t after) {
  std::vector<int> seeds;
  // Both ends count, so a run within a single second yields one seed. The modulo is taken per
  // second, which keeps a wrap inside the run right: 65535 and 65536 give 32767 and 0.
  for (time_t t = before; t <= after; t++) seeds.push_back((int)(t % 32768));
  return seeds;
}

// Renders the reference once per candidate seed until one matches. v is a copy, so the caller's
// seed stays as it was.
bool drawn_with_one_of(const Pixels &drawn, const Pixels &input, Cellscape_vals v,
                       const std::vector<int> &seeds) {
  for (int seed : seeds) {
    v.seed = seed;
    if (drawn.data == expected(input, v, 0, 0, input.width, input.height).data) return true;
  }
  return false;
}

// Before anything is stored, a last-values run renders the defaults with a
// clock seed, flushes the displays and stores nothing.
TEST(CellscapeRun, LastValuesBeforeAnyStore) {
  Fixture f;
  const Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 24, 20);
  kelo_testing::write_png(f.in, input);
  // The clock is read right before and after the run, so the seed it took must lie between the
  // two. A wider span would only add candidates to try.
  const time_t before = std::time(nullptr);
  kelo_testing::KeloResult r = kelo_testing::run_kelo(
      {"run", "plug_in_Cellscape", "-i", f.in, "-o", f.out, "--last-values", "--journal", f.journal},
      f.home);
  const time_t after = std::time(nullptr);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(drawn_with_one_of(kelo_testing::read_image(f.out), input, cellscape_default_vals,
                                clock_seeds(before, after)));
  const kelo_testing::Journal j = kelo_testing::read_journal(f.journal);
  EXPECT_EQ(j.displays_flushed, 1);
  EXPECT_TRUE(j.stored.empty());
}

// Return in the real dialog renders with the stored values and stores the
// record with the clock seed it drew, which reproduces the picture.
TEST(CellscapeInteractive, ReturnInTheRealWindowDrawsAndStores) {
  KELO_PRIVATE_DISPLAY(display);

  Fixture f;
  const Pixels input = kelo_testing::make_pixels(KELO_RGBA_IMAGE, 40, 30, 4);
  kelo_testing::write_png(f.in, input);
  Cellscape_vals stored = seeded();
  // Mode 7 draws a clock seed, so the stored 321 has to be replaced during the run. That is what
  // tells a newly stored record from the old one.
  stored.initial_value = 7;
  // Must happen before kelo starts, as the dialog is filled from this record.
  kelo_testing::store_last_values(f.home, "plug_in_Cellscape", kelo_testing::record_bytes(stored));

  const time_t before = std::time(nullptr);
  const kelo_testing::WindowRun window = kelo_testing::run_kelo_answering(
      {"run", "plug_in_Cellscape", "--interactive", "-i", f.in, "-o", f.out, "--journal",
       f.journal},
      f.home, display, "Cellscape");
  const time_t after = std::time(nullptr);
  // Checked before the exit status, so a window that never appeared is reported as such.
  ASSERT_TRUE(window.window_seen) << "no \"Cellscape\" window appeared; kelo said: "
                                  << window.result.err;
  ASSERT_EQ(window.result.status, 0) << window.result.err;
  const kelo_testing::Journal j = kelo_testing::read_journal(f.journal);
  EXPECT_EQ(j.stored, std::vector<std::string>{"plug_in_Cellscape"});

  kelo::host::LastValuesStore after_store;
  std::string error;
  ASSERT_TRUE(after_store.load(f.home + "/last-values", error)) << error;
  const auto record = after_store.get("plug_in_Cellscape");
  ASSERT_TRUE(record);
  // The copy below reads sizeof(Cellscape_vals) bytes, so the size has to be right first.
  ASSERT_EQ(record->size(), sizeof(Cellscape_vals));
  Cellscape_vals used;
  std::memcpy(&used, record->data(), sizeof used);
  // The mode is stored unchanged; only the seed is new.
  EXPECT_EQ(used.initial_value, 7);
  const std::vector<int> seeds = clock_seeds(before, after);
  EXPECT_NE(std::find(seeds.begin(), seeds.end(), used.seed), seeds.end()) << used.seed;
  const Pixels drawn = kelo_testing::read_image(f.out);
  // The record names the seed, so one comparison is enough and no search over the candidates is
  // needed.
  EXPECT_EQ(drawn.data, expected(input, used, 0, 0, 40, 30).data);
}

}  // namespace

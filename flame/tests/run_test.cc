// flame through the real `kelo` host.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/last_values.h"
#include "kelo.h"
#include "kelo_testing.h"

namespace {

using kelo_testing::Pixels;

// Each test builds its own, so last values kept under home carry over between runs in one test but
// not between tests. dir is declared first because the initializers of the paths below it call
// dir.file.
struct Fixture {
  kelo_testing::TempDir dir;
  std::string in = dir.file("in.png"), out = dir.file("out.png"),
              journal = dir.file("journal.json"), home = dir.file("home");

  // Loads the file afresh on each call, so it sees what the latest kelo process left on disk. A
  // failed load marks the test failed without stopping it; a key with no record gives an empty
  // optional, which callers must check before dereferencing.
  std::optional<std::vector<uint8_t>> stored(const std::string &key) {
    kelo::host::LastValuesStore s;
    std::string error;
    EXPECT_TRUE(s.load(home + "/last-values", error)) << error;
    return s.get(key);
  }
};

TEST(FlameKelo, Registration) {
  Fixture f;
  const kelo_testing::KeloResult r = kelo_testing::run_kelo({"procedures", "plug_in_flame"}, f.home);
  ASSERT_EQ(r.status, 0) << r.err;
  // Each text is looked for on its own anywhere in the output, so order and extra lines don't
  // matter, but the spacing inside a text does.
  for (const char *line :
       {"Blurb:        Creates cosmic recursive fractal flames",
        "Help:         Creates cosmic recursive fractal flames",
        "Menu path:    <Image>/Filters/Render/Nature/Flame...", "Image types:  RGB*",
        "INT32     run_mode  Interactive, non-interactive",
        "IMAGE     image     Input image (unused)", "DRAWABLE  drawable  Input drawable",
        "(none)"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST(FlameKelo, NonInteractiveIsACallingError) {
  Fixture f;
  kelo_testing::write_png(f.in, kelo_testing::make_pixels(KELO_RGB_IMAGE, 20, 10, 1));
  const kelo_testing::KeloResult r =
      kelo_testing::run_kelo({"run", "plug_in_flame", "-i", f.in, "-o", f.out}, f.home);
  // Status 2 sets a wrong call apart from a run that fails while executing, which gives 1 as in
  // GrayIsRefused.
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_FALSE(std::filesystem::exists(f.out));
}

TEST(FlameKelo, LastValuesRendersStoresAndRendersAgain) {
  Fixture f;
  const Pixels input = kelo_testing::make_pixels(KELO_RGBA_IMAGE, 48, 32, 1);
  kelo_testing::write_png(f.in, input);
  kelo_testing::KeloResult r = kelo_testing::run_kelo(
      {"run", "plug_in_flame", "--last-values", "-i", f.in, "-o", f.out, "--journal", f.journal},
      f.home);
  ASSERT_EQ(r.status, 0) << r.err;
  const Pixels first = kelo_testing::read_image(f.out);
  EXPECT_NE(first.data, input.data);
  const kelo_testing::Journal j = kelo_testing::read_journal(f.journal);
  // A last-values run has to store its record too, although kelo_frame_run_filter stores only for
  // an interactive one.
  EXPECT_EQ(j.stored, std::vector<std::string>{"plug_in_flame"});
  EXPECT_EQ(j.progress_texts, std::vector<std::string>{"Drawing Flame..."});
  // Fatal, since front() on an empty vector is undefined.
  ASSERT_FALSE(j.progress.empty());
  EXPECT_EQ(j.progress.front(), 0.0);
  // Kept in memory before the second run, which uses the same home and may replace the record on
  // disk.
  const auto record = f.stored("plug_in_flame");
  ASSERT_TRUE(record.has_value());

  // The same flame again: a new seed, so other samples, but the record's
  // flame stays.
  r = kelo_testing::run_kelo({"run", "plug_in_flame", "--last-values", "-i", f.in, "-o",
                              f.dir.file("again.png")},
                             f.home);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto again = f.stored("plug_in_flame");
  ASSERT_TRUE(again.has_value());
  // std::equal below takes no end for the second record, so the sizes must agree first. It
  // compares 6 * 15 * 8 = 720 bytes, offsets 16 to 735; bytes outside that range may differ.
  ASSERT_EQ(again->size(), record->size());
  // Everything up to the colormap (the six xforms) is unchanged.
  EXPECT_TRUE(std::equal(record->begin() + 16, record->begin() + 16 + 6 * 15 * 8, again->begin() + 16));
}

TEST(FlameKelo, GrayIsRefused) {
  Fixture f;
  const Pixels input = kelo_testing::make_pixels(KELO_GRAY_IMAGE, 20, 10, 1);
  kelo_testing::write_png(f.in, input);
  const kelo_testing::KeloResult r = kelo_testing::run_kelo(
      {"run", "plug_in_flame", "--last-values", "-i", f.in, "-o", f.out}, f.home);
  // With --last-values the run mode is accepted, as the RGBA test shows, so the gray input is what
  // fails here.
  EXPECT_EQ(r.status, 1) << r.err;
}

TEST(FlameKelo, InteractiveWindowAnsweredWithReturn) {
  KELO_PRIVATE_DISPLAY(display);
  Fixture f;
  // With alpha the drawable takes the flame's pixels whole, so the output
  // differs from the input whatever flame the clock's seed gives.
  kelo_testing::write_png(f.in, kelo_testing::make_pixels(KELO_RGBA_IMAGE, 60, 40, 3));
  const kelo_testing::WindowRun run = kelo_testing::run_kelo_answering(
      {"run", "plug_in_flame", "--interactive", "-i", f.in, "-o", f.out, "--journal", f.journal},
      f.home, display, "Flame");
  // Checked before the status, so a run that never showed its window is reported as such, along
  // with its stderr.
  ASSERT_TRUE(run.window_seen) << run.result.err;
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(kelo_testing::read_journal(f.journal).stored, std::vector<std::string>{"plug_in_flame"});
  EXPECT_TRUE(std::filesystem::exists(f.out));
}

}  // namespace

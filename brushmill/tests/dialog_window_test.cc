// A real `kelo run plug_in_brushmill --interactive` window on an X server of
// its own, answered with Return through xdotool: the painting is written,
// the values are stored, and a run with the last values paints again.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "files/last_values.h"
#include "kelo.h"
#include "kelo_testing.h"
#include "settings.h"

namespace {

TEST(BrushmillWindow, ReturnPaintsAndStoresTheValues) {
  KELO_PRIVATE_DISPLAY(display);

  kelo_testing::TempDir dir;
  const std::string home = dir.file("home"), in = dir.file("in.png"), out = dir.file("out.png");
  const std::string journal = dir.file("journal.json");
  const kelo_testing::Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 48, 36, 21);
  kelo_testing::write_png(in, input);
  // Settings of an earlier session: the window opens with them.
  brushmill_vals_t stored = defaultpcvals;
  stored.orientnum = 6, stored.orientlast = 180, stored.sizefirst = 6, stored.brushdensity = 12.5;
  stored.generalshadowdepth = 3;
  const std::vector<uint8_t> bytes = kelo_testing::record_bytes(stored);
  kelo_testing::store_last_values(home, BRUSHMILL_DATA_KEY, bytes);

  const kelo_testing::WindowRun run = kelo_testing::run_kelo_answering(
      {"run", BRUSHMILL_DATA_KEY, "--interactive", "-i", in, "-o", out, "--journal", journal},
      home, display, "The Brushmill!");
  ASSERT_TRUE(run.window_seen) << "no \"The Brushmill!\" window appeared; kelo said: "
                               << run.result.err;
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  const kelo_testing::Pixels painted = kelo_testing::read_image(out);
  EXPECT_EQ(painted.width, 48);
  EXPECT_EQ(painted.height, 36);
  EXPECT_NE(painted.data, input.data);
  EXPECT_EQ(kelo_testing::read_journal(journal).stored,
            std::vector<std::string>{BRUSHMILL_DATA_KEY});

  kelo::host::LastValuesStore after;
  std::string error;
  ASSERT_TRUE(after.load(home + "/last-values", error)) << error;
  const auto record = after.get(BRUSHMILL_DATA_KEY);
  ASSERT_TRUE(record.has_value());
  ASSERT_EQ(record->size(), sizeof(brushmill_vals_t));
  brushmill_vals_t got;
  std::memcpy(&got, record->data(), sizeof got);
  EXPECT_EQ(got.run, 1);
  EXPECT_EQ(got.orientnum, 6);
  EXPECT_EQ(got.orientlast, 180);
  EXPECT_EQ(got.sizefirst, 6);
  EXPECT_EQ(got.brushdensity, 12.5);
  EXPECT_EQ(got.generalshadowdepth, 3);
  EXPECT_EQ(got.colorbrushes, 0);  // the gray brush file of the list

  // The stored values paint again without a window.
  const kelo_testing::KeloResult again = kelo_testing::run_kelo(
      {"run", BRUSHMILL_DATA_KEY, "--last-values", "-i", in, "-o", dir.file("again.png")}, home);
  ASSERT_EQ(again.status, 0) << again.err;
  const kelo_testing::Pixels repainted = kelo_testing::read_image(dir.file("again.png"));
  EXPECT_EQ(repainted.width, 48);
  EXPECT_NE(repainted.data, input.data);
}

TEST(BrushmillWindow, BrushFromAnImageOpenedWithImage) {
  KELO_PRIVATE_DISPLAY(display);
  kelo_testing::TempDir dir;
  const std::string home = dir.file("home"), in = dir.file("in.png"), out = dir.file("out.png");
  const std::string extra = dir.file("extra.png");
  // A gray picture to paint and a colour one to cut the brush from: only the
  // colour one makes a colour brush.
  kelo_testing::write_png(in, kelo_testing::make_pixels(KELO_GRAY_IMAGE, 40, 30, 3));
  kelo_testing::write_png(extra, kelo_testing::make_pixels(KELO_RGB_IMAGE, 12, 9, 4));
  // The "Brush" page, its "Select:" menu, the third item (after "(None)" and
  // the gray picture), then "OK". Positions are those of the default window.
  const std::vector<kelo_testing::WindowStep> steps = {
      {"The Brushmill!", "", 192, 22, "The Brushmill!"},
      {"The Brushmill!", "", 328, 342, "The Brushmill!"},
      {"The Brushmill!", "Down Down Return", 0, 0, "The Brushmill!"},
      {"The Brushmill!", "Return", 0, 0, ""},
  };
  std::filesystem::create_directories(home);
  const kelo_testing::WindowRun run = kelo_testing::run_kelo_driving(
      {"run", BRUSHMILL_DATA_KEY, "--interactive", "-i", in, "--image", extra, "-o", out}, home,
      display, steps);
  ASSERT_TRUE(run.window_seen) << run.result.err;
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  kelo::host::LastValuesStore after;
  std::string error;
  ASSERT_TRUE(after.load(home + "/last-values", error)) << error;
  const auto record = after.get(BRUSHMILL_DATA_KEY);
  ASSERT_TRUE(record.has_value());
  ASSERT_EQ(record->size(), sizeof(brushmill_vals_t));
  brushmill_vals_t got;
  std::memcpy(&got, record->data(), sizeof got);
  EXPECT_EQ(got.colorbrushes, 1);
  EXPECT_EQ(kelo_testing::read_image(out).width, 40);
}

}  // namespace

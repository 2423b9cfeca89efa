// A real `kelo run plug_in_mosaic --interactive` window on an X server of
// its own, answered with the Return key through xdotool.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "files/last_values.h"
#include "kelo.h"
#include "kelo_testing.h"
#include "reference.h"

namespace {

TEST(MosaicInteractive, ReturnInTheRealWindowRendersAndStores) {
  KELO_PRIVATE_DISPLAY(display);

  kelo_testing::TempDir dir;
  const std::string home = dir.file("home"), in = dir.file("in.png"), out = dir.file("out.png");
  const std::string journal = dir.file("journal.json");
  const kelo_testing::Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 40, 36, 21);
  kelo_testing::write_png(in, input);
  // Values from an earlier session: the dialog opens with them.
  MosaicParams last = mosaic_default_params;
  last.tile_type = SQUARES, last.tile_size = 8, last.tile_surface = ROUGH;
  const std::vector<uint8_t> bytes = kelo_testing::record_bytes(last);
  kelo_testing::store_last_values(home, MOSAIC_DATA_KEY, bytes);

  const kelo_testing::WindowRun run = kelo_testing::run_kelo_answering(
      {"run", "plug_in_mosaic", "--interactive", "-i", in, "-o", out, "--journal", journal}, home,
      display, "Mosaic");
  ASSERT_TRUE(run.window_seen) << "no \"Mosaic\" window appeared; kelo said: " << run.result.err;
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  const kelo_testing::Pixels drawn = kelo_testing::read_image(out);
  EXPECT_EQ(drawn.data, mosaic_reference::render(input, 0, 0, 40, 36, last).data);
  const kelo_testing::Journal j = kelo_testing::read_journal(journal);
  EXPECT_EQ(j.stored, std::vector<std::string>{MOSAIC_DATA_KEY});
  kelo::host::LastValuesStore after;
  std::string error;
  ASSERT_TRUE(after.load(home + "/last-values", error)) << error;
  EXPECT_EQ(after.get(MOSAIC_DATA_KEY), bytes);

  // The stored values reproduce the picture without a dialog: the generator
  // restarts with each process.
  const kelo_testing::KeloResult again = kelo_testing::run_kelo(
      {"run", "plug_in_mosaic", "--last-values", "-i", in, "-o", dir.file("again.png")}, home);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(kelo_testing::read_image(dir.file("again.png")).data, drawn.data);
}

}  // namespace

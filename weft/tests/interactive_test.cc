// A real `kelo run plug_in_apply_canvas --interactive` window on an X server
// of its own, answered with the Return key through xdotool.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "expected_canvas.h"
#include "files/last_values.h"
#include "kelo.h"
#include "kelo_testing.h"

namespace {

TEST(WeftInteractive, ReturnInTheRealWindowDrawsAndStores) {
  KELO_PRIVATE_DISPLAY(display);

  kelo_testing::TempDir dir;
  const std::string home = dir.file("home"), in = dir.file("in.png"), out = dir.file("out.png");
  const std::string journal = dir.file("journal.json");
  const kelo_testing::Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 50, 40, 13);
  kelo_testing::write_png(in, input);
  // Values from an earlier session: the dialog opens with them.
  kelo_testing::store_last_values(home, "plug_in_weft", {2, 0, 0, 0, 30, 0, 0, 0});

  const kelo_testing::WindowRun run = kelo_testing::run_kelo_answering(
      {"run", "plug_in_apply_canvas", "--interactive", "-i", in, "-o", out, "--journal", journal},
      home, display, "Apply Canvas");
  const kelo_testing::KeloResult &result = run.result;
  ASSERT_TRUE(run.window_seen) << "no \"Apply Canvas\" window appeared; kelo said: " << result.err;
  ASSERT_EQ(result.status, 0) << result.err;
  const kelo_testing::Pixels drawn = kelo_testing::read_image(out);
  EXPECT_EQ(drawn.data, weft_test::expected_canvas(input, 2, 30).data);
  const kelo_testing::Journal j = kelo_testing::read_journal(journal);
  EXPECT_EQ(j.stored, std::vector<std::string>{"plug_in_weft"});
  EXPECT_GE(j.displays_flushed, 1);
  kelo::host::LastValuesStore after;
  std::string error;
  ASSERT_TRUE(after.load(home + "/last-values", error)) << error;
  EXPECT_EQ(after.get("plug_in_weft"), (std::vector<uint8_t>{2, 0, 0, 0, 30, 0, 0, 0}));
  EXPECT_FALSE(after.get("plug_in_apply_canvas"));

  // The stored values reproduce the result without a dialog.
  const kelo_testing::KeloResult again = kelo_testing::run_kelo(
      {"run", "plug_in_apply_canvas", "--last-values", "-i", in, "-o", dir.file("again.png")},
      home);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(kelo_testing::read_image(dir.file("again.png")).data, drawn.data);
}

}  // namespace

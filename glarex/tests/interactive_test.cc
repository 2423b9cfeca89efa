// A real `kelo run plug_in_glarex --interactive` window on an X server of its
// own, answered with Return through xdotool: the dialog opens with the stored
// values, renders the named flare and stores the values, which then give the
// same bytes without a dialog and through explicit parameters.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "files/last_values.h"
#include "flare.h"
#include "glarex.h"
#include "kelo_testing.h"

namespace {

TEST(GlarexInteractive, ReturnInTheRealWindowRendersAndStores) {
  KELO_PRIVATE_DISPLAY(display);

  kelo_testing::TempDir dir;
  const std::string home = dir.file("home"), in = dir.file("in.png"), out = dir.file("out.png");
  const std::string journal = dir.file("journal.json");
  kelo_testing::write_png(in, kelo_testing::make_pixels(KELO_RGB_IMAGE, 48, 36, 21));

  // A flare directory of the user's own with one definition.
  std::filesystem::create_directories(home + "/glarex");
  std::ofstream(home + "/kelorc") << "(glarex-path \"${kelo_dir}/glarex\")\n";
  Glarex *flare = glarex_new_with_default("Ring");
  flare->rays_nspikes = 12;
  flare->sflare_shape = GLAREX_SHAPE_POLYGON;
  FILE *fp = fopen((home + "/glarex/Ring").c_str(), "w");
  ASSERT_NE(fp, nullptr);
  ASSERT_TRUE(glarex_write(flare, fp));
  ASSERT_EQ(fclose(fp), 0);
  glarex_free(flare);

  PluginValues v = default_pvals;
  v.xcenter = 30, v.ycenter = 12, v.radius = 25, v.rotation = 10, v.hue = 40, v.vangle = 200;
  v.vlength = 150;
  strcpy(v.glarex_name, "Ring");
  kelo_testing::store_last_values(home, "plug_in_glarex", kelo_testing::record_bytes(v));

  const kelo_testing::WindowRun run = kelo_testing::run_kelo_answering(
      {"run", "plug_in_glarex", "--interactive", "-i", in, "-o", out, "--journal", journal}, home,
      display, "Glarex");
  ASSERT_TRUE(run.window_seen) << "no \"Glarex\" window appeared; kelo said: " << run.result.err;
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  const kelo_testing::Pixels drawn = kelo_testing::read_image(out);
  EXPECT_NE(drawn.data, kelo_testing::read_image(in).data) << "a flare was drawn";
  EXPECT_EQ(kelo_testing::read_journal(journal).stored, std::vector<std::string>{"plug_in_glarex"});
  kelo::host::LastValuesStore after;
  std::string error;
  ASSERT_TRUE(after.load(home + "/last-values", error)) << error;
  EXPECT_EQ(after.get("plug_in_glarex"), kelo_testing::record_bytes(v));

  const kelo_testing::KeloResult again = kelo_testing::run_kelo(
      {"run", "plug_in_glarex", "--last-values", "-i", in, "-o", dir.file("again.png")}, home);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(kelo_testing::read_image(dir.file("again.png")).data, drawn.data);

  const kelo_testing::KeloResult direct = kelo_testing::run_kelo(
      {"run", "plug_in_glarex", "-i", in, "-o", dir.file("direct.png"), "glarex_name=Ring",
       "xcenter=30", "ycenter=12", "radius=25", "rotation=10", "hue=40", "vangle=200",
       "vlength=150", "use_asupsample=0", "asupsample_max_depth=3", "asupsample_threshold=0.2"},
      home);
  ASSERT_EQ(direct.status, 0) << direct.err;
  EXPECT_EQ(kelo_testing::read_image(dir.file("direct.png")).data, drawn.data);
}

}  // namespace

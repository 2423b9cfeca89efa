// A real `kelo run plug_in_sinus --interactive` window on an X server of its
// own, on a machine without a session bus: the first colour is picked in the
// colour chooser (which writes the toolkit's settings) and the run prints
// nothing but its own output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kelo.h"
#include "kelo_testing.h"

namespace {

TEST(SinusInteractive, ColourChooserWithoutASessionBusIsQuiet) {
  KELO_PRIVATE_DISPLAY(display);

  kelo_testing::TempDir dir, runtime;  // runtime: no session bus socket in it
  const std::string in = dir.file("in.png"), out = dir.file("out.png");
  kelo_testing::write_png(in, kelo_testing::make_pixels(KELO_RGB_IMAGE, 40, 30, 5));
  // The dialog's Colors page, its first colour button, the chooser's default
  // (Select), then OK. Positions are those of the default dialog (no values
  // stored, English).
  const std::vector<kelo_testing::WindowStep> steps = {
      {"Sinus", "", 250, 24, "Sinus"},
      {"Sinus", "", 222, 162, "First Color"},
      {"First Color", "Return", 0, 0, ""},
      {"Sinus", "Return", 0, 0, ""},
  };
  const kelo_testing::WindowRun run = kelo_testing::run_kelo_driving(
      {"run", "plug_in_sinus", "--interactive", "-i", in, "-o", out}, dir.file("home"), display,
      steps,
      {{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", runtime.path},
       {"GSETTINGS_BACKEND", ""}});
  ASSERT_TRUE(run.window_seen) << "no \"Sinus\" window appeared; kelo said: " << run.result.err;
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(run.result.err, "");
  EXPECT_TRUE(std::filesystem::exists(out));
}

}  // namespace

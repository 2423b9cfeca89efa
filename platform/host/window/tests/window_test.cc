// `kelo open` driven through xdotool on an X server of its own: a rectangle
// dragged on the canvas, weft run from the Filters menu and answered in its
// dialog, undo, redo, Repeat Last and Save.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "expected_canvas.h"
#include "files/last_values.h"
#include "kelo.h"
#include "kelo_testing.h"

namespace {

using kelo_testing::WindowStep;

const std::string kTitle = "in.png - kelo";

struct Changed {
  int x1, y1, x2, y2;  // bounding box of the changed pixels, x2/y2 exclusive
};

Changed changed_box(const kelo_testing::Pixels &a, const kelo_testing::Pixels &b) {
  Changed c{a.width, a.height, 0, 0};
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++)
      if (std::memcmp(a.at(x, y), b.at(x, y), size_t(a.bpp)) != 0) {
        c.x1 = std::min(c.x1, x);
        c.y1 = std::min(c.y1, y);
        c.x2 = std::max(c.x2, x + 1);
        c.y2 = std::max(c.y2, y + 1);
      }
  return c;
}

// Opens a fresh picture, drags a rectangle on it, runs Apply Canvas through
// Filters > Artistic with its dialog answered by Return (the stored values
// direction 2, depth 30), then performs the keys given one by one in the
// window once the filter has finished, saves (with save set) and closes the
// window, and returns the file.
kelo_testing::Pixels drive(const std::vector<std::string> &keys_after, kelo_testing::Pixels &input,
                           const std::string &dialog_key = "Return", bool save = true) {
  kelo_testing::PrivateDisplay display;
  EXPECT_FALSE(display.name().empty()) << "Xvfb did not start";
  kelo_testing::TempDir dir;
  const std::string home = dir.file("home"), in = dir.file("in.png");
  input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 80, 50, 7);
  kelo_testing::write_png(in, input);
  kelo::host::LastValuesStore store;
  store.set("plug_in_weft", {2, 0, 0, 0, 30, 0, 0, 0});
  std::string error;
  std::filesystem::create_directories(home);
  EXPECT_TRUE(store.save(home + "/last-values", error)) << error;

  // Window coordinates: the canvas starts below the menu bar, so the drag
  // covers an inner rectangle of the image whatever the bar's height.
  std::vector<WindowStep> steps = {
      {kTitle, "", 20, 45, kTitle, 60, 65},
      {kTitle, "alt+t", 0, 0, kTitle},
      {kTitle, "a", 0, 0, kTitle},
      {kTitle, "a", 0, 0, "Apply Canvas"},
      {"Apply Canvas", dialog_key, 0, 0, ""},
  };
  // While a filter runs the title says so: each step waits for the plain one.
  for (const std::string &k : keys_after) steps.push_back({kTitle, k, 0, 0, kTitle});
  if (save) steps.push_back({kTitle, "ctrl+s", 0, 0, kTitle});
  steps.push_back({kTitle, "ctrl+w", 0, 0, ""});
  const kelo_testing::WindowRun run =
      kelo_testing::run_kelo_driving({"open", in}, home, display, steps, {}, 60);
  EXPECT_TRUE(run.window_seen) << run.result.err;
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  return kelo_testing::read_image(in);
}

TEST(HostWindow, FilterFromTheMenuChangesTheSelectionOnlyAndUndoRedoAndRepeatLastWork) {
  const std::string unavailable = kelo_testing::real_window_unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;

  // Run, undo, redo: the saved result is one application within the selection.
  kelo_testing::Pixels input;
  const kelo_testing::Pixels redone = drive({"ctrl+z", "ctrl+shift+z"}, input);
  ASSERT_EQ(redone.width, input.width);
  const Changed c = changed_box(input, redone);
  ASSERT_LT(c.x1, c.x2) << "no pixel changed";
  EXPECT_GT(c.x1, 0);
  EXPECT_GT(c.y1, 0);
  EXPECT_LT(c.x2, input.width);
  EXPECT_LT(c.y2, input.height);
  EXPECT_GE(c.x2 - c.x1, 30);
  EXPECT_GE(c.y2 - c.y1, 10);
  EXPECT_EQ(redone.data, weft_test::expected_canvas(input, c.x1, c.y1, c.x2, c.y2, 2, 30).data);

  // Run, undo, Repeat Last: the same one application (the undo restored the
  // picture and the repeat used the stored values on the same selection).
  kelo_testing::Pixels again_input;
  const kelo_testing::Pixels repeated = drive({"ctrl+z", "ctrl+f"}, again_input);
  EXPECT_EQ(repeated.data, redone.data);

  // Run and undo: the saved picture is the one opened.
  kelo_testing::Pixels undo_input;
  const kelo_testing::Pixels undone = drive({"ctrl+z"}, undo_input);
  EXPECT_EQ(undone.data, undo_input.data);
}

TEST(HostWindow, ACancelledDialogLeavesTheImageUnchangedAndUnmodified) {
  const std::string unavailable = kelo_testing::real_window_unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  // Without a save, Close asks before discarding changes and kelo would not
  // end: the exit status 0 says the image was not taken for modified.
  kelo_testing::Pixels input;
  const kelo_testing::Pixels after = drive({}, input, "Escape", false);
  EXPECT_EQ(after.data, input.data);
}

// A line of kelorc that cannot be read is reported once when the window
// starts, although the window reads kelorc again after the plug-ins were found.
TEST(HostWindow, AKelorcWarningIsPrintedOnceAtTheStart) {
  KELO_PRIVATE_DISPLAY(display);
  kelo_testing::TempDir dir;
  const std::string home = dir.file("home"), in = dir.file("in.png");
  std::filesystem::create_directories(home);
  std::ofstream(home + "/kelorc") << "not a kelorc line\n";
  kelo_testing::write_png(in, kelo_testing::make_pixels(KELO_RGB_IMAGE, 8, 8, 3));
  const kelo_testing::WindowRun run =
      kelo_testing::run_kelo_driving({"open", in}, home, display, {{kTitle, "ctrl+w", 0, 0, ""}});
  EXPECT_TRUE(run.window_seen) << run.result.err;
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  const std::string warning = "kelorc:1: expected a line of the form";
  const size_t first = run.result.err.find(warning);
  ASSERT_NE(first, std::string::npos) << run.result.err;
  EXPECT_EQ(run.result.err.find(warning, first + 1), std::string::npos) << run.result.err;
}

}  // namespace

// The example plug-in in `kelo open`: built out of tree and installed into
// a fresh prefix beside that prefix's kelo, it appears in the window's
// Filters menu under its registered path and runs from there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "kelo.h"
#include "kelo_testing.h"

namespace {

using kelo_testing::WindowStep;

// Runs a shell command with its output in log; false (with the log in the
// failure) when it fails.
bool shell(const std::string &command, const std::string &log) {
  if (std::system((command + " >'" + log + "' 2>&1").c_str()) == 0) return true;
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  ADD_FAILURE() << command << "\n" << text.str();
  return false;
}

TEST(SdkExample, AppearsInTheFiltersMenuOfKeloOpenAndRunsFromThere) {
  const std::string unavailable = kelo_testing::real_window_unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  kelo_testing::TempDir dir;
  const std::string prefix = dir.file("prefix"), log = dir.file("log");
  const std::string cmake = "'" KELO_CMAKE_COMMAND "'";
  ASSERT_TRUE(shell(cmake + " --install '" KELO_BUILD_DIR "' --prefix '" + prefix + "'", log));
  ASSERT_TRUE(shell(cmake + " -S '" KELO_SOURCE_DIR "/examples/fade' -B '" + dir.file("build") +
                        "' -DCMAKE_PREFIX_PATH='" + prefix + "' -DCMAKE_INSTALL_PREFIX='" +
                        prefix + "' && " + cmake + " --build '" + dir.file("build") + "' && " +
                        cmake + " --install '" + dir.file("build") + "'",
                    log));

  const std::string in = dir.file("in.png");
  const kelo_testing::Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 40, 30, 5);
  kelo_testing::write_png(in, input);
  // Filters > Colors > Fade... by its mnemonics; the dialog's Return takes
  // the default amount 0.5 over the whole image (nothing is selected).
  const std::string title = "in.png - kelo";
  const std::vector<WindowStep> steps = {
      {title, "alt+t", 0, 0, title},   {title, "c", 0, 0, title},
      {title, "f", 0, 0, "Fade"},      {"Fade", "Return", 0, 0, ""},
      {title, "ctrl+s", 0, 0, title},  {title, "ctrl+w", 0, 0, ""},
  };
  kelo_testing::PrivateDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  const kelo_testing::WindowRun run = kelo_testing::run_program_driving(
      prefix + "/bin/kelo", {"open", in}, dir.file("home"), display, steps, {}, 60);
  EXPECT_TRUE(run.window_seen) << run.result.err;
  EXPECT_EQ(run.result.status, 0) << run.result.err;

  kelo_testing::Pixels expected = input;
  for (uint8_t &c : expected.data) c = uint8_t(c + (255 - c) * 0.5 + 0.5);
  EXPECT_EQ(kelo_testing::read_image(in).data, expected.data);
}

}  // namespace

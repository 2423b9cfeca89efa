// Glarex through the real host: registration, the shipped flares found by
// the shipped flare path, and the exit statuses of failed runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelo.h"
#include "kelo_testing.h"

namespace {

using kelo_testing::KeloResult;
using kelo_testing::Pixels;
using kelo_testing::TempDir;

// Runs the real program with the plug-in's parameters on small generated images, each test in
// temporary directories of its own, and judges it by exit status, error text and output pixels.
// run_args() builds the full command line, so the tests vary just the files, the flare name and
// the radius. describe() adds the status and error output to the message of a failed check.
std::string describe(const KeloResult &r) { return "status " + std::to_string(r.status) + "\n" + r.err; }

// Gives every parameter a value, so a run does not lean on stored ones; the radius stays text,
// which lets a test pass an unusable one.
std::vector<std::string> run_args(const std::string &in, const std::string &out,
                                  const std::string &name, const std::string &radius = "20") {
  return {"run", "plug_in_glarex", "-i", in, "-o", out, "glarex_name=" + name, "xcenter=30",
          "ycenter=20", "radius=" + radius, "rotation=0", "hue=0", "vangle=30", "vlength=300",
          "use_asupsample=0", "asupsample_max_depth=3", "asupsample_threshold=0.2"};
}

TEST(GlarexRun, RegistrationAsWritten) {
  TempDir home;
  const KeloResult r = kelo_testing::run_kelo({"procedures", "plug_in_glarex"}, home.path);
  ASSERT_EQ(r.status, 0) << describe(r);
  // Each entry is searched for as a piece of the output, so the order of the lines is free but the
  // spacing within them is not.
  for (const char *line :
       {"Blurb:        Produce lense flare effect using custom gradients",
        "Help:          This plug-in produces a lense flare effect using custom gradients. In "
        "interactive call,",
        "Menu path:    <Image>/Filters/Light Effects/Glarex...", "Image types:  RGB*, GRAY*",
        "STRING    glarex_name           The name of Glarex",
        "FLOAT     vlength               Vector length for second flares (percentage to Radius)",
        "INT32     use_asupsample        Whether it uses or not adaptive supersampling while "
        "rendering (boolean)",
        "FLOAT     asupsample_threshold  Threshold for adaptive supersampling"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST(GlarexRun, EveryShippedFlareRendersFromTheShippedPath) {
  // The home directory starts empty, so the flares can only be found through the path that comes
  // with the program.
  TempDir work, home;
  const Pixels before = kelo_testing::make_pixels(KELO_RGB_IMAGE, 60, 40, 2);
  kelo_testing::write_png(work.file("in.png"), before);
  const char *names[] = {"Default",       "Soft Glow",    "Sharp Star", "Rainbow Ring",
                         "Cinema Streak", "Hexagon Bokeh", "Sunburst",   "Emerald Nova",
                         "Ember",         "Arctic Halo"};
  std::vector<std::vector<uint8_t>> results;
  for (const char *name : names) {
    const KeloResult r =
        kelo_testing::run_kelo(run_args(work.file("in.png"), work.file("out.png"), name), home.path);
    ASSERT_EQ(r.status, 0) << name << " " << describe(r);
    // An error text naming the path setting would mean that the search path itself caused trouble,
    // even if the picture came out.
    EXPECT_EQ(r.err.find("glarex-path"), std::string::npos) << name << " " << r.err;
    const Pixels after = kelo_testing::read_image(work.file("out.png"));
    EXPECT_NE(after.data, before.data) << name;
    // Compares with all earlier results, so after ten names each pair has been checked once; two
    // names leading to the same definition would show here.
    for (const auto &other : results) EXPECT_NE(after.data, other) << name << " looks like another";
    results.push_back(after.data);
  }
  // KELO_HOME got the personal half of the shipped path.
  EXPECT_TRUE(g_file_test((home.path + "/glarex").c_str(), G_FILE_TEST_IS_DIR));
}

TEST(GlarexRun, FailuresMapToExitStatuses) {
  TempDir work, home;
  kelo_testing::write_png(work.file("in.png"), kelo_testing::make_pixels(KELO_RGB_IMAGE, 20, 10));
  kelo_testing::write_png(work.file("indexed.png"),
                          kelo_testing::make_pixels(KELO_INDEXED_IMAGE, 20, 10));
  // Status 2 is expected for a radius that is refused, status 1 for a missing flare or an
  // unsupported image type.
  const struct {
    const char *what;
    std::vector<std::string> args;
    int status;
    const char *err;
  } cases[] = {
      {"a flare that is not there", run_args(work.file("in.png"), work.file("o.png"), "Nope"), 1,
       "Not found Nope"},
      {"radius 0", run_args(work.file("in.png"), work.file("o.png"), "Default", "0"), 2, ""},
      {"an indexed image", run_args(work.file("indexed.png"), work.file("o.png"), "Default"), 1,
       "Glarex: cannot operate on indexed color images"},
  };
  for (const auto &c : cases) {
    const KeloResult r = kelo_testing::run_kelo(c.args, home.path);
    EXPECT_EQ(r.status, c.status) << c.what << " " << describe(r);
    // The expected text may stand anywhere in the error output, next to other messages.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << " " << describe(r);
    // The cases share one output name, so a failed run that left a file behind would also spoil
    // the check of the next case.
    EXPECT_FALSE(g_file_test(work.file("o.png").c_str(), G_FILE_TEST_EXISTS)) << c.what;
  }
}

TEST(GlarexRun, LastValuesWithNothingStoredRenderTheDefaults) {
  TempDir work, home;
  // Large enough to hold the default centre at (128, 128), and with two bytes per pixel, grey and
  // alpha, which the comparisons below cover.
  const Pixels before = kelo_testing::make_pixels(KELO_GRAYA_IMAGE, 150, 140, 3);
  kelo_testing::write_png(work.file("in.png"), before);
  const KeloResult r = kelo_testing::run_kelo(
      {"run", "plug_in_glarex", "-i", work.file("in.png"), "-o", work.file("out.png"),
       "--last-values"},
      home.path);
  ASSERT_EQ(r.status, 0) << describe(r);
  // The default values: the flare "Default" at (128, 128) with radius 100.
  const Pixels after = kelo_testing::read_image(work.file("out.png"));
  // The centre must change, while (5, 5) lies about 174 pixels away from it, well past the radius
  // of 100, and must keep its bytes.
  EXPECT_NE(std::memcmp(after.at(128, 128), before.at(128, 128), 2), 0);
  EXPECT_EQ(std::memcmp(after.at(5, 5), before.at(5, 5), 2), 0);  // beyond the radius
}

}  // namespace

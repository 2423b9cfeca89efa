/*
 * Checks gradient text from parsing through sampling to the named set that holds many gradients.
 * The parser tests go through parse_ok for good text and a table for bad text, and sampling is
 * compared with values worked out by hand. The set tests then combine parsed gradients with files
 * written to a temporary folder, where the red value of a file tells which one was kept. Order
 * matters in them: the active gradient, the names and the warnings all depend on what was added or
 * loaded before.
 */
#include "files/gradients.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <fstream>

#include "kelo_testing.h"

using namespace kelo::host;

namespace {

// A failed parse is recorded but does not stop the test, so the caller then works on whatever g
// holds, normally an empty gradient.
Gradient parse_ok(const std::string &text) {
  Gradient g;
  std::string error;
  EXPECT_TRUE(parse_gradient(text, g, error, "t")) << error;
  return g;
}

// Copies the four channels into a vector so that a whole colour can be compared in one EXPECT_EQ.
std::vector<double> at(const Gradient &g, double t) {
  double rgba[4];
  g.sample(t, rgba);
  return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

// Writes a single stop, so any position samples to the same colour and r works as a fingerprint of
// the file.
void write_gradient(const std::string &path, const std::string &name, double r) {
  std::ofstream(path) << "KELO Gradient 1\nname: " << name << "\n0 " << r << " 0 0 1\n";
}

}  // namespace

TEST(Gradient, ParsesNamesCommentsAndStops) {
  // Mixes CRLF and LF endings, comments before and between the data, a blank line and a leading
  // tab. Blanks around the name are dropped, while the two inside it and the backslash stay as
  // written.
  Gradient g = parse_ok(
      "KELO Gradient 1\r\n"
      "# made for the test\r\n"
      "\r\n"
      "name:   Back\\slash  and blanks \r\n"
      "0    0 0 0 1\r\n"
      "\t0.5 1 0.5 0.25 0.5\r\n"
      "# a hard edge follows\n"
      "0.5 0 1 0 1\n"
      "1 1e0 1 1 .75\n");
  EXPECT_EQ(g.name, "Back\\slash  and blanks");
  ASSERT_EQ(g.stops.size(), 4u);
  EXPECT_EQ(g.stops[1].position, 0.5);
  EXPECT_EQ(g.stops[1].g, 0.5);
  EXPECT_EQ(g.stops[1].b, 0.25);
  EXPECT_EQ(g.stops[3].a, 0.75);
  // A lone stop away from both ends is valid, and the UTF-8 name comes back byte for byte.
  Gradient utf = parse_ok("KELO Gradient 1\nname: D\xc3\xa4mmerung\n0.3 0.1 0.2 0.3 0.4\n");
  EXPECT_EQ(utf.name, "D\xc3\xa4mmerung");
}

TEST(Gradient, MalformedFilesNameTheLine) {
  struct Case {
    const char *text;
    int line;
    const char *needle;
  };
  const Case cases[] = {
      {"", 0, "empty file"},
      {"KELO Gradient 2\nname: x\n0 0 0 0 1\n", 1, "not a gradient file"},
      {"KELO Gradient 1\n0 0 0 0 1\n", 2, "name"},
      {"KELO Gradient 1\nname:   \n0 0 0 0 1\n", 2, "empty name"},
      {"KELO Gradient 1\nname: \xff\xfe\n0 0 0 0 1\n", 2, "UTF-8"},
      {"KELO Gradient 1\nname: a\x01z\n0 0 0 0 1\n", 2, "control character"},
      {"KELO Gradient 1\nname: x\n", 2, "no stops"},
      {"KELO Gradient 1\n# only\n", 2, "no \"name:\" line"},
      {"KELO Gradient 1\nname: x\n0 0 0 1\n", 3, "expected a stop"},
      {"KELO Gradient 1\nname: x\n0 0 0 0 1 1\n", 3, "expected a stop"},
      {"KELO Gradient 1\nname: x\n0 0 1.5 0 1\n", 3, "outside 0..1"},
      {"KELO Gradient 1\nname: x\n0 -0.1 0 0 1\n", 3, "outside 0..1"},
      {"KELO Gradient 1\nname: x\n0 nan 0 0 1\n", 3, "not a finite number"},
      {"KELO Gradient 1\nname: x\n0 inf 0 0 1\n", 3, "not a finite number"},
      {"KELO Gradient 1\nname: x\n0 1e999 0 0 1\n", 3, "not a finite number"},
      {"KELO Gradient 1\nname: x\n0 0x1 0 0 1\n", 3, "not a finite number"},
      {"KELO Gradient 1\nname: x\n0 0,5 0 0 1\n", 3, "not a finite number"},
      {"KELO Gradient 1\nname: x\n0 0.5x 0 0 1\n", 3, "not a finite number"},
      {"KELO Gradient 1\nname: x\n0.6 0 0 0 1\n0.5 0 0 0 1\n", 4, "must not decrease"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Gradient g;
    // A marker that must survive, since a failed parse may not leave the destination half filled.
    g.name = "untouched";
    std::string error;
    EXPECT_FALSE(parse_gradient(c.text, g, error, "file.gradient"));
    EXPECT_EQ(g.name, "untouched");
    // rfind with start 0 matches only at the beginning, so this demands the label and line number
    // as a prefix.
    EXPECT_EQ(error.rfind("file.gradient:" + std::to_string(c.line) + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.needle), std::string::npos) << error;
  }
  // The limit lies between these two names: 256 bytes are refused, and 255, after substr(1), are
  // accepted.
  std::string long_name(256, 'n');
  Gradient g;
  std::string error;
  EXPECT_FALSE(parse_gradient("KELO Gradient 1\nname: " + long_name + "\n0 0 0 0 1\n", g, error));
  EXPECT_TRUE(parse_gradient("KELO Gradient 1\nname: " + long_name.substr(1) + "\n0 0 0 0 1\n", g,
                             error));
}

TEST(Gradient, SamplesPiecewiseLinear) {
  Gradient g = parse_ok(
      "KELO Gradient 1\nname: g\n"
      "0.2 0 0 0 1\n"
      "0.6 1 0.5 0 0\n"
      "0.6 0 1 0 1\n"
      "1 0 0 1 1\n");
  using V = std::vector<double>;
  const double nan = std::nan("");
  // Position 0.4 is halfway from 0.2 to 0.6, so each channel is the mean of the two stops: 0.5,
  // 0.25, 0, 0.5. At exactly 0.6 the later of the two equal stops wins. NaN and positions before
  // the first stop take the first colour.
  const std::pair<double, V> table[] = {
      {-1.0, V{0, 0, 0, 1}},     {nan, V{0, 0, 0, 1}},        {0.0, V{0, 0, 0, 1}},
      {0.2, V{0, 0, 0, 1}},      {0.4, V{0.5, 0.25, 0, 0.5}}, {0.6, V{0, 1, 0, 1}},
      {0.8, V{0, 0.5, 0.5, 1}},  {1.0, V{0, 0, 1, 1}},        {7.0, V{0, 0, 1, 1}},
  };
  for (const auto &[t, want] : table) {
    SCOPED_TRACE(t);
    V got = at(g, t);
    for (int c = 0; c < 4; c++) EXPECT_NEAR(got[c], want[c], 1e-12);
  }
  V below = at(g, 0.6 - 1e-9);
  EXPECT_NEAR(below[0], 1.0, 1e-6);  // left of the hard edge
  Gradient one = parse_ok("KELO Gradient 1\nname: one\n0.5 0.1 0.2 0.3 0.4\n");
  EXPECT_EQ(at(one, 0.0), (V{0.1, 0.2, 0.3, 0.4}));
  EXPECT_EQ(at(one, 1.0), (V{0.1, 0.2, 0.3, 0.4}));
  // A gradient without stops samples to transparent black instead of reading past an empty list.
  EXPECT_EQ(at(Gradient{}, 0.5), (V{0, 0, 0, 0}));
}

TEST(GradientSet, UniformSamplesOfTheActiveGradient) {
  GradientSet set;
  // Nothing loaded: a black to white opaque ramp.
  std::vector<double> ramp = set.sample_uniform(3);
  EXPECT_EQ(ramp, (std::vector<double>{0, 0, 0, 1, 0.5, 0.5, 0.5, 1, 1, 1, 1, 1}));
  // Zeta goes in first, yet alpha becomes active below, so names sort without regard to case.
  // Choosing by name, however, needs the exact case.
  set.add(parse_ok("KELO Gradient 1\nname: Zeta\n0 1 0 0 1\n1 0 0 1 0\n"));
  set.add(parse_ok("KELO Gradient 1\nname: alpha\n0 0 1 0 1\n1 0 1 0 1\n"));
  EXPECT_EQ(set.active(), "alpha");  // the first name in order
  EXPECT_TRUE(set.set_active("Zeta"));
  EXPECT_FALSE(set.set_active("zeta"));
  EXPECT_EQ(set.active(), "Zeta");
  EXPECT_TRUE(set.sample_uniform(0).empty());
  EXPECT_TRUE(set.sample_uniform(-4).empty());
  // A single sample is taken at position 0, which avoids dividing by count - 1.
  EXPECT_EQ(set.sample_uniform(1), (std::vector<double>{1, 0, 0, 1}));
  std::vector<double> s = set.sample_uniform(5);
  ASSERT_EQ(s.size(), 20u);
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    // Five samples include both ends, so they are a quarter apart: 0, 0.25, 0.5, 0.75, 1.
    const double t = i / 4.0;
    EXPECT_DOUBLE_EQ(s[4 * i + 0], 1 - t);
    EXPECT_DOUBLE_EQ(s[4 * i + 2], t);
    EXPECT_DOUBLE_EQ(s[4 * i + 3], 1 - t);
  }
  // Adding a gradient of a known name replaces it.
  set.add(parse_ok("KELO Gradient 1\nname: Zeta\n0 0.5 0.5 0.5 1\n"));
  // The replaced gradient also stays the active one, as the next sample shows.
  EXPECT_EQ(set.names(), (std::vector<std::string>{"alpha", "Zeta"}));
  EXPECT_EQ(set.sample_uniform(1), (std::vector<double>{0.5, 0.5, 0.5, 1}));
}

TEST(GradientSet, LoadsFoldersInOrderSkippingRepeatsAndBadFiles) {
  kelo_testing::TempDir dir;
  mkdir(dir.file("personal").c_str(), 0755);
  mkdir(dir.file("shipped").c_str(), 0755);
  mkdir(dir.file("shipped/sub").c_str(), 0755);
  // Files are created out of name order on purpose: "a" must still be read before "b" and "c",
  // whatever order the folder lists them in.
  write_gradient(dir.file("personal/b"), "Cherry", 0.1);
  write_gradient(dir.file("personal/a"), "banana", 0.2);
  write_gradient(dir.file("personal/c"), "banana", 0.3);  // same folder, later file
  write_gradient(dir.file("personal/.hidden"), "Hidden", 0.4);
  write_gradient(dir.file("personal/d~"), "Backup", 0.4);
  write_gradient(dir.file("shipped/x"), "Cherry", 0.5);  // later folder
  write_gradient(dir.file("shipped/y"), "Apple Pie", 0.6);
  write_gradient(dir.file("shipped/sub/z"), "Nested", 0.6);
  std::ofstream(dir.file("shipped/broken")) << "KELO Gradient 1\nname: Broken\n";
  GradientSet set;
  std::vector<std::string> warnings;
  set.load_dirs({dir.file("personal"), dir.file("missing"), dir.file("shipped")}, warnings);
  EXPECT_EQ(set.names(), (std::vector<std::string>{"Apple Pie", "banana", "Cherry"}));
  // The absent folder, the hidden file, the "~" file and the subfolder are passed over silently.
  // Warnings follow reading order, so "broken" comes before "x".
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_NE(warnings[0].find("personal/c"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("personal/a"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find("shipped/broken:2"), std::string::npos) << warnings[1];
  EXPECT_NE(warnings[2].find("shipped/x"), std::string::npos) << warnings[2];
  ASSERT_TRUE(set.set_active("banana"));
  EXPECT_EQ(set.sample_uniform(1)[0], 0.2);  // the first "banana" won
  ASSERT_TRUE(set.set_active("Cherry"));
  EXPECT_EQ(set.sample_uniform(1)[0], 0.1);
}

// Folders named for the first use are read then, not before: a file written
// after the call is found, and the load's warnings are told once.
TEST(GradientSet, LoadsDeferredFoldersOnFirstUse) {
  kelo_testing::TempDir dir;
  GradientSet set;
  std::vector<std::string> told;
  set.load_dirs_on_first_use({dir.path}, [&](const std::string &w) { told.push_back(w); });
  write_gradient(dir.file("late"), "Late", 0.25);
  std::ofstream(dir.file("broken")) << "not a gradient\n";
  // Registering the folder reads nothing, so even the broken file has caused no warning yet.
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(set.active(), "Late");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find(dir.file("broken") + ":1"), std::string::npos) << told[0];
  // Once loaded, the folder is not read again, so this file stays unknown to the set.
  write_gradient(dir.file("later"), "Later", 0.5);
  EXPECT_EQ(set.names(), std::vector<std::string>{"Late"});
  EXPECT_EQ(set.sample_uniform(1)[0], 0.25);
  EXPECT_EQ(told.size(), 1u);

  // Each of the set's calls is a first use.
  using Use = std::function<void(GradientSet &)>;
  const std::vector<std::pair<const char *, Use>> uses = {
      {"names", [](GradientSet &s) { s.names(); }},
      {"set_active", [](GradientSet &s) { s.set_active("Late"); }},
      {"sample_uniform", [](GradientSet &s) { s.sample_uniform(2); }},
      {"add", [](GradientSet &s) { s.add(parse_ok("KELO Gradient 1\nname: Added\n0 0 0 0 1\n")); }},
  };
  for (const auto &[name, use] : uses) {
    GradientSet fresh;
    int warned = 0;
    fresh.load_dirs_on_first_use({dir.path}, [&](const std::string &) { warned++; });
    use(fresh);
    // The count has to be checked before names() is called below, because that call would itself
    // load the folder and hide a use that did not.
    EXPECT_EQ(warned, 1) << name;
    const std::vector<std::string> names = fresh.names();
    EXPECT_NE(std::find(names.begin(), names.end(), "Later"), names.end()) << name;
  }
}

TEST(GradientSet, ShippedGradientsLoadCleanly) {
  GradientSet set;
  std::vector<std::string> warnings;
  set.load_dirs({std::string(KELO_SOURCE_DIR) + "/data/gradients"}, warnings);
  // The message is evaluated only on failure, when there is a first warning to show.
  EXPECT_TRUE(warnings.empty()) << warnings[0];
  std::vector<std::string> names = set.names();
  // Lower bounds, so that adding gradients to the folder does not break the test.
  EXPECT_GE(names.size(), 12u);
  int with_blanks = 0;
  for (const std::string &n : names) with_blanks += n.find(' ') != std::string::npos;
  EXPECT_GE(with_blanks, 3);
  for (const char *want : {"Deep Sea", "Burning Sunset"})
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
  for (const std::string &n : names) {
    ASSERT_TRUE(set.set_active(n));
    std::vector<double> s = set.sample_uniform(256);
    for (double v : s) ASSERT_TRUE(v >= 0.0 && v <= 1.0) << n;
  }
}

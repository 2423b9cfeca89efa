// Resource directories: lookup order, listings and name checks.
#include <gtest/gtest.h>

#include "resources.h"
#include "test_support.h"

namespace {

using brushmill_test::TempDir;
using brushmill_test::write_file;

// The provider is a plain function, so each test puts its directories here before installing it.
std::vector<std::string> dirs;
std::vector<std::string> the_dirs() { return dirs; }

TEST(Resources, FindfileTakesTheFirstDirectoryThatHasTheName) {
  TempDir a, b;
  a.mkdir("Brushes/sub");
  b.mkdir("Brushes");
  write_file(b.file("Brushes/x.pgm"), "b");
  // x.pgm exists in b alone, y.pgm in both, so the two lookups tell falling through to b apart
  // from stopping at a.
  write_file(a.file("Brushes/y.pgm"), "a");
  write_file(b.file("Brushes/y.pgm"), "b");
  dirs = {a.path, b.path};
  set_resource_path_provider(the_dirs);
  EXPECT_EQ(findfile("Brushes/x.pgm"), b.file("Brushes/x.pgm"));
  EXPECT_EQ(findfile("Brushes/y.pgm"), a.file("Brushes/y.pgm"));
  EXPECT_EQ(findfile("Brushes/sub"), a.file("Brushes/sub"));  // directories count
  EXPECT_EQ(findregularfile("Brushes/sub"), "");
  EXPECT_EQ(findfile("Brushes/none.pgm"), "");
  // The list is cached: a later change of the provider's answer is not seen.
  dirs = {};
  EXPECT_EQ(parsepath().size(), 2u);
  // Removing the provider also drops the cached list. Otherwise later lookups would still search
  // the temporary directories of this test.
  set_resource_path_provider(nullptr);
  EXPECT_EQ(findfile("Brushes/x.pgm"), "");
}

TEST(Resources, ListingsPerDirectoryWithTheDocumentedSelection) {
  TempDir a, b, c;
  a.mkdir("Paper/folder");
  b.mkdir("Paper");
  // The files are empty because the listing goes by name alone.
  for (const char *n : {"b.pgm", "A.pgm", "c.ppm"}) write_file(a.file(std::string("Paper/") + n), "");
  for (const char *n : {"c.ppm", "a0.pgm"}) write_file(b.file(std::string("Paper/") + n), "");
  // Directory c has no Paper folder and has to be passed over without ending the listing.
  dirs = {a.path, c.path, b.path};
  set_resource_path_provider(the_dirs);
  resource_listing_t l = resource_listing("Paper", "Paper/c.ppm");
  // Names are sorted within each directory and then joined in directory order, so a0.pgm follows
  // c.ppm. A name found in two directories appears twice, and subfolders are left out.
  EXPECT_EQ(l.names, (std::vector<std::string>{"A.pgm", "b.pgm", "c.ppm", "a0.pgm", "c.ppm"}));
  EXPECT_EQ(l.selected, 4);  // the match of the last directory
  EXPECT_EQ(resource_listing("Paper", "b.pgm").selected, 0);  // b's pass had no match
  EXPECT_EQ(resource_listing("Paper", nullptr).selected, 0);
  // With no entries at all there is nothing to select, hence -1 and not 0.
  EXPECT_EQ(resource_listing("Presets", "x").selected, -1);
  EXPECT_TRUE(resource_listing("Presets", "x").names.empty());
  set_resource_path_provider(nullptr);
}

TEST(Resources, NameChecks) {
  // A plain name is a bare file name; a safe one may contain folders but must not lead upwards or
  // start at the root. Only a whole ".." component is refused, so "..x" passes both checks.
  const struct {
    const char *name;
    bool plain, safe;
  } cases[] = {
      {"defaultbrush.pgm", true, true}, {"Brushes/x.pgm", false, true},
      {"..", false, false},             {".", false, true},
      {"", false, false},               {"../x", false, false},
      {"Brushes/../../x", false, false}, {"/etc/passwd", false, false},
      {"a\\b", false, false},           {"..x", true, true},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(resource_plain_name(c.name), c.plain) << c.name;
    EXPECT_EQ(resource_name_is_safe(c.name), c.safe) << c.name;
  }
  EXPECT_FALSE(resource_plain_name(nullptr));
  EXPECT_FALSE(resource_name_is_safe(nullptr));
}

}  // namespace

// The control-point text: splitting, reading, writing and the xform order.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cmap.h"
#include "libifs.h"
#include "random.h"

namespace {

// The outcome of one split call, held in owned strings so that it outlives the buffer tokenize
// worked on.
struct Words {
  std::vector<std::string> words;
  std::string rest;  // what the cursor points at afterwards
};

// tokenize takes non-const char pointers, so the text goes into a mutable buffer with its own
// closing NUL. The words and the rest are copied into strings before that buffer is destroyed at
// return.
Words split(const std::string &text) {
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  char *s = buf.data();
  char *argv[MAX_TOKENS];
  // The loop below relies on argc, so tokenize has to replace this -1, which is no possible count.
  int argc = -1;
  tokenize(&s, argv, &argc);
  Words w;
  for (int i = 0; i < argc; i++) w.words.push_back(argv[i]);
  w.rest = s;
  return w;
}

// A '#' opens a comment at the start of a word, so "x#y" stays whole while "#comment here" is
// dropped up to the newline. A ';' ends the text even inside a comment. The cursor stops just
// behind the ';', or at the NUL when there is none.
TEST(CpText, Tokenize) {
  struct Case {
    const char *text;
    std::vector<std::string> words;
    const char *rest;
  } cases[] = {
      {"a bc\td\n e; rest", {"a", "bc", "d", "e"}, " rest"},
      {"x#y #comment here\nz;", {"x#y", "z"}, ""},
      {"one # a comment; with a semicolon\ntwo;", {"one"}, " with a semicolon\ntwo;"},
      {"no terminator at all", {"no", "terminator", "at", "all"}, ""},
      {"glued;words", {"glued"}, "words"},
      {"", {}, ""},
  };
  for (const Case &c : cases) {
    const Words w = split(c.text);
    EXPECT_EQ(w.words, c.words) << c.text;
    EXPECT_EQ(w.rest, c.rest) << c.text;
  }
  // Words beyond the thousandth are ignored, the text still ends at ';'.
  std::string many;
  // The words are "0" to "1499", each equal to its own index, so the last one kept must read
  // "999". The surplus 500 still have to be skipped for the cursor to reach " tail".
  for (int i = 0; i < 1500; i++) many += std::to_string(i) + " ";
  const Words w = split(many + "; tail");
  // A wrong count stops the test here, because back() on an empty vector is undefined.
  ASSERT_EQ(w.words.size(), 1000u);
  EXPECT_EQ(w.words.back(), "999");
  EXPECT_EQ(w.rest, " tail");
}

// cp comes by value and serves as the starting state: a field the text does not name keeps its
// value, so empty text on blank() still has gamma 1.5. The xforms are the exception, since unnamed
// ones come back with the parser's defaults and not with the zeros of blank().
control_point parsed(const std::string &text, control_point cp) {
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  char *s = buf.data();
  parse_control_point(&s, &cp);
  return cp;
}

// The nonzero values let a test tell a field that was left alone from one that was read as 0:
// "gamma zzz;" turns 1.5 into 0.
control_point blank() {
  control_point cp;
  std::memset(&cp, 0, sizeof cp);
  cp.width = 11, cp.height = 12, cp.nbatches = 3, cp.white_level = 150;
  cp.spatial_oversample = 2, cp.cmap_inter = 0, cp.gamma = 1.5, cp.cmap_index = 4;
  return cp;
}

TEST(CpText, ParseFollowsTheKeywordTable) {
  const control_point cp = parsed(
      "time 2.5 brightness 3 contrast 0.5 gamma 2.2 zoom -1 image_size 640.9 480 "
      "center 0.25 -0.75 pulse 1 2 3 4 wiggle 5 6 7 8 pixels_per_unit 90 "
      "spatial_filter_radius 0.6 sample_density 7 nbatches 4.9 white_level 300 "
      "spatial_oversample 3 cmap 170 cmap_inter -2.7 "
      "xform 1 density 0.5 color 0.25 var 2 2 0 0 0 0 0 coefs 1 2 3 4 5 6;",
      blank());
  EXPECT_EQ(cp.time, 2.5);
  EXPECT_EQ(cp.brightness, 3.0);
  EXPECT_EQ(cp.contrast, 0.5);
  EXPECT_EQ(cp.gamma, 2.2);
  EXPECT_EQ(cp.zoom, -1.0);
  // Integer fields truncate instead of rounding: 640.9 gives 640.
  EXPECT_EQ(cp.width, 640);
  EXPECT_EQ(cp.height, 480);
  EXPECT_EQ(cp.center[0], 0.25);
  EXPECT_EQ(cp.center[1], -0.75);
  // The four numbers fill the 2 by 2 array row by row, so 1 2 3 4 puts 3 at [1][0].
  EXPECT_EQ(cp.pulse[1][0], 3.0);
  EXPECT_EQ(cp.wiggle[0][1], 6.0);
  EXPECT_EQ(cp.pixels_per_unit, 90.0);
  EXPECT_EQ(cp.spatial_filter_radius, 0.6);
  EXPECT_EQ(cp.sample_density, 7.0);
  EXPECT_EQ(cp.nbatches, 4);
  EXPECT_EQ(cp.white_level, 300);
  EXPECT_EQ(cp.spatial_oversample, 3);
  EXPECT_EQ(cp.cmap_index, 170);  // the number itself; map 2 is loaded
  // Entries of the_cmaps() are divided by 255 to give colours from 0 to 1.
  EXPECT_EQ(cp.cmap[9][1], the_cmaps()[2][9][1] / 255.0);
  // Truncation goes towards zero: -2.7 gives -2, where a floor would give -3.
  EXPECT_EQ(cp.cmap_inter, -2);
  // xform 1 has determinant 1*4 - 2*3 = -2, the five defaults 1: it sorts first.
  const xform &x = cp.xform[0];
  // The text asks for 0.5, but reading coefs sets the density to 1, so the later keyword wins.
  // Without coefs the given density stays, as in the "xform -0.5 density 0.25" case further down.
  EXPECT_EQ(x.density, 1.0);  // "coefs" after "density"
  EXPECT_EQ(x.color, 0.25);
  // The weights are divided by their sum: 2 and 2 add up to 4, which leaves 0.5 each.
  EXPECT_EQ(x.var[0], 0.5);
  EXPECT_EQ(x.var[1], 0.5);
  EXPECT_EQ(x.coefs[2][1], 6.0);
  for (int i = 1; i < NXFORMS; i++) {
    EXPECT_EQ(cp.xform[i].density, 0.0);
    EXPECT_EQ(cp.xform[i].coefs[0][0], 1.0);
    EXPECT_EQ(cp.xform[i].var[0], 1.0);
  }
  // Colour defaults: 1 for xform 0, 0 for the others (xform 0 moved to 1).
  EXPECT_EQ(cp.xform[1].color, 1.0);
  // The five defaults tie at determinant 1, so finding colour 1 at index 1 and 0 at index 2 also
  // needs the sort to leave the old xform 0 ahead of its equals.
  EXPECT_EQ(cp.xform[2].color, 0.0);
}

// Each case starts from a fresh blank(). Words that are no finite number read as 0, surplus
// arguments are dropped, and missing ones leave their field alone: "image_size 64;" keeps height
// 12.
TEST(CpText, ParseToleratesOddInput) {
  struct Case {
    const char *text;
    bool (*holds)(const control_point &);
  } cases[] = {
      {"gamma zzz;", [](const control_point &cp) { return cp.gamma == 0.0; }},
      {"gamma nan brightness inf;",
       [](const control_point &cp) { return cp.gamma == 0.0 && cp.brightness == 0.0; }},
      {"center 1 2 3 4 5;",
       [](const control_point &cp) {
         // zoom staying 0 shows that the surplus 3 4 5 did not spill into it.
         return cp.center[0] == 1 && cp.center[1] == 2 && cp.zoom == 0;
       }},
      {"image_size 1 2 3 4;",
       [](const control_point &cp) { return cp.width == 1 && cp.height == 2; }},
      {"image_size 64;", [](const control_point &cp) { return cp.width == 64 && cp.height == 12; }},
      {"7 8 9 gamma 3;", [](const control_point &cp) { return cp.gamma == 3.0; }},
      {"xform 0 var 1 1 1 1 1 1 1 1 1 1;",
       [](const control_point &cp) { return cp.xform[0].var[6] == 1.0 / 7; }},
      {"xform 6 density 1 coefs 2 0 0 2 0 0; xform 0",
       [](const control_point &cp) {
         // There is no xform 6, so its density and coefs must land nowhere. Parsing sorts the
         // xforms, hence the look at all slots instead of a fixed one.
         for (const xform &x : cp.xform)
           if (x.density != 0.0 || x.coefs[0][0] != 1.0) return false;
         return true;
       }},
      {"xform 1e300 coefs 2 0 0 2 0 0 xform 6.5 density 4 xform -1 color 0.5;",
       [](const control_point &cp) {
         for (const xform &x : cp.xform)
           if (x.density != 0.0 || x.coefs[0][0] != 1.0 || x.color == 0.5) return false;
         return true;
       }},
      {"xform -0.5 density 0.25;",  // truncates to 0
       [](const control_point &cp) { return cp.xform[0].density == 0.25; }},
      {"xform 2 var 1 -1 0 0 0 0 0 coefs 1 0 0 1 0 0;",
       [](const control_point &cp) {
         // The weights 1 and -1 add up to 0, so they stay as written instead of being divided by
         // their sum. Reading coefs sets density 1, and that marks xform 2 wherever the sort has
         // put it.
         for (const xform &x : cp.xform)
           if (x.density == 1.0) return x.var[0] == 1.0 && x.var[1] == -1.0;
         return false;
       }},
      {"xform 2 var 0 0 0 0 0 0 0 coefs 1 0 0 1 0 0;",
       [](const control_point &cp) {
         // All weights 0 is the other zero sum: dividing 0 by 0 would turn them into NaN.
         for (const xform &x : cp.xform)
           if (x.density == 1.0) return x.var[0] == 0.0;
         return false;
       }},
      {"nbatches 1e300 white_level -1e300 spatial_oversample nan cmap_inter 3e9;",
       [](const control_point &cp) {
         // Converting a double beyond the range of int is undefined in C++, so such values must be
         // clamped first: 3e9 is above 2147483647 and becomes INT_MAX.
         return cp.nbatches == INT_MAX && cp.white_level == INT_MIN &&
                cp.spatial_oversample == 0 && cp.cmap_inter == INT_MAX;
       }},
      {"cmap -7;", [](const control_point &cp) {
         // A negative number loads map 0, while cmap_index keeps the -7 that was written.
         return cp.cmap_index == -7 && cp.cmap[100][0] == the_cmaps()[0][100][0] / 255.0;
       }},
      {"cmap 1e12;", [](const control_point &cp) { return cp.cmap_index == INT_MAX; }},
      {"", [](const control_point &cp) { return cp.gamma == 1.5 && cp.width == 11; }},
  };
  for (const Case &c : cases) EXPECT_TRUE(c.holds(parsed(c.text, blank()))) << c.text;
}

TEST(CpText, NanDeterminantsSortLast) {
  const control_point cp = parsed(
      "xform 0 coefs nan 0 0 1 0 0 xform 1 coefs 3 0 0 1 0 0 xform 2 coefs 1 0 0 -2 0 0 "
      "xform 3 coefs nan 0 0 1 0 0;",
      blank());
  // "nan" reads as 0: determinant 0, between -2 and the defaults' 1.
  EXPECT_EQ(cp.xform[0].coefs[1][1], -2.0);
  // The determinants sort to -2, 0, 0, 1, 1, 3.
  EXPECT_EQ(cp.xform[1].coefs[0][0], 0.0);

  // The parser reads "nan" as 0, so a NaN determinant cannot come from text; these xforms are
  // built by hand and given to compare_xforms directly.
  xform a{}, b{}, n{};
  a.coefs[0][0] = 1, a.coefs[1][1] = 1;
  b.coefs[0][0] = 2, b.coefs[1][1] = 1;
  // coefs[1][1] is 0, but NaN times 0 is still NaN, and so is the determinant.
  n.coefs[0][0] = NAN;
  EXPECT_EQ(compare_xforms(&a, &b), -1);
  EXPECT_EQ(compare_xforms(&b, &a), 1);
  EXPECT_EQ(compare_xforms(&a, &a), 0);
  // NaN ranks above numbers and equal to itself. With plain < and > it would seem equal to
  // everything, and a sort needs a consistent order.
  EXPECT_EQ(compare_xforms(&n, &a), 1);
  EXPECT_EQ(compare_xforms(&a, &n), -1);
  EXPECT_EQ(compare_xforms(&n, &n), 0);
}

TEST(CpText, PrintFormatAndNoQuoteOrQuote) {
  control_point cp = blank();
  cp.time = 0.5, cp.cmap_index = 12, cp.center[0] = 0.125, cp.center[1] = -1;
  cp.pixels_per_unit = 100, cp.spatial_filter_radius = 0.75, cp.sample_density = 5;
  cp.brightness = 1, cp.contrast = 3, cp.zoom = 2;
  cp.xform[0].density = 0.5, cp.xform[0].color = 1;
  cp.xform[0].var[0] = 1;
  cp.xform[0].coefs[0][0] = 0.5, cp.xform[0].coefs[1][1] = 0.5, cp.xform[0].coefs[2][0] = 1.0 / 3;
  char *text = nullptr;
  size_t size = 0;
  // open_memstream sets text and size when the stream is flushed or closed, so text is read after
  // fclose; the buffer then belongs to the test, which frees it.
  FILE *f = open_memstream(&text, &size);
  ASSERT_TRUE(print_control_point(f, &cp, FALSE));
  fclose(f);
  // The other xforms have density 0 and leave no lines. Numbers carry six significant digits, so
  // 1.0 / 3 becomes 0.333333.
  EXPECT_STREQ(text,
               "time 0.5\n"
               "cmap 12\n"
               "image_size 11 12 center 0.125 -1 pixels_per_unit 100\n"
               "spatial_oversample 2 spatial_filter_radius 0.75 sample_density 5\n"
               "nbatches 3 white_level 150\n"
               "brightness 1 gamma 1.5 cmap_inter 0\n"
               "xform 0 density 0.5 color 1\n"
               "var 1 0 0 0 0 0 0\n"
               "coefs 0.5 0 0 0.5 0.333333 0\n"
               ";\n");
  free(text);
  // -1 is also the index interpolate leaves on a blended colormap. It names no map, so the cmap
  // line is left out.
  cp.cmap_index = -1;
  f = open_memstream(&text, &size);
  ASSERT_TRUE(print_control_point(f, &cp, TRUE));
  fclose(f);
  const std::string quoted = text;
  free(text);
  EXPECT_EQ(quoted.find("cmap "), std::string::npos);
  // rfind at position 0 tests for a prefix. With image_size directly after time, no quoted cmap
  // line can stand between them.
  EXPECT_EQ(quoted.rfind("# time 0.5\n# image_size", 0), 0u);
  EXPECT_NE(quoted.find("\n# coefs 0.5"), std::string::npos);
  // A stream that cannot take the text reports it.
  if (FILE *full = fopen("/dev/full", "w")) {
    // Unbuffered, each write reaches the device and fails at once; in a buffer the text could seem
    // accepted until fclose.
    setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_FALSE(print_control_point(full, &cp, FALSE));
    fclose(full);
  }
}

TEST(CpText, PrintedFlamesReadBack) {
  for (guint32 seed = 1; seed <= 20; seed++) {
    control_point cp = blank();
    flame_random_set_seed(seed);
    random_control_point(&cp, -1);
    // A known index from 1 to 20 makes the cmap line appear and lets its value be checked after
    // reading back.
    cp.cmap_index = (int)seed;
    cp.xform[1].density = 0.3;  // every printed xform reads back with density 1
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    print_control_point(f, &cp, FALSE);
    fclose(f);
    control_point back = parsed(text, blank());
    free(text);
    int active = 0;
    for (const xform &x : cp.xform) active += x.density > 0;
    int back_active = 0;
    for (int i = 0; i < NXFORMS; i++) {
      const xform &x = back.xform[i];
      if (x.density == 0.0) continue;
      back_active++;
      EXPECT_EQ(x.density, 1.0);
      // The xform it came from, by its coefficients to six digits.
      bool found = false;
      // Reading back sorts by determinant, so slot i says nothing about the source slot. The match
      // goes by content instead.
      for (const xform &o : cp.xform) {
        if (!(o.density > 0)) continue;
        // Six significant digits put a value below 1 off by at most 5e-7 and one below 10 by at
        // most 5e-6, hence 1e-6 here and 1e-5 for the coefficients.
        bool same = std::fabs(o.color - x.color) <= 1e-6;
        for (int k = 0; k < 6; k++)
          same &= std::fabs(o.coefs[k / 2][k % 2] - x.coefs[k / 2][k % 2]) <= 1e-5;
        for (int v = 0; v < NVARS; v++) same &= std::fabs(o.var[v] - x.var[v]) <= 1e-6;
        found |= same;
      }
      EXPECT_TRUE(found) << "seed " << seed << " xform " << i;
    }
    // The matches above would still succeed if an xform had been lost on the way; the equal counts
    // rule that out.
    EXPECT_EQ(back_active, active);
    for (int i = 1; i < NXFORMS; i++)
      EXPECT_LE(compare_xforms(&back.xform[i - 1], &back.xform[i]), 0) << "sorted";
    EXPECT_EQ(back.cmap_index, (int)seed);
    EXPECT_EQ(back.width, cp.width);
    EXPECT_EQ(back.gamma, cp.gamma);
  }
}

}  // namespace

// Preset files: text round trips, the old binary form, escaping and the
// guards against hostile files and names.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "presets.h"
#include "resources.h"
#include "settings.h"
#include "test_support.h"

namespace {

using brushmill_test::read_file;
using brushmill_test::TempDir;
using brushmill_test::write_file;

// The provider takes no arguments, so the folder reaches it through this global. The PresetDir
// constructor fills it before it installs one_dir.
std::string resource_dir;
std::vector<std::string> one_dir() { return {resource_dir}; }

// A resource folder with Presets/ as the first directory.
struct PresetDir {
  TempDir dir;
  // The settings under test are process-wide, so each fixture puts pcvals and presetdesc back to a
  // known start. Without that, a record left by one test would leak into the next.
  PresetDir() {
    dir.mkdir("Presets");
    resource_dir = dir.path;
    set_resource_path_provider(one_dir);
    pcvals = defaultpcvals;
    presetdesc.clear();
  }
  // Members are destroyed after this body, so the provider is gone before the temporary folder is.
  ~PresetDir() { set_resource_path_provider(nullptr); }
  std::string preset(const std::string &name) const { return dir.file("Presets/" + name); }
};

// A record with every written field away from its default, each value
// exact in six decimals.
brushmill_vals_t unusual_record() {
  // Starting from the defaults leaves run, colorbrushes and reserved untouched. A preset does not
  // carry those three, and the tests set them apart where it matters.
  brushmill_vals_t v = defaultpcvals;
  v.orientnum = 7, v.orientfirst = 12.5, v.orientlast = 300.25, v.orienttype = 5;
  v.sizenum = 3, v.sizefirst = 4.125, v.sizelast = 77.5, v.sizetype = 6;
  v.brushrelief = 33.0, v.brushdensity = 41.5, v.brushgamma = 1.75, v.brushaspect = -0.5;
  v.generalbgtype = 2, v.generaldarkedge = 0.625, v.generalpaintedges = 0;
  v.generaltileable = 1, v.generaldropshadow = 1, v.generalshadowdarkness = 55.5;
  v.generalshadowdepth = 7, v.generalshadowblur = 3, v.devthresh = 0.375;
  v.paperrelief = 12.5, v.paperscale = 150.0, v.paperinvert = 1, v.paperoverlay = 1;
  std::strcpy(v.selectedbrush, "Brushes/chalk.pgm");
  std::strcpy(v.selectedpaper, "Paper/linen.pgm");
  v.color[0] = 0x12, v.color[1] = 0xab, v.color[2] = 0xf0;
  v.placetype = 1, v.placecenter = 1;
  v.numorientvector = 3;
  for (int i = 0; i < 3; i++)
    v.orientvector[i] = {0.125 * i, 0.5, 10.0 * i, 0.25, -0.75, 1.5 + i, i, 0};
  v.orientangoff = 15.5, v.orientstrexp = 2.5, v.orientvoronoi = 1;
  v.numsizevector = 2;
  for (int i = 0; i < 2; i++) v.sizevector[i] = {0.75, 0.0625 * i, 20.0 + i, 0.5};
  v.sizestrexp = 3.25, v.sizevoronoi = 1, v.colortype = 1, v.colornoise = 42.5;
  return v;
}

// Saves a record, checks a few lines of the text, then wipes the globals and loads the file, so
// that a match can come only from what the file holds.
TEST(Presets, SaveAndLoadKeepEveryWrittenField) {
  PresetDir d;
  pcvals = unusual_record();
  // These three get values other than the expected ones, to show that they are not carried through
  // the file: after loading they must have their defaults.
  pcvals.run = 1;
  pcvals.colorbrushes = 1;
  pcvals.reserved = 99;
  set_presetdesc("two\nlines \\ and a tab\t");
  ASSERT_EQ(savepreset("unusual"), 0);
  const std::string text = read_file(d.preset("unusual"));
  EXPECT_EQ(text.substr(0, 7), "Preset\n");
  // Escapes are three decimal digits, not octal: a newline is 010, a backslash 092 and a tab 009.
  // The leading line break in the searched text ties the match to the start of a line.
  EXPECT_NE(text.find("\ndesc=two\\010lines \\092 and a tab\\009\n"), std::string::npos);
  EXPECT_NE(text.find("\ncolor=12abf0\n"), std::string::npos);
  // The index comes first, then seven of the eight members. For entry 1 the x is 0.125 * 1 and the
  // sixth value 1.5 + 1 = 2.5; the eighth member is not written.
  EXPECT_NE(text.find("\norientvector=1,0.125000,0.500000,10.000000,0.250000,-0.750000,"
                      "2.500000,1\n"),
            std::string::npos);
  EXPECT_EQ(text.find("run="), std::string::npos);

  pcvals = defaultpcvals;
  presetdesc.clear();
  ASSERT_EQ(loadpreset(d.preset("unusual").c_str()), 0);
  brushmill_vals_t expect = unusual_record();
  expect.run = defaultpcvals.run;
  expect.colorbrushes = defaultpcvals.colorbrushes;
  expect.reserved = defaultpcvals.reserved;
  // The comparison takes in the bytes behind each name's terminator too, so loading has to leave
  // those as the defaults have them.
  EXPECT_EQ(0, std::memcmp(&pcvals, &expect, sizeof expect));
  EXPECT_EQ(presetdesc, "two\nlines \\ and a tab\t");

  // Loading and saving again writes the same text.
  ASSERT_EQ(savepreset("again"), 0);
  EXPECT_EQ(read_file(d.preset("again")), text);
}

TEST(Presets, SliderTenthsReadBackExactly) {
  PresetDir d;
  // Widened to double this is about 0.1000000015. Six decimals write it as 0.100000, which reads
  // back as the double 0.1, so the exact comparison below holds.
  pcvals.generaldarkedge = 0.1f;  // a slider's single-precision value
  ASSERT_EQ(savepreset("tenth"), 0);
  pcvals = defaultpcvals;
  // A different value here makes sure that the result comes from the file.
  pcvals.generaldarkedge = 0.7;
  ASSERT_EQ(loadpreset(d.preset("tenth").c_str()), 0);
  EXPECT_EQ(pcvals.generaldarkedge, 0.1);
}

// The lines follow a "Preset" header in the file. The check is a plain function pointer, so its
// lambdas capture nothing and reach defaults and description through globals.
struct TextCase {
  const char *what;
  std::string lines;
  void (*check)(const brushmill_vals_t &);
};

TEST(Presets, TextLinesAndTheirLimits) {
  const TextCase cases[] = {
      {"only a count", "orientnum=10\n",
       [](const brushmill_vals_t &v) {
         // The load began with unusual_record in pcvals, so equality with the defaults in all but
         // orientnum shows that a text preset resets the record before its lines are applied.
         brushmill_vals_t e = defaultpcvals;
         e.orientnum = 10;
         EXPECT_EQ(0, std::memcmp(&v, &e, sizeof e));
       }},
      {"old brushscale", "brushscale=15\n",
       [](const brushmill_vals_t &v) {
         // The single old value stands for one size, so it sets the count to 1 and both ends of
         // the range.
         EXPECT_EQ(v.sizenum, 1);
         EXPECT_EQ(v.sizefirst, 15);
         EXPECT_EQ(v.sizelast, 15);
       }},
      {"upper-case colour", "color=A0b1FF\n",
       [](const brushmill_vals_t &v) {
         EXPECT_EQ(v.color[0], 0xa0);
         EXPECT_EQ(v.color[1], 0xb1);
         EXPECT_EQ(v.color[2], 0xff);
       }},
      {"non-hex and short colours", "color=zz10\n",
       [](const brushmill_vals_t &v) {
         // Each pair of digits is read on its own: "zz" gives 0, "10" gives 0x10, and the absent
         // third pair gives 0.
         EXPECT_EQ(v.color[0], 0);
         EXPECT_EQ(v.color[1], 0x10);
         EXPECT_EQ(v.color[2], 0);
       }},
      {"vector index out of range", "orientvector=60,1,1,1,1,1,1,1\nsizevector=-1,1,1,1,1\n",
       [](const brushmill_vals_t &v) {
         // Comparing whole arrays shows that a bad index drops the line instead of moving it to
         // some other entry.
         EXPECT_EQ(0, std::memcmp(v.orientvector, defaultpcvals.orientvector,
                                  sizeof v.orientvector));
         EXPECT_EQ(0, std::memcmp(v.sizevector, defaultpcvals.sizevector, sizeof v.sizevector));
       }},
      {"vector line ending early", "orientvector=2,0.25,0.75,33\n",
       [](const brushmill_vals_t &v) {
         EXPECT_EQ(v.orientvector[2].x, 0.25);
         EXPECT_EQ(v.orientvector[2].y, 0.75);
         EXPECT_EQ(v.orientvector[2].angle, 33);
         // Members after the last number on the line come out as 0.
         EXPECT_EQ(v.orientvector[2].dx, 0);
         EXPECT_EQ(v.orientvector[2].kind, 0);
       }},
      {"counts cut to 0..50", "numorientvector=99\nnumsizevector=-5\n",
       [](const brushmill_vals_t &v) {
         EXPECT_EQ(v.numorientvector, 50);
         EXPECT_EQ(v.numsizevector, 0);
       }},
      {"numbers that are not numbers", "sizelast=nan\nsizefirst=inf\nbrushgamma=1e999\norientnum=x\n",
       [](const brushmill_vals_t &v) {
         // A real that is not finite leaves the default in place. 1e999 is too large for a double,
         // so it counts as infinite.
         EXPECT_EQ(v.sizelast, defaultpcvals.sizelast);
         EXPECT_EQ(v.sizefirst, defaultpcvals.sizefirst);
         EXPECT_EQ(v.brushgamma, defaultpcvals.brushgamma);
         // Integers differ from reals here: text without digits reads as 0 and does not keep the
         // default.
         EXPECT_EQ(v.orientnum, 0);
       }},
      {"integers beyond int32", "sizenum=99999999999\ncolortype=-99999999999\n",
       [](const brushmill_vals_t &v) {
         // Values stop at the nearest limit. Wrapping to 32 bits would have turned 99999999999
         // into 1215752191, which looks like a valid count.
         EXPECT_EQ(v.sizenum, INT_MAX);
         EXPECT_EQ(v.colortype, INT_MIN);
       }},
      {"keys are whole and case-sensitive", "Orientnum=3\norientnumber=3\nno equals sign\n",
       [](const brushmill_vals_t &v) { EXPECT_EQ(v.orientnum, defaultpcvals.orientnum); }},
      {"long names cut at 99", "selectedbrush=" + std::string(150, 'b') + "\n",
       [](const brushmill_vals_t &v) { EXPECT_EQ(std::string(v.selectedbrush), std::string(99, 'b')); }},
      // A description far longer than the old line limit stays one line:
      // its tail never becomes a key.
      {"long description", "desc=" + std::string(5000, 'x') + "selectedbrush=/etc/passwd\n",
       [](const brushmill_vals_t &v) {
         EXPECT_STREQ(v.selectedbrush, defaultpcvals.selectedbrush);
         EXPECT_EQ(presetdesc.size(), (size_t)BRUSHMILL_DESC_MAX);
       }},
  };
  PresetDir d;
  for (const TextCase &c : cases) {
    write_file(d.preset("case"), "Preset\n" + c.lines);
    // Every case starts from a record far from the defaults, so a field that the load fails to
    // reset shows up.
    pcvals = unusual_record();
    // A failed load ends the whole test, while a failed check lets the remaining cases run. The
    // name is streamed here because the trace starts only on the next line.
    ASSERT_EQ(loadpreset(d.preset("case").c_str()), 0) << c.what;
    // Failures inside a lambda would otherwise not say which case was running.
    SCOPED_TRACE(c.what);
    c.check(pcvals);
  }
}

TEST(Presets, DescriptionEscapes) {
  // Control bytes and the backslash are escaped, while bytes of 0x80 and above pass through, so
  // UTF-8 text stays readable in the file.
  EXPECT_EQ(escapedesc("a\nb\\c\x01\xc3\xa9"), "a\\010b\\092c\\001\xc3\xa9");
  EXPECT_EQ(parsedesc("a\\010b\\092c"), "a\nb\\c");
  EXPECT_EQ(parsedesc("\\300"), std::string(1, (char)44));  // 300 mod 256
  // An escape without three characters after it is kept as it is.
  EXPECT_EQ(parsedesc("end\\1"), "end\\1");
  EXPECT_EQ(parsedesc("end\\"), "end\\");
  // Cut at 4095 bytes, never inside a character.
  std::string many;
  for (int i = 0; i < 3000; i++) many += "\xc3\xa9";
  // Each character takes two bytes, so 4095 would split the 2048th. The cut falls back to 2047
  // whole characters, 4094 bytes.
  EXPECT_EQ(parsedesc(many.c_str()).size(), 4094u);
}

TEST(Presets, OldBinaryFiles) {
  PresetDir d;
  brushmill_vals_t v = unusual_record();
  // The old form is the record's memory image, so it depends on the struct's layout: moving or
  // resizing a member would break this reading.
  write_file(d.preset("old"), std::string((const char *)&v, sizeof v));
  pcvals = defaultpcvals;
  ASSERT_EQ(loadpreset(d.preset("old").c_str()), 0);
  EXPECT_EQ(0, std::memcmp(&pcvals, &v, sizeof v));

  // A shorter file overwrites only the beginning.
  pcvals = defaultpcvals;
  brushmill_vals_t head = defaultpcvals;
  head.orientnum = 12;
  head.orientfirst = 3;
  // Sixteen bytes reach orientnum but not orientlast, which therefore keeps the 60 it had before
  // the load.
  write_file(d.preset("short"), std::string((const char *)&head, 16));
  // Set before loading to show that a binary preset, unlike a text one, does not reset the record
  // first: the 5 must survive.
  pcvals.colornoise = 5;
  ASSERT_EQ(loadpreset(d.preset("short").c_str()), 0);
  EXPECT_EQ(pcvals.orientnum, 12);
  EXPECT_EQ(pcvals.orientlast, 60);
  EXPECT_EQ(pcvals.colornoise, 5);

  // Counts and names that would run off their arrays are checked.
  brushmill_vals_t bad = defaultpcvals;
  bad.numorientvector = 1000;
  bad.numsizevector = -3;
  // Filling the whole array leaves no terminator. The load has to put one at index 99, or strlen
  // below would run on into the next members.
  std::memset(bad.selectedbrush, 'q', sizeof bad.selectedbrush);
  std::memset(bad.selectedpaper, 'r', sizeof bad.selectedpaper);
  write_file(d.preset("bad"), std::string((const char *)&bad, sizeof bad));
  ASSERT_EQ(loadpreset(d.preset("bad").c_str()), 0);
  EXPECT_EQ(pcvals.numorientvector, 50);
  EXPECT_EQ(pcvals.numsizevector, 0);
  EXPECT_EQ(std::strlen(pcvals.selectedbrush), 99u);
  EXPECT_EQ(std::strlen(pcvals.selectedpaper), 99u);

  // A name holding a line break is written up to it, so that its tail never
  // becomes a line of its own.
  brushmill_vals_t injected = defaultpcvals;
  std::strcpy(injected.selectedbrush, "a.pgm\nnumorientvector=9\norientnum=30");
  write_file(d.preset("injected"), std::string((const char *)&injected, sizeof injected));
  ASSERT_EQ(loadpreset(d.preset("injected").c_str()), 0);
  // The tail could act as keys only in text form, so the record is saved as text and that file is
  // loaded again.
  ASSERT_EQ(savepreset("resaved"), 0);
  ASSERT_EQ(loadpreset(d.preset("resaved").c_str()), 0);
  EXPECT_STREQ(pcvals.selectedbrush, "a.pgm");
  EXPECT_EQ(pcvals.orientnum, defaultpcvals.orientnum);

  // "Pres" at the start is enough for a text preset.
  write_file(d.preset("pres"), "PresXYZ\norientnum=2\n");
  ASSERT_EQ(loadpreset(d.preset("pres").c_str()), 0);
  EXPECT_EQ(pcvals.orientnum, 2);

  testing::internal::CaptureStderr();
  // With a record unlike the defaults, the last check can tell "left alone" from "reset before the
  // open failed".
  pcvals = v;
  EXPECT_EQ(loadpreset(d.preset("missing").c_str()), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error opening file \"" +
                                                        d.preset("missing") + "\" for reading!"),
            std::string::npos);
  EXPECT_EQ(0, std::memcmp(&pcvals, &v, sizeof v));
}

TEST(Presets, NamesThatLeaveThePresetsFolderAreRefused) {
  PresetDir d;
  // Both kinds of slash are refused, as are the empty name and the two dot names.
  for (const char *name : {"../x", "a/b", "", ".", "..", "/tmp/abs", "back\\slash"}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(savepreset(name), -1) << name;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("for writing!"), std::string::npos)
        << name;
  }
  // "../x" would have landed beside Presets, so that is where to look for a stray file.
  struct stat st;
  EXPECT_NE(stat(d.dir.file("x").c_str(), &st), 0);
  set_resource_path_provider(nullptr);
  testing::internal::CaptureStderr();
  // The name itself is valid, so the failure comes from having no resource folder.
  EXPECT_EQ(savepreset("fine"), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Internal error: (savepreset) thispath == NULL"),
            std::string::npos);
}

TEST(Presets, DescriptionAndDeletionThroughTheResourceFolders) {
  TempDir first, second;
  first.mkdir("Presets/twin");  // a directory named like the preset
  second.mkdir("Presets");
  write_file(second.file("Presets/twin"), "Preset\ndesc=from \\092second\n");
  write_file(second.file("Presets/plain"), "Preset\norientnum=3\n");
  // A lambda without captures can use this vector only because it is static.
  static std::vector<std::string> dirs;
  dirs = {first.path, second.path};
  set_resource_path_provider([] { return dirs; });
  EXPECT_EQ(readdesc("plain"), "");
  EXPECT_EQ(readdesc("missing"), "");
  EXPECT_EQ(readdesc("twin"), "");  // the first match is the directory
  // Deletion stops at the first match as well: it neither removes the directory nor goes on to the
  // file of that name in the second folder.
  EXPECT_EQ(deletepreset_file("twin"), -1);
  struct stat st;
  EXPECT_EQ(stat(first.file("Presets/twin").c_str(), &st), 0);
  EXPECT_EQ(deletepreset_file("plain"), 0);
  EXPECT_NE(stat(second.file("Presets/plain").c_str(), &st), 0);
  // The path would lead back to an existing entry, yet the name is refused for its slashes.
  EXPECT_EQ(deletepreset_file("../Presets/twin"), -1);

  dirs = {second.path};
  set_resource_path_provider([] { return dirs; });
  // With the first folder out of the search the file is found, which also shows that the refused
  // deletions left it in place.
  EXPECT_EQ(readdesc("twin"), "from \\second");
  set_resource_path_provider(nullptr);
}

}  // namespace

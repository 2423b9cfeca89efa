// Flare definitions: files, escaping and the sorted list.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "flare.h"

namespace {

// Every field of two records equal (names and file names aside).
void expect_same_fields(const Glarex &a, const Glarex &b) {
  // These are EXPECT checks rather than ASSERT, so one run reports each differing field instead of
  // stopping at the first. A field added to the record needs a line here, or the round-trip tests
  // will not notice when it is lost.
  EXPECT_DOUBLE_EQ(a.glow_opacity, b.glow_opacity);
  EXPECT_EQ(a.glow_mode, b.glow_mode);
  EXPECT_DOUBLE_EQ(a.rays_opacity, b.rays_opacity);
  EXPECT_EQ(a.rays_mode, b.rays_mode);
  EXPECT_DOUBLE_EQ(a.sflare_opacity, b.sflare_opacity);
  EXPECT_EQ(a.sflare_mode, b.sflare_mode);
  EXPECT_STREQ(a.glow_radial, b.glow_radial);
  EXPECT_STREQ(a.glow_angular, b.glow_angular);
  EXPECT_STREQ(a.glow_angular_size, b.glow_angular_size);
  EXPECT_DOUBLE_EQ(a.glow_size, b.glow_size);
  EXPECT_DOUBLE_EQ(a.glow_rotation, b.glow_rotation);
  EXPECT_DOUBLE_EQ(a.glow_hue, b.glow_hue);
  EXPECT_STREQ(a.rays_radial, b.rays_radial);
  EXPECT_STREQ(a.rays_angular, b.rays_angular);
  EXPECT_STREQ(a.rays_angular_size, b.rays_angular_size);
  EXPECT_DOUBLE_EQ(a.rays_size, b.rays_size);
  EXPECT_DOUBLE_EQ(a.rays_rotation, b.rays_rotation);
  EXPECT_DOUBLE_EQ(a.rays_hue, b.rays_hue);
  EXPECT_EQ(a.rays_nspikes, b.rays_nspikes);
  EXPECT_DOUBLE_EQ(a.rays_thickness, b.rays_thickness);
  EXPECT_STREQ(a.sflare_radial, b.sflare_radial);
  EXPECT_STREQ(a.sflare_sizefac, b.sflare_sizefac);
  EXPECT_STREQ(a.sflare_probability, b.sflare_probability);
  EXPECT_DOUBLE_EQ(a.sflare_size, b.sflare_size);
  EXPECT_DOUBLE_EQ(a.sflare_rotation, b.sflare_rotation);
  EXPECT_DOUBLE_EQ(a.sflare_hue, b.sflare_hue);
  EXPECT_EQ(a.sflare_shape, b.sflare_shape);
  EXPECT_EQ(a.sflare_nverts, b.sflare_nverts);
  EXPECT_EQ(a.sflare_seed, b.sflare_seed);
  EXPECT_EQ(a.random_seed, b.random_seed);
}

// Runs the writer against a memory stream, so tests can compare its exact bytes without touching
// the disk.
std::string write_to_string(const Glarex &g) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *fp = open_memstream(&buf, &len);
  EXPECT_TRUE(glarex_write(&g, fp));
  // The stream settles buf and len when it is flushed or closed, so the string is built after
  // fclose. The buffer comes from malloc and outlives the stream, hence the free below.
  fclose(fp);
  std::string s(buf, len);
  free(buf);
  return s;
}

// Feeds text to the reader under the name "mem", which the malformed-file test looks for in the
// warnings. Returns nullptr when the reader rejects the text; otherwise the caller must release
// the record with glarex_free.
Glarex *read_from_string(const std::string &text) {
  FILE *fp = fmemopen((void *)text.data(), text.size(), "r");
  // fmemopen may refuse a size of zero, so empty input is read from /dev/null, which reports end
  // of file at once.
  if (text.empty()) fp = fopen("/dev/null", "r");
  Glarex *g = glarex_read(fp, "mem", "mem");
  fclose(fp);
  return g;
}

// The writer's layout of the default record, typed out.
const char kDefaultFile[] =
    "KELO Glarex 0.25\n"
    "100.000000 NORMAL\n"
    "100.000000 NORMAL\n"
    "100.000000 NORMAL\n"
    "%red_grad\n%white\n%white\n"
    "100.000000 0.000000 0.000000\n"
    "%white_grad\n%random\n%random\n"
    "100.000000 0.000000 0.000000\n"
    "40 20.000000\n"
    "%white_grad\n%random\n%random\n"
    "40.000000 0.000000 0.000000\n"
    "CIRCLE 6 1\n";

TEST(FlareFile, DefaultRecordWritesTheDocumentedLinesAndReadsBack) {
  Glarex *d = glarex_new_with_default("Default");
  // Comparing with a typed-out literal pins the order and number format. A round trip alone would
  // still pass if reader and writer changed in the same way.
  EXPECT_EQ(write_to_string(*d), kDefaultFile);

  // Every field apart: rotation and hue of each component in their own place.
  Glarex *e = glarex_dup(d, "e");
  // The rotations and hues get six different values, so a reader that swaps two of them, or two
  // components, fails the comparison.
  e->glow_opacity = 12.5;
  e->rays_mode = GLAREX_MODE_SCREEN;
  e->sflare_mode = GLAREX_MODE_OVERLAY;
  e->glow_rotation = 11;
  e->glow_hue = 12;
  e->rays_rotation = -13;
  e->rays_hue = 14;
  e->sflare_rotation = 15;
  e->sflare_hue = -16;
  e->rays_nspikes = 7;
  e->rays_thickness = 99.5;
  e->sflare_shape = GLAREX_SHAPE_POLYGON;
  e->sflare_nverts = 5;
  e->sflare_seed = 1234;
  // The blank would split the name into two tokens if written raw, so this also checks that the
  // writer escapes names and the reader decodes them.
  strcpy(e->rays_angular, "Deep Sea");
  Glarex *back = read_from_string(write_to_string(*e));
  ASSERT_NE(back, nullptr);
  expect_same_fields(*e, *back);
  glarex_free(back);
  glarex_free(e);
  glarex_free(d);
}

TEST(FlareFile, SeedMinusOneMeansARandomSeedAndIsWrittenBack) {
  std::string text = kDefaultFile;
  text.replace(text.find("CIRCLE 6 1"), 10, "CIRCLE 6 -1");
  Glarex *g = read_from_string(text);
  ASSERT_NE(g, nullptr);
  // The -1 is not kept in sflare_seed: the reader stores 1 there and sets random_seed, and the
  // writer turns that flag back into -1.
  EXPECT_EQ(g->sflare_seed, 1);
  EXPECT_TRUE(g->random_seed);
  EXPECT_NE(write_to_string(*g).find("CIRCLE 6 -1\n"), std::string::npos);
  glarex_free(g);
}

TEST(FlareFile, TokensMayBeSplitByAnyWhitespace) {
  std::string text = kDefaultFile;
  // The header with its newline is 17 characters long. It is cut off and put back unchanged below,
  // because the first line must match exactly while the rest is read token by token.
  std::string body = text.substr(17);
  for (char &c : body)
    if (c == '\n') c = ' ';
  body.replace(body.find(" NORMAL"), 7, "\t\v\f\r\n\nNORMAL");
  Glarex *g = read_from_string(std::string("KELO Glarex 0.25\n") + body);
  ASSERT_NE(g, nullptr);
  expect_same_fields(default_glarex, *g);
  glarex_free(g);
}

TEST(FlareFile, MalformedFilesAreRejected) {
  const std::string good = kDefaultFile;
  // Changes the first occurrence only, so "NORMAL" hits the glow mode and "100.000000 0.000000
  // 0.000000" the glow line. The text in from must occur in the file, otherwise replace throws
  // std::out_of_range.
  auto replaced = [&](const std::string &from, const std::string &to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // A bad first line, or none, gives the header warning; a fault after it gives the format
  // warning.
  const char *header = "not valid Glarex file: mem";
  const char *format = "invalid formatted Glarex file: mem";
  // The truncated case drops the last three characters, " 1\n", so the seed is missing. "\000x"
  // decodes to a NUL followed by x, which as a C string is an empty name.
  const std::vector<std::tuple<const char *, std::string, const char *>> cases = {
      {"empty", "", header},
      {"header with a trailing blank", replaced("0.25\n", "0.25 \n"), header},
      {"other version", replaced("0.25", "0.26"), header},
      {"header with a carriage return", replaced("0.25\n", "0.25\r\n"), header},
      {"lower-case mode", replaced("NORMAL", "normal"), format},
      {"unknown shape", replaced("CIRCLE", "SQUARE"), format},
      {"truncated", good.substr(0, good.size() - 3), format},
      {"number with junk", replaced("40 20.0", "40x 20.0"), format},
      {"nan", replaced("100.000000 0.000000 0.000000", "nan 0 0"), format},
      {"inf", replaced("40.000000 0.000000", "40.0 -inf"), format},
      {"overflowing double", replaced("40.000000 0.000000", "40.0 1e999"), format},
      {"fraction for an integer", replaced("40 20", "40.5 20"), format},
      {"gradient name decoding to nothing", replaced("%red_grad", "\\000x"), format},
      {"token of 1024 characters", replaced("%red_grad", std::string(1024, 'g')), format},
  };
  for (const auto &[what, text, warning] : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_from_string(text), nullptr) << what;
    // Fetching the captured text also ends the capture, so each case sees its own warning and the
    // next CaptureStderr can start.
    EXPECT_NE(testing::internal::GetCapturedStderr().find(warning), std::string::npos) << what;
  }

  // 1023 characters is the longest token; the name keeps 255.
  Glarex *g = read_from_string(replaced("%red_grad", std::string(1023, 'g')));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(std::string(g->glow_radial), std::string(255, 'g'));
  glarex_free(g);
}

TEST(FlareFile, OutOfRangeValuesLoadAsTheyAre) {
  std::string text = kDefaultFile;
  text.replace(text.find("40 20.000000"), 12, "-3 150.5");
  // 99999999999 is above 2147483647, the largest 32-bit integer. Integers that overflow are
  // clamped, whereas an overflowing double such as 1e999 gets the file rejected.
  text.replace(text.find("CIRCLE 6 1"), 10, "POLYGON 0 99999999999");
  Glarex *g = read_from_string(text);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->rays_nspikes, -3);
  EXPECT_DOUBLE_EQ(g->rays_thickness, 150.5);
  EXPECT_EQ(g->sflare_nverts, 0);
  EXPECT_EQ(g->sflare_seed, G_MAXINT32);  // saturated
  glarex_free(g);
}

TEST(FlareFile, LoadTakesTheNameAndPathAndWarnsForAMissingFile) {
  // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
  // literal.
  char dir[] = "/tmp/glarex-flare-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/Sun";
  FILE *fp = fopen(path.c_str(), "w");
  fputs(kDefaultFile, fp);
  fclose(fp);
  Glarex *g = glarex_load(path.c_str(), "Sun");
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(g->name, "Sun");
  EXPECT_EQ(g->filename, path);
  glarex_free(g);
  EXPECT_EQ(glarex_load((path + "-missing").c_str(), "x"), nullptr);
  unlink(path.c_str());
  rmdir(dir);
}

TEST(GradientNames, EscapingRoundTripsBlanksBackslashesAndControls) {
  // The longest encoding is 255 characters of four bytes each, 1020, plus the terminating NUL,
  // which fits in 1024.
  gchar enc[1024], dec[1024];
  // Escapes are a backslash and three octal digits: a blank is 32, octal 040, and a backslash is
  // 92, octal 134. The percent sign passes through unchanged, so built-in gradient names stay
  // readable in the file.
  const struct {
    const char *name, *encoded;
  } cases[] = {
      {"Deep Sea", "Deep\\040Sea"},
      {"a\\b", "a\\134b"},
      {"tab\there\n", "tab\\011here\\012"},
      {"%red_grad", "%red_grad"},
      {"\x7f" "x", "\\177x"},
  };
  for (const auto &c : cases) {
    gradient_name_encode(enc, c.name);
    EXPECT_STREQ(enc, c.encoded);
    gradient_name_decode(dec, enc);
    EXPECT_STREQ(dec, c.name);
  }
  // At most 255 source characters are encoded: 255 blanks give 1020 bytes.
  gradient_name_encode(enc, std::string(300, ' ').c_str());
  EXPECT_EQ(strlen(enc), 1020u);
  gradient_name_decode(dec, enc);
  EXPECT_EQ(std::string(dec), std::string(255, ' '));
}

TEST(GradientNames, DecodingTakesFourCharactersAfterEveryBackslashWithThreeMore) {
  gchar dec[1024];
  // In "\18xy" the 8 ends the octal number at 1, yet the 8 and the x are consumed with it, leaving
  // y. Octal 501 is 321, and 321 - 256 = 65 is "A".
  const struct {
    const char *encoded, *decoded;
  } cases[] = {
      {"\\101BC", "ABC"},   // plain escape
      {"\\18xy", "\001y"},  // "\" with three characters, only one octal digit
      {"\\7", "\\7"},       // fewer than three characters: literal
      {"ab\\12", "ab\\12"},
      {"\\", "\\"},
      {"\\501", "A"},       // low 8 bits of 0501
  };
  for (const auto &c : cases) {
    gradient_name_decode(dec, c.encoded);
    EXPECT_STREQ(dec, c.decoded) << c.encoded;
  }
}

TEST(FlareList, SortedInsertLookupIndexRemove) {
  // The list is global and may hold records from an earlier test, while the positions below assume
  // it starts empty.
  glarexs_list_free_all();
  Glarex *b = glarex_new_with_default("b"), *a = glarex_new_with_default("a"),
         *c = glarex_new_with_default("c");
  // Insert returns the position the record lands at: b goes to 0 in the empty list, a to 0 in
  // front of it, and c to 2 at the end.
  EXPECT_EQ(glarexs_list_insert(b), 0);
  EXPECT_EQ(glarexs_list_insert(a), 0);
  EXPECT_EQ(glarexs_list_insert(c), 2);
  EXPECT_EQ(num_glarexs, 3);
  // A newer record of an equal name goes in front and is the one found.
  Glarex *b2 = glarex_new_with_default("b");
  EXPECT_EQ(glarexs_list_insert(b2), 1);
  EXPECT_EQ(glarexs_list_lookup("b"), b2);
  // The order is now a, b2, b, c, so the older b has moved from 1 to 2. The index search tells
  // records apart by pointer, not by name.
  EXPECT_EQ(glarexs_list_index(b), 2);
  EXPECT_EQ(glarexs_list_lookup("B"), nullptr);

  EXPECT_EQ(glarexs_list_remove(a), 0);
  EXPECT_EQ(num_glarexs, 3);
  // a is no longer in the list, so a second removal reports -1 and leaves the count alone.
  EXPECT_EQ(glarexs_list_remove(a), -1);
  EXPECT_EQ(glarexs_list_index(a), -1);
  // Removing a record detaches it without freeing it, so a belongs to the test again. The three
  // still listed are released by glarexs_list_free_all.
  glarex_free(a);
  glarexs_list_free_all();
  EXPECT_EQ(num_glarexs, 0);
  EXPECT_EQ(glarexs_list, nullptr);
}

TEST(FlareList, LoadAllReadsEveryDirectoryAndLaterOnesShadowEarlier) {
  char d1[] = "/tmp/glarex-d1-XXXXXX", d2[] = "/tmp/glarex-d2-XXXXXX";
  ASSERT_NE(mkdtemp(d1), nullptr);
  ASSERT_NE(mkdtemp(d2), nullptr);
  auto put = [](const std::string &path, const std::string &text) {
    FILE *fp = fopen(path.c_str(), "w");
    fputs(text.c_str(), fp);
    fclose(fp);
  };
  std::string second = kDefaultFile;
  // A spike count of 12 instead of 40 marks this copy of Sun, so the lookup at the end shows which
  // directory it came from.
  second.replace(second.find("40 20"), 5, "12 20");
  put(std::string(d1) + "/Sun", kDefaultFile);
  // The header is valid but the body stops after one mode, so the reader rejects the file and
  // loading carries on without it.
  put(std::string(d1) + "/Broken", "KELO Glarex 0.25\n1 NORMAL\n");
  put(std::string(d2) + "/Sun", second);
  put(std::string(d2) + "/Moon", kDefaultFile);
  mkdir((std::string(d2) + "/subdir").c_str(), 0700);

  glarex_path_list = g_list_append(nullptr, g_strconcat(d1, "/", nullptr));
  // A directory that does not exist must not keep the one after it from being read.
  glarex_path_list = g_list_append(glarex_path_list, g_strdup("/nonexistent-glarex-dir/"));
  glarex_path_list = g_list_append(glarex_path_list, g_strconcat(d2, "/", nullptr));
  glarexs_list_load_all();
  // Three records remain: Sun from the first directory, Sun and Moon from the second. Broken, the
  // missing directory and subdir add nothing.
  ASSERT_EQ(num_glarexs, 3);
  std::vector<std::string> names;
  for (GList *l = glarexs_list; l; l = l->next) names.push_back(((Glarex *)l->data)->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Moon", "Sun", "Sun"}));
  // Both Suns stay listed. Directories are read in path order and an equal name is inserted in
  // front, so lookup meets the later one first.
  EXPECT_EQ(glarexs_list_lookup("Sun")->rays_nspikes, 12);  // from the later directory

  glarexs_list_free_all();
  // The path strings were allocated with GLib, so g_free releases them along with the list. The
  // global is then reset so that later code does not follow a freed pointer.
  g_list_free_full(glarex_path_list, g_free);
  glarex_path_list = nullptr;
  // rmdir removes empty directories only, so the files and subdir have to go first.
  for (const char *f : {"/Sun", "/Broken"}) unlink((std::string(d1) + f).c_str());
  for (const char *f : {"/Sun", "/Moon"}) unlink((std::string(d2) + f).c_str());
  rmdir((std::string(d2) + "/subdir").c_str());
  rmdir(d1);
  rmdir(d2);
}

TEST(FlareNames, PlainNamesOnly) {
  // Just "." and ".." are refused as directory entries; "..." is an ordinary file name and passes,
  // as do blanks and inner dots.
  for (const char *ok : {"Sun", "my flare", "a.b", "..."}) EXPECT_TRUE(glarex_name_is_plain(ok));
  for (const char *bad : {"", ".", "..", "a/b", "/abs", "a\\b"})
    EXPECT_FALSE(glarex_name_is_plain(bad)) << bad;
  // The limit is inclusive: 255 characters pass and 256 fail.
  EXPECT_TRUE(glarex_name_is_plain(std::string(255, 'n').c_str()));
  EXPECT_FALSE(glarex_name_is_plain(std::string(256, 'n').c_str()));
}

}  // namespace

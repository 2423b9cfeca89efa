// kelorc and parameter values typed as text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "files/kelorc.h"
#include "files/param_text.h"
#include "files/reported_warnings.h"
#include "kelo.h"
#include "kelo_testing.h"

using namespace kelo::host;

namespace {

// For messages of which only a telling part is fixed by the tests.
bool contains(const std::string &s, const std::string &part) {
  return s.find(part) != std::string::npos;
}

}  // namespace

TEST(Kelorc, LinesValuesAndWarnings) {
  struct Case {
    const char *line;
    const char *key;    // nullptr: the line is skipped
    const char *value;  // expected value of key
    const char *warning;  // part of the one warning expected, or nullptr
  };
  // Lines with a key are kept, those with nullptr skipped. Two kept lines also warn: an unknown or
  // unterminated variable stays in the value as it was typed. A # inside quotes is part of the
  // value and does not start a comment.
  const Case cases[] = {
      {"(brushmill-path \"/a/b\")", "brushmill-path", "/a/b", nullptr},
      {"   ( spaced_key   \"v\" )   # note", "spaced_key", "v", nullptr},
      {"(quote \"say \\\"hi\\\" \\\\ back\")", "quote", "say \"hi\" \\ back", nullptr},
      {"(hash \"a#b\")", "hash", "a#b", nullptr},
      {"(empty \"\")", "empty", "", nullptr},
      {"(utf \"gr\xc3\xbc\xc3\x9f\")", "utf", "gr\xc3\xbc\xc3\x9f", nullptr},
      {"(home \"${kelo_dir}/brushes:${kelo_data_dir}/brushes\")", "home",
       "/home/u/.kelo/brushes:/usr/share/kelo/brushes", nullptr},
      {"(odd \"${nope}/x\")", "odd", "${nope}/x", "unknown variable ${nope}"},
      {"(open \"${kelo_dir\")", "open", "${kelo_dir", "unterminated"},
      {"(crlf \"v\")\r", "crlf", "v", nullptr},
      {"(bad \"\\n\")", nullptr, nullptr, "unknown escape"},
      {"(unterminated \"abc)", nullptr, nullptr, "no closing quote"},
      {"(noparen \"abc\"", nullptr, nullptr, "expected ')'"},
      {"(k \"v\") extra", nullptr, nullptr, "unexpected text"},
      {"key \"v\"", nullptr, nullptr, "expected a line"},
      {"(\"v\")", nullptr, nullptr, "missing key"},
      {"(k.x \"v\")", nullptr, nullptr, "quoted value"},
      {"(k\"v\")", nullptr, nullptr, "quoted value"},
      {"(k v)", nullptr, nullptr, "quoted value"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Kelorc rc;
    std::vector<std::string> warnings;
    // A comment and a blank line come first, so the tested line is number 3 and its warning must
    // begin with rc:3. This checks that skipped lines are counted.
    std::string text = std::string("# header comment\n\n") + c.line + "\n";
    // The result tells whether the line was accepted, not whether anything was warned about: the
    // line with ${nope} returns true and still gives a warning.
    bool clean = rc.parse(text, "/home/u/.kelo", "/usr/share/kelo", warnings, "rc");
    EXPECT_EQ(clean, c.key != nullptr);
    if (c.key) {
      EXPECT_EQ(rc.query(c.key), std::string(c.value));
    }
    if (c.warning) {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0].rfind("rc:3: ", 0), 0u) << warnings[0];
      EXPECT_TRUE(contains(warnings[0], c.warning)) << warnings[0];
    } else {
      EXPECT_TRUE(warnings.empty()) << warnings[0];
    }
  }
}

TEST(Kelorc, LaterLinesAndFilesOverrideAndMissingFilesAreEmpty) {
  kelo_testing::TempDir dir;
  std::ofstream(dir.file("system")) << "(a \"1\")\n(b \"2\")\n(a \"3\")\nbroken\n(c \"4\")";
  std::ofstream(dir.file("personal")) << "(b \"personal\")\n";
  Kelorc rc;
  std::vector<std::string> warnings;
  EXPECT_TRUE(rc.load(dir.file("absent"), "", "", warnings));
  EXPECT_TRUE(warnings.empty());
  // One bad line makes the load return false, but the good lines before and after it still take
  // effect, as the queries for a and c show.
  EXPECT_FALSE(rc.load(dir.file("system"), "", "", warnings));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind(dir.file("system") + ":4: ", 0), 0u) << warnings[0];
  // The same object loads both files, one on top of the other: b goes from 2 to personal, while a
  // and c keep the values of the first file.
  EXPECT_TRUE(rc.load(dir.file("personal"), "", "", warnings));
  EXPECT_EQ(rc.query("a"), "3");
  EXPECT_EQ(rc.query("b"), "personal");
  EXPECT_EQ(rc.query("c"), "4");  // last line without a newline
  EXPECT_FALSE(rc.query("d").has_value());
  warnings.clear();
  // Only a missing file is silently empty. A path that exists but cannot be read as a file is a
  // failure with one warning.
  EXPECT_FALSE(rc.load(dir.path, "", "", warnings));  // a folder
  EXPECT_EQ(warnings.size(), 1u);
}

// A file read again and again is warned about once for each state it is in:
// the same warning for the same file is dropped, a new one passes, and once
// the file changes everything is said again.
TEST(ReportedWarnings, OncePerStateOfTheFile) {
  kelo_testing::TempDir dir;
  const std::string rc = dir.file("kelorc");
  // A file that does not exist has a fixed stamp of its own, so its later creation counts as a
  // change.
  EXPECT_EQ(file_stamp(rc), "missing");
  std::ofstream(rc) << "broken\n";
  const std::string first = file_stamp(rc);
  EXPECT_NE(first, "missing");
  EXPECT_EQ(file_stamp(rc), first);
  ReportedWarnings reported;
  struct Step {
    std::string key, stamp;
    std::vector<std::string> warnings, expected;
  };
  // The steps share one ReportedWarnings, so their order matters. The first drops the repeated a
  // within a single call; the third passes only c, as b was said before. The stamp "changed" makes
  // the object forget rc's earlier warnings, which is why the last step says both a and b again.
  const std::vector<Step> steps = {
      {rc, first, {"a", "b", "a"}, {"a", "b"}},
      {rc, first, {"a", "b"}, {}},
      {rc, first, {"b", "c"}, {"c"}},
      {"other", first, {"a"}, {"a"}},  // another file's warnings are its own
      {rc, "changed", {"a"}, {"a"}},
      {rc, first, {"a", "b"}, {"a", "b"}},  // back to an earlier state: a change too
  };
  for (size_t i = 0; i < steps.size(); i++) {
    // The list starts with an entry of its own, to show that pass appends and does not clear what
    // the caller has collected.
    std::vector<std::string> out = {"kept"};
    reported.pass(steps[i].key, steps[i].stamp, steps[i].warnings, out);
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), steps[i].expected.begin(), steps[i].expected.end());
    EXPECT_EQ(out, expected) << "step " << i;
  }
  // The new text also differs in length, 8 bytes after 7, so the two states differ in more than
  // the time of writing.
  std::ofstream(rc) << "(a \"1\")\n";
  EXPECT_NE(file_stamp(rc), first);
}

TEST(ParamText, ValuesAndErrors) {
  // A double holds every 32-bit integer exactly, so one field can serve the integer, float and
  // colour cases.
  struct Case {
    int type;
    const char *text;
    bool ok;
    double want;         // numeric value
    const char *needle;  // part of the error
  };
  // The integer types are tried at both limits and one past a limit. INT8 is signed, so 255 is
  // refused. For floats, a number too small to represent becomes 0 and is accepted, while one too
  // large is an error. Hexadecimal, nan and infinity are refused although strtod would take them.
  // The last type, 99, is not a known one.
  const Case cases[] = {
      {KELO_PDB_INT32, "0", true, 0, nullptr},
      {KELO_PDB_INT32, "-2147483648", true, -2147483648.0, nullptr},
      {KELO_PDB_INT32, "2147483647", true, 2147483647.0, nullptr},
      {KELO_PDB_INT32, "+12", true, 12, nullptr},
      {KELO_PDB_INT32, "2147483648", false, 0, "out of range -2147483648..2147483647"},
      {KELO_PDB_INT32, "-99999999999999999999999", false, 0, "out of range"},
      {KELO_PDB_INT32, "12abc", false, 0, "is not an integer"},
      {KELO_PDB_INT32, "", false, 0, "is not an integer"},
      {KELO_PDB_INT32, " 5", false, 0, "is not an integer"},
      {KELO_PDB_INT32, "0x10", false, 0, "is not an integer"},
      {KELO_PDB_INT32, "1.5", false, 0, "is not an integer"},
      {KELO_PDB_INT32, "-", false, 0, "is not an integer"},
      {KELO_PDB_IMAGE, "3", true, 3, nullptr},
      {KELO_PDB_DRAWABLE, "x", false, 0, "is not an integer"},
      {KELO_PDB_STATUS, "3", true, 3, nullptr},
      {KELO_PDB_INT8, "127", true, 127, nullptr},
      {KELO_PDB_INT8, "-128", true, -128, nullptr},
      {KELO_PDB_INT8, "128", false, 0, "out of range -128..127"},
      {KELO_PDB_INT8, "-129", false, 0, "out of range -128..127"},
      {KELO_PDB_INT8, "255", false, 0, "out of range -128..127"},
      {KELO_PDB_FLOAT, "0.5", true, 0.5, nullptr},
      {KELO_PDB_FLOAT, "-1e3", true, -1000, nullptr},
      {KELO_PDB_FLOAT, ".25", true, 0.25, nullptr},
      {KELO_PDB_FLOAT, "7", true, 7, nullptr},
      {KELO_PDB_FLOAT, "1e-400", true, 0, nullptr},
      {KELO_PDB_FLOAT, "1e999", false, 0, "out of range"},
      {KELO_PDB_FLOAT, "-1e999", false, 0, "out of range"},
      {KELO_PDB_FLOAT, "nan", false, 0, "is not a number"},
      {KELO_PDB_FLOAT, "inf", false, 0, "is not a number"},
      {KELO_PDB_FLOAT, "-infinity", false, 0, "is not a number"},
      {KELO_PDB_FLOAT, "0x1p3", false, 0, "is not a number"},
      {KELO_PDB_FLOAT, "0,5", false, 0, "is not a number"},
      {KELO_PDB_FLOAT, "1.5x", false, 0, "is not a number"},
      {KELO_PDB_FLOAT, "", false, 0, "is not a number"},
      {KELO_PDB_FLOAT, "1e", false, 0, "is not a number"},
      {KELO_PDB_COLOR, "ff8000", true, 0xff8000, nullptr},
      {KELO_PDB_COLOR, "#0A0b0C", true, 0x0a0b0c, nullptr},
      {KELO_PDB_COLOR, "ff800", false, 0, "RRGGBB or #RRGGBB"},
      {KELO_PDB_COLOR, "#ff80000", false, 0, "RRGGBB or #RRGGBB"},
      {KELO_PDB_COLOR, "gg0000", false, 0, "RRGGBB or #RRGGBB"},
      {KELO_PDB_COLOR, "#", false, 0, "RRGGBB or #RRGGBB"},
      {KELO_PDB_COLOR, "", false, 0, "RRGGBB or #RRGGBB"},
      {99, "1", false, 0, "cannot be given as text"},
  };
  for (const Case &c : cases) {
    // This also asks for the name of the unknown type 99, so param_type_name must return a usable
    // string for it, not a null pointer.
    SCOPED_TRACE(std::string(param_type_name(c.type)) + " '" + c.text + "'");
    ParamValue v;
    // A marker that no accepted case expects; finding it after a failure shows that the value was
    // not written.
    v.i = 77;
    std::string error;
    bool ok = parse_param_value(c.type, "depth", c.text, v, error);
    ASSERT_EQ(ok, c.ok) << error;
    if (ok) {
      EXPECT_EQ(v.type, c.type);
      // The floats can be compared exactly, since values such as 0.5 and 0.25 have exact binary
      // forms. A colour is packed again from its three bytes: ff8000 gives 255, 128 and 0, which
      // make 0xff8000.
      if (c.type == KELO_PDB_FLOAT)
        EXPECT_EQ(v.f, c.want);
      else if (c.type == KELO_PDB_COLOR)
        EXPECT_EQ(v.rgb[0] << 16 | v.rgb[1] << 8 | v.rgb[2], (int)c.want);
      else
        EXPECT_EQ(v.i, (int32_t)c.want);
    } else {
      EXPECT_EQ(v.i, 77);  // untouched
      // The message starts with the parameter's name, so the user knows which of several values
      // was wrong.
      EXPECT_EQ(error.rfind("depth: ", 0), 0u) << error;
      EXPECT_TRUE(contains(error, c.needle)) << error;
      // For the unknown type the fault lies in the type and not in the text, so the message need
      // not quote the text.
      if (c.type != 99) {
        EXPECT_TRUE(contains(error, std::string("'") + c.text + "'")) << error;
      }
    }
  }
  ParamValue s;
  std::string error;
  // Strings are taken as they are: quotes and percent signs have no special meaning. An empty text
  // is a valid value and must replace the one left in s by the first call.
  ASSERT_TRUE(parse_param_value(KELO_PDB_STRING, "name", "a b \"c\" %s", s, error));
  EXPECT_EQ(s.s, "a b \"c\" %s");
  ASSERT_TRUE(parse_param_value(KELO_PDB_STRING, "name", "", s, error));
  EXPECT_EQ(s.s, "");
}

TEST(ParamText, TypeNames) {
  const std::pair<int, const char *> names[] = {
      {KELO_PDB_INT32, "INT32"},   {KELO_PDB_INT8, "INT8"},         {KELO_PDB_FLOAT, "FLOAT"},
      {KELO_PDB_STRING, "STRING"}, {KELO_PDB_COLOR, "COLOR"},       {KELO_PDB_IMAGE, "IMAGE"},
      {KELO_PDB_DRAWABLE, "DRAWABLE"}, {KELO_PDB_STATUS, "STATUS"},
  };
  // EXPECT_STREQ compares the characters; EXPECT_EQ would compare the two pointers.
  for (auto [type, name] : names) EXPECT_STREQ(param_type_name(type), name);
}

// Numbers are read in the C locale even when the process's numeric locale
// writes decimals with a comma.
TEST(ParamText, FloatIgnoresTheNumericLocale) {
  kelo_testing::TempDir dir;
  // A null result means that the locale is not installed, and the numeric locale is then
  // unchanged.
  if (!setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    // Build the locale from the system's sources when it is not installed.
    std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir.file("de_DE.UTF-8") +
                      "' >/dev/null 2>&1";
    int status = system(cmd.c_str());
    (void)status;  // judged by whether the locale then loads
    // LOCPATH makes glibc look for locales in the temporary folder, where localedef was told to
    // put the new one.
    setenv("LOCPATH", dir.path.c_str(), 1);
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
      // The skip leaves the test at once, so the environment has to be restored before it.
      unsetenv("LOCPATH");
      GTEST_SKIP() << "no de_DE.UTF-8 locale and localedef could not build one";
    }
  }
  // This has to be read while the locale is active. It proves that the comma really was in force;
  // otherwise the parsing below would pass without testing anything.
  const bool comma = std::string(localeconv()->decimal_point) == ",";
  ParamValue v;
  std::string error;
  const bool dot_ok = parse_param_value(KELO_PDB_FLOAT, "scale", "0.5", v, error);
  // Copied now, because the second parse uses the same v.
  const double dot_value = v.f;
  const bool comma_ok = parse_param_value(KELO_PDB_FLOAT, "scale", "0,5", v, error);
  // The locale belongs to the whole process, so it is put back before any check is made. The
  // results were gathered in locals for this reason, and the tests that follow run in the C locale
  // again.
  setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
  EXPECT_TRUE(comma);
  EXPECT_TRUE(dot_ok);
  EXPECT_EQ(dot_value, 0.5);
  EXPECT_FALSE(comma_ok);
}

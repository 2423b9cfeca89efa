// The parameter file: the text the writer produces, reading it back, the
// old and newer versions, files that end early or are not parameter files,
// the selective load and the number rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "parameter_file.h"

namespace {

// buf and size become valid only when the stream is flushed or closed, and this helper does
// neither, so the text depends on cml_write_parameter_file finishing the stream. The buffer
// belongs to the caller, hence the free.
std::string written(const Cellscape_vals &v) {
  char *buf = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buf, &size);
  EXPECT_TRUE(cml_write_parameter_file(f, &v));
  std::string text(buf, size);
  free(buf);
  return text;
}

CmlParseResult parse(const std::string &text, CmlParsed *parsed) {
  FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
  // fmemopen may refuse a buffer of length 0, so an empty text is read from /dev/null, which
  // reports end of file at once.
  if (text.empty()) f = std::fopen("/dev/null", "r");
  const CmlParseResult r = cml_parse_parameter_file(f, parsed);
  // The parser leaves the stream open for its caller, which closes it here.
  std::fclose(f);
  return r;
}

Cellscape_vals sample_vals() {
  Cellscape_vals v = cellscape_default_vals;
  // The values stand in the order of the lines in a written block, from the function type to the
  // mutation distance. None needs more than the six decimals the writer prints, so they read back
  // exactly; 1/3 would return as 0.333333.
  v.hue = {12, 14, 9, 1, 0.123456, 0.25, 7, 0.5, 4, 3.5, 2.25, 0.1, 0.95, 0.01, 0.2};
  v.sat.function = 3, v.sat.composition = 5, v.sat.diffusion_dist = 10;
  v.val.arrange = 6, v.val.power = 9.75;
  v.initial_value = 9, v.scale = 4, v.start_offset = 33, v.seed = 2147483647;
  return v;
}

// Doubles are compared exactly. A field added to cml_param has to be added here too, or its loss
// in writing or reading goes unnoticed.
bool same_block(const cml_param &a, const cml_param &b) {
  return a.function == b.function && a.composition == b.composition && a.arrange == b.arrange &&
         a.cyclic_range == b.cyclic_range && a.mod_rate == b.mod_rate &&
         a.env_sensitivity == b.env_sensitivity && a.diffusion_dist == b.diffusion_dist &&
         a.ch_sensitivity == b.ch_sensitivity && a.range_num == b.range_num &&
         a.power == b.power && a.parameter_k == b.parameter_k && a.range_l == b.range_l &&
         a.range_h == b.range_h && a.mutation_rate == b.mutation_rate &&
         a.mutation_dist == b.mutation_dist;
}

TEST(ParameterFile, WritesTheDocumentedLines) {
  const std::string text = written(sample_vals());
  // The text is compared byte for byte, including the spellings "Compostion_type" and
  // "Env_sensitivtiy", so correcting a key changes the file format this test pins down.
  const std::string head =
      "; This is a parameter file for Cellscape\n"
      "; File format version: 1.0\n"
      ";\n"
      "\tHue\n"
      "Function_type    : 12 (sin^p, stepped)\n"
      "Compostion_type  : 14 (Min (x-d, -), (0.5 < x))\n"
      "Arrange          : 9 (With p and random (0,1))\n"
      "Cyclic_range     : 1 (TRUE)\n"
      "Mod. rate        : 0.123456\n"
      "Env_sensitivtiy  : 0.250000\n"
      "Diffusion dist.  : 7\n"
      "Ch. sensitivity  : 0.500000\n"
      "Num. of Subranges: 4\n"
      "Power_factor     : 3.500000\n"
      "Parameter_k      : 2.250000\n"
      "Range_low        : 0.100000\n"
      "Range_high       : 0.950000\n"
      "Mutation_rate    : 0.010000\n"
      "Mutation_distance: 0.200000\n"
      "\tSaturation\n"
      "Function_type    : 3 (k{x(1-x)}^p)\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  const std::string tail =
      "Mutation_distance: 0.100000\n"
      "\n"
      "Initial value  : 9 (Randoms from seed (shared))\n"
      "Zoom scale     : 4\n"
      "Start offset   : 33\n"
      "Random seed    : 2147483647\n";
  // With a shorter text the subtraction below would wrap around and substr would throw, so the
  // test stops here instead.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_NE(text.find("\tValue\n"), std::string::npos);
  EXPECT_NE(text.find("Cyclic_range     : 0 (FALSE)\n"), std::string::npos);

  // Numbers outside the tables are written with "(unknown)".
  Cellscape_vals odd = sample_vals();
  // Each number is one step outside its table; the sample values 12, 14, 9 and 9 already cover the
  // last named entries.
  odd.hue.function = 13, odd.hue.composition = -1, odd.hue.arrange = 10, odd.initial_value = 10;
  const std::string odd_text = written(odd);
  for (const char *line : {"Function_type    : 13 (unknown)\n", "Compostion_type  : -1 (unknown)\n",
                           "Arrange          : 10 (unknown)\n", "Initial value  : 10 (unknown)\n"})
    EXPECT_NE(odd_text.find(line), std::string::npos) << line;
}

TEST(ParameterFile, ReadsBackWhatItWrote) {
  const Cellscape_vals v = sample_vals();
  CmlParsed parsed;
  ASSERT_EQ(parse(written(v), &parsed), CML_PARSE_OK);
  EXPECT_EQ(parsed.version, 1.0);
  for (int c = 0; c < 3; c++) EXPECT_TRUE(same_block(parsed.blocks[c], *channel_params(&v, c))) << c;
  EXPECT_EQ(parsed.initial_value, 9);
  EXPECT_EQ(parsed.scale, 4);
  EXPECT_EQ(parsed.start_offset, 33);
  EXPECT_EQ(parsed.seed, 2147483647);

  Cellscape_vals into = cellscape_default_vals;
  // With 0 for both channel choices the whole file is applied: three blocks, the trailing values
  // and the file name.
  cml_apply_parameters(&into, &parsed, 0, 0, "/tmp/a.cml");
  for (int c = 0; c < 3; c++) EXPECT_TRUE(same_block(*channel_params(&into, c), *channel_params(&v, c)));
  EXPECT_EQ(into.seed, v.seed);
  EXPECT_STREQ(into.last_file_name, "/tmp/a.cml");
}

// A block in the old format: no composition and no diffusion line.
std::string old_block(const char *name, int function) {
  // Thirteen lines follow the name line, two fewer than in the current format. The reader goes by
  // the order of lines, so it must pass over the two absent ones without consuming a line, or each
  // later value would land in the wrong field.
  return std::string("\t") + name + "\nFunction_type: " + std::to_string(function) +
         "\nArrange: 3\nCyclic_range: 1\nMod. rate: 0.4\nEnv_sensitivtiy: 0.3\n"
         "Ch. sensitivity: 0.2\nNum. of Subranges: 2\nPower_factor: 1.5\nParameter_k: 0.7\n"
         "Range_low: 0.1\nRange_high: 0.8\nMutation_rate: 0.05\nMutation_distance: 0.15\n";
}

TEST(ParameterFile, OldVersionMapsFunctionsAndSkipsNewLines) {
  // A first line carrying ':' and the number 1 marks the old format.
  const int old_numbers[] = {0, 5, 9, 42};
  const int new_numbers[] = {3, 9, 2, 42};
  for (int k = 0; k < 4; k++) {
    const std::string text = "version: 1.0\n" + old_block("Hue", old_numbers[k]) +
                             old_block("Saturation", 8) + old_block("Value", 7) +
                             "\nInitial value: 8\nZoom scale: 2\nStart offset: 3\nRandom seed: 99\n";
    CmlParsed parsed;
    ASSERT_EQ(parse(text, &parsed), CML_PARSE_OK);
    // The file says 1.0, but on its first line. A current file has its version on the second line,
    // below a title without a colon, so the old format is recorded as 0.99 to keep the two apart.
    EXPECT_EQ(parsed.version, 0.99);
    EXPECT_EQ(parsed.blocks[0].function, new_numbers[k]) << old_numbers[k];
    EXPECT_EQ(parsed.blocks[1].function, 1);
    EXPECT_EQ(parsed.blocks[2].function, 11);
    EXPECT_EQ(parsed.blocks[0].composition, 0);
    // The old block has no line for the composition or the diffusion distance, so 0 and 2 are what
    // the parser fills in.
    EXPECT_EQ(parsed.blocks[0].diffusion_dist, 2);
    EXPECT_EQ(parsed.blocks[0].arrange, 3);
    EXPECT_EQ(parsed.blocks[2].mutation_dist, 0.15);
    EXPECT_EQ(parsed.seed, 99);
  }
}

TEST(ParameterFile, NewerVersionReadsOnFromLineTwo) {
  // v = 1.1 on line 1: line 2 is taken as the hue block's name line.
  Cellscape_vals v = sample_vals();
  std::string text = written(v);
  // Only one line is left above the hue block, where a written file has three. The full comparison
  // below shows that the composition and diffusion lines are read, unlike in the old format.
  text = "; File format version: 1.1\n" + text.substr(text.find("\tHue\n"));
  CmlParsed parsed;
  ASSERT_EQ(parse(text, &parsed), CML_PARSE_OK);
  EXPECT_DOUBLE_EQ(parsed.version, 1.1);
  EXPECT_TRUE(same_block(parsed.blocks[0], v.hue));
}

TEST(ParameterFile, BrokenFiles) {
  const std::string good = written(sample_vals());
  // The two failures differ by where reading stops. Without a usable version number on the first
  // two lines the text is not a parameter file; once a version is accepted, a block that ends
  // early or a line without its colon is a failed read.
  struct Case {
    const char *what;
    std::string text;
    CmlParseResult expected;
  } cases[] = {
      {"empty", "", CML_PARSE_NOT_PARAMETER_FILE},
      {"no colon on the first two lines", "hello\nworld\nmore: 1\n", CML_PARSE_NOT_PARAMETER_FILE},
      {"version 0", "; File format version: 0\n;\n", CML_PARSE_NOT_PARAMETER_FILE},
      {"a word for the version", "a\nversion: one\n", CML_PARSE_NOT_PARAMETER_FILE},
      {"ends after the header", good.substr(0, good.find("\tHue")), CML_PARSE_FAILED},
      {"ends inside the value block", good.substr(0, good.find("Range_low", good.find("\tValue"))),
       CML_PARSE_FAILED},
      {"a line without its colon",
       good.substr(0, good.find("Power_factor")) + "Power_factor 3\n" +
           good.substr(good.find("Parameter_k")),
       CML_PARSE_FAILED},
  };
  for (const Case &c : cases) {
    CmlParsed parsed;
    EXPECT_EQ(parse(c.text, &parsed), c.expected) << c.what;
  }
}

TEST(ParameterFile, TrailingValuesAreOptional) {
  const std::string good = written(sample_vals());
  // The + 1 keeps the newline of the empty line, so blocks ends just before "Initial value". The
  // first case below cuts that newline off again.
  const std::string blocks = good.substr(0, good.find("\nInitial value") + 1);
  struct Case {
    const char *what;
    std::string text;
    int initial, scale, offset, seed;
  } cases[] = {
      {"ends after the value block", blocks.substr(0, blocks.size() - 1), 0, 1, 0, 0},
      {"ends after the empty line", blocks, 0, 1, 0, 0},
      {"three of four", blocks + "Initial value  : 8\nZoom scale     : 3\nStart offset   : 2\n", 0, 1, 0, 0},
      {"all four", blocks + "Initial value  : 8\nZoom scale     : 3\nStart offset   : 2\nRandom seed    : 5\n",
       8, 3, 2, 5},
  };
  // The four trailing values count only together: with three of them present, the 8, 3 and 2
  // already read are dropped for the defaults 0, 1, 0 and 0. In none of these cases is the parse a
  // failure.
  for (const Case &c : cases) {
    CmlParsed parsed;
    ASSERT_EQ(parse(c.text, &parsed), CML_PARSE_OK) << c.what;
    EXPECT_EQ(parsed.initial_value, c.initial) << c.what;
    EXPECT_EQ(parsed.scale, c.scale) << c.what;
    EXPECT_EQ(parsed.start_offset, c.offset) << c.what;
    EXPECT_EQ(parsed.seed, c.seed) << c.what;
  }
}

TEST(ParameterFile, NumbersAfterTheFirstColon) {
  struct Case {
    const char *line;
    int integer;
    double real;
  } cases[] = {
      {"key: 12\n", 12, 12},
      {"a:b: 3\n", 0, 0},                 // after the first ':' only
      {"key:   -7.9xyz\n", -7, -7.9},     // leading blanks, trailing junk
      {"key: word\n", 0, 0},
      {"key: 99999999999999\n", 2147483647, 99999999999999.0},
      {"key: -99999999999999\n", -2147483647 - 1, -99999999999999.0},
      {"key: nan\n", 0, 0},
      {"key: inf\n", 0, 0},
      {"key: 1e999\n", 1, 0},
      {"key: 0.5", 0, 0.5},  // no newline at the end of the file
  };
  // Text without a number gives 0 and leaves ok true, so "key: word" is not an error. The integer
  // reader stops at the "e" of 1e999 and returns 1, while the real reader turns the infinite
  // result into 0.
  for (const Case &c : cases) {
    gboolean ok = TRUE;
    FILE *f = fmemopen(const_cast<char *>(c.line), std::strlen(c.line), "r");
    EXPECT_EQ(parse_line_to_gint(f, &ok), c.integer) << c.line;
    EXPECT_TRUE(ok);
    std::rewind(f);
    EXPECT_EQ(parse_line_to_gdouble(f, &ok), c.real) << c.line;
    EXPECT_TRUE(ok);
    // A flag already false reads nothing.
    std::rewind(f);
    ok = FALSE;
    EXPECT_EQ(parse_line_to_gint(f, &ok), 0);
    // The position is still 0, so one false flag stops a whole chain of reads without moving
    // through the file.
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
  }
  // A line longer than 1022 characters continues as the next line.
  const std::string longline = std::string(1022, 'x') + ": 5\n";
  FILE *f = fmemopen(const_cast<char *>(longline.data()), longline.size(), "r");
  gboolean ok = TRUE;
  // The first call gets the 1022 x's without a colon and fails. The second gets the rest, ": 5",
  // but only because ok is set back to TRUE in between.
  EXPECT_EQ(parse_line_to_gint(f, &ok), 0);
  EXPECT_FALSE(ok);
  ok = TRUE;
  EXPECT_EQ(parse_line_to_gint(f, &ok), 5);
  EXPECT_TRUE(ok);
  std::fclose(f);
}

TEST(ParameterFile, SelectiveLoadCopiesOneBlock) {
  const Cellscape_vals file_vals = sample_vals();
  CmlParsed parsed;
  ASSERT_EQ(parse(written(file_vals), &parsed), CML_PARSE_OK);
  Cellscape_vals v = cellscape_default_vals;
  v.seed = 17;
  // The channel choices count from 1, source first, and 0 stands for no choice. The file name is
  // recorded although only one block is copied; the seed and the initial value stay as they were.
  cml_apply_parameters(&v, &parsed, 3, 1, "/x/value.cml");  // Value into Hue
  EXPECT_TRUE(same_block(v.hue, file_vals.val));
  EXPECT_TRUE(same_block(v.sat, cellscape_default_vals.sat));
  EXPECT_TRUE(same_block(v.val, cellscape_default_vals.val));
  EXPECT_EQ(v.seed, 17);
  EXPECT_EQ(v.initial_value, cellscape_default_vals.initial_value);
  EXPECT_STREQ(v.last_file_name, "/x/value.cml");
  // Only one channel chosen: everything is loaded.
  v = cellscape_default_vals;
  cml_apply_parameters(&v, &parsed, 2, 0, "/x/value.cml");
  EXPECT_TRUE(same_block(v.hue, file_vals.hue));
  EXPECT_EQ(v.seed, file_vals.seed);
}

TEST(ParameterFile, LastFileNameOnlyWhenItFits) {
  Cellscape_vals v = cellscape_default_vals;
  const std::string fits(255, 'a'), too_long(256, 'b');
  cellscape_set_last_file_name(&v, fits.c_str());
  EXPECT_EQ(std::string(v.last_file_name), fits);
  // One character more than the 255 that fit beside the NUL: the name is not cut short but
  // replaced by an empty one, which also removes the name stored before.
  cellscape_set_last_file_name(&v, too_long.c_str());
  EXPECT_STREQ(v.last_file_name, "");
  // A stored record without its NUL is cut inside the array.
  std::memset(v.last_file_name, 'c', sizeof v.last_file_name);
  cellscape_vals_sanitize(&v);
  EXPECT_EQ(std::strlen(v.last_file_name), 255u);
}

TEST(ParameterFile, AFailedWriteIsReported) {
  FILE *f = std::fopen("/dev/full", "w");
  ASSERT_NE(f, nullptr);
  // /dev/full opens normally and refuses the data. As stdio buffers short text, the error may
  // appear only on flush or close, so the writer has to check that result as well as its print
  // calls.
  EXPECT_FALSE(cml_write_parameter_file(f, &cellscape_default_vals));
}

}  // namespace

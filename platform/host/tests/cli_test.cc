// The `kelo` program end to end: every command run as a child process on
// small images in a temporary KELO_HOME, with weft and the probe plug-in
// (which echoes what it was given, stores values and misbehaves on request).
#include <glib.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "cli_options.h"
#include "files/image_file.h"
#include "files/last_values.h"
#include "kelo.h"
#include "kelo_testing.h"
#include "messages.h"
#include "progress_bar.h"

namespace fs = std::filesystem;
using kelo_testing::KeloResult;
using kelo_testing::Pixels;
using kelo_testing::run_kelo;
using kelo_testing::TempDir;

namespace {

// The probe's path comes from the build. Its file name, cli_probe_plugin, is also the prefix of
// the messages the probe sends, so renaming the program breaks the expectations that search for
// "cli_probe_plugin: ".
const std::string kProbe = CLI_PROBE_PLUGIN;
// weft is looked for in the build tree's own plug-in folder. A build may lack it, which is why
// several tests ask have_weft() before they count on its procedure.
const std::string kWeft = std::string(KELO_BUILD_DIR) + "/lib/kelo/plug-ins/weft";

// A file that cannot be opened reads as the empty string. Comparing the result with "old contents"
// therefore also proves that the file still exists.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces whatever the file held. The stream is closed on return, so a kelo started afterwards
// sees all the bytes; binary mode keeps them as given, which matters for cut PNG data.
void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A final newline adds no empty line: "a\nb\n" gives two lines, and so does "a\nb". Tests that
// demand an exact number of lines rely on this.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) lines.push_back(line);
  return lines;
}

// The lines kelo itself printed ("kelo: ..."), as opposed to a plug-in's.
std::vector<std::string> kelo_lines(const std::string &err) {
  std::vector<std::string> out;
  // The prefix must stand at the very start of a line. The parameter table that follows some
  // errors has no such prefix, so a refusal with a table still counts as one kelo line, and
  // messages with a plug-in's prefix are left out.
  for (const std::string &l : lines_of(err))
    if (l.rfind("kelo: ", 0) == 0) out.push_back(l);
  return out;
}

// Streamed into the assertions, so that a failed check shows the child's exit status and both of
// its outputs together instead of a bare number.
std::string describe(const KeloResult &r) {
  return "status " + std::to_string(r.status) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

// Directory order is unspecified, so the names are sorted to make two listings comparable. Names
// starting with a dot are included, which is how a forgotten temporary file such as ".out.png.…"
// shows up. Subfolders are listed by name but not entered.
std::vector<std::string> sorted_listing(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The probe's parameters with one value changed or left out.
std::vector<std::string> probe_params(int action, std::map<std::string, std::string> changes = {}) {
  // The map hands the parameters out sorted by name (action, label, ratio, small, tint), not in
  // the order the probe declares them. kelo has to match them by name for the tests to pass, and
  // messages that quote the first one given say "action=0".
  std::map<std::string, std::string> values = {{"action", std::to_string(action)},
                                               {"small", "1"},
                                               {"ratio", "0.5"},
                                               {"label", "x"},
                                               {"tint", "000000"}};
  // A change replaces a default or adds a new name.
  for (const auto &[k, v] : changes) values[k] = v;
  std::vector<std::string> out;
  // "<omit>" drops the parameter altogether, while an empty value is kept and passed as "label=".
  // The two are different cases: a missing parameter is an error, an empty text is not.
  for (const auto &[k, v] : values)
    if (v != "<omit>") out.push_back(k + "=" + v);
  return out;
}

// Takes the first list by value and returns it extended, so calls can be nested and neither
// argument changes.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// GoogleTest builds a new fixture for each test, so each starts with an empty KELO_HOME and a
// fresh work folder: no installed program, stored value or kelorc carries over. The 20 by 13 RGB
// picture is part of the contract, since tests compute clipping, progress and tile numbers from
// that size.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input = work.file("in.png");
    kelo_testing::write_png(input, kelo_testing::make_pixels(KELO_RGB_IMAGE, 20, 13));
  }
  // The registration is recorded in this test's home, so later kelo calls with the same home know
  // kelo_test_probe. A test that uses another home has to install the probe there as well.
  void install_probe() {
    const KeloResult r = run_kelo({"install", kProbe}, home.path);
    ASSERT_EQ(r.status, 0) << describe(r);
  }
  // The program that provides a procedure, as `kelo procedures NAME` shows it.
  std::string provider(const std::string &name, const std::map<std::string, std::string> &env) {
    const KeloResult r = kelo({"procedures", name}, env);
    EXPECT_EQ(r.status, 0) << describe(r);
    // The label with its padding is 16 characters: two spaces, "Program:" and six spaces. With the
    // label found at 100 and the newline at 120, the value is the 4 characters from 116. Without
    // the label the result is empty. The label is the English one, so env must not switch the
    // language.
    const size_t at = r.out.find("  Program:      ");
    return at == std::string::npos ? std::string() : r.out.substr(at + 16, r.out.find('\n', at) - at - 16);
  }
  // Runs a command against this test's home and waits for its result. The variables in env are for
  // this one child, so a test can change the plug-in folder or the language for a single call.
  KeloResult kelo(const std::vector<std::string> &args,
                  const std::map<std::string, std::string> &env = {}) {
    return run_kelo(args, home.path, env);
  }
  bool have_weft() const { return access(kWeft.c_str(), X_OK) == 0; }

  // Two folders, because kelo writes its own records into home. Were they one, comparing the
  // listing of work before and after a run would report those records as stray files.
  TempDir home, work;
  std::string input;
};

// ---- Help -------------------------------------------------------------------

TEST_F(CliTest, HelpForEveryCommand) {
  struct Case {
    std::vector<std::string> args;
    std::string usage;
  };
  std::vector<Case> cases = {{{"--help"}, "Usage: kelo COMMAND"},
                             {{"-h"}, "Usage: kelo COMMAND"},
                             {{"help"}, "Usage: kelo COMMAND"}};
  // Each command is asked for help in three ways, which with the three general forms makes 3 + 5 *
  // 3 = 18 cases.
  for (const std::string cmd : {"run", "procedures", "install", "convert", "help"}) {
    cases.push_back({{"help", cmd}, "Usage: kelo " + cmd});
    cases.push_back({{cmd, "--help"}, "Usage: kelo " + cmd});
    cases.push_back({{cmd, "-h"}, "Usage: kelo " + cmd});
  }
  for (const Case &c : cases) {
    const KeloResult r = kelo(c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(r.status, 0) << describe(r);
    // rfind with position 0 can match only at the start, so this checks that the output begins
    // with the usage line, not merely that it contains it somewhere.
    EXPECT_EQ(r.out.rfind(c.usage, 0), 0u) << describe(r);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CliTest, VersionNamesProgramProtocolAndLibrary) {
  const KeloResult r = kelo({"--version"});
  EXPECT_EQ(r.status, 0) << describe(r);
  // Compared whole, so an added line or changed wording fails here. The numbers come from the same
  // constants the program is built with, so raising a version needs no edit in this test.
  EXPECT_EQ(r.out, std::string("kelo ") + KELO_VERSION + "\nprotocol version " +
                       std::to_string(kelo::protocol::kVersion) + "\nlibrary version " +
                       KELO_VERSION + " (libkelo, libkeloui)\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, OutputThatCannotBeWrittenFails) {
  // Writes to /dev/full fail with "no space left on device", which gives a standard output that
  // opens well but cannot take the text.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // The redirection needs a shell. The single quotes keep a build path with spaces in one word.
  const KeloResult r = kelo_testing::run_program(
      "/bin/sh", {"-c", std::string("'") + KELO_BINARY + "' --help >/dev/full"}, home.path);
  EXPECT_EQ(r.status, 1) << describe(r);
  EXPECT_NE(r.err.find("kelo: cannot write to standard output"), std::string::npos)
      << describe(r);
}

TEST_F(CliTest, BadCommandLinesAreCallingErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The procedure p and the picture a.png do not exist here, yet the message expected is about the
  // command line, so these checks come before any lookup or loading. Several values sit just past
  // a limit: 2147483648 is one more than an INT32 holds, and a tile size of 0 or 4097 is refused.
  // The selection 1,2,0,4 has a width of zero.
  const std::vector<Case> cases = {
      {{}, "Usage: kelo COMMAND"},
      {{"frobnicate"}, "kelo: unknown command 'frobnicate'"},
      {{"help", "frobnicate"}, "kelo: unknown command 'frobnicate'"},
      {{"convert", "only-one.png"}, "kelo: convert needs an input and an output"},
      {{"procedures", "a", "b"}, "kelo: procedures takes at most one"},
      {{"procedures", "--bogus"}, "kelo: unknown option '--bogus'"},
      {{"run"}, "kelo: no procedure named"},
      {{"run", "plug_in_x"}, "kelo: no input image given for 'plug_in_x'"},
      {{"run", "p", "-i"}, "kelo: option -i needs a value"},
      {{"run", "p", "-i", "a.png", "--frob"}, "kelo: unknown option '--frob'"},
      {{"run", "p", "-i", "a.png", "stray"}, "kelo: unexpected argument 'stray'"},
      {{"run", "p", "-i", "a.png", "-o", "b.png", "-o", "c.png"}, "kelo: option -o given twice"},
      {{"run", "p", "-i", "a.png", "--interactive", "--last-values"}, "only one of"},
      {{"run", "p", "-i", "a.png", "--run-mode", "2147483648"}, "--run-mode: '2147483648'"},
      {{"run", "p", "-i", "a.png", "--selection", "1,2,3"}, "--selection: '1,2,3'"},
      {{"run", "p", "-i", "a.png", "--selection", "1,2,0,4"}, "--selection: '1,2,0,4'"},
      {{"run", "p", "-i", "a.png", "--tile-size", "0"}, "--tile-size: '0'"},
      {{"run", "p", "-i", "a.png", "--tile-size", "4097"}, "--tile-size: '4097'"},
      {{"run", "p", "-i", "a.png", "--timeout", "nan"}, "--timeout: 'nan'"},
      {{"run", "p", "-i", "a.png", "--timeout", "-1"}, "--timeout: '-1'"},
      {{"run", "p", "-i", "a.png", "--interactive=1"}, "option --interactive takes no value"},
  };
  for (const Case &c : cases) {
    const KeloResult r = kelo(c.args);
    SCOPED_TRACE(c.message);
    // Status 2 means that the call itself was wrong; status 1, in the tests below, means that a
    // proper call failed. Scripts can tell the two apart, so a new case must pick the right one.
    EXPECT_EQ(r.status, 2) << describe(r);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << describe(r);
    // Standard output stays empty even for a bare kelo, whose usage text goes to standard error
    // because the call was incomplete.
    EXPECT_EQ(r.out, "");
  }
}

// ---- convert ------------------------------------------------------------------

TEST_F(CliTest, ConvertRoundTripsEveryType) {
  struct Case {
    int type;
    std::string ext;
  };
  // The extension is that of the target; the source is a PNG in each case. PPM and PGM appear only
  // with the plain RGB and grey types, as neither holds a colour map and PPM is refused for a
  // picture with alpha further down.
  const std::vector<Case> cases = {
      {KELO_RGB_IMAGE, ".png"},     {KELO_RGBA_IMAGE, ".png"},  {KELO_GRAY_IMAGE, ".png"},
      {KELO_GRAYA_IMAGE, ".png"},   {KELO_INDEXED_IMAGE, ".png"}, {KELO_INDEXEDA_IMAGE, ".png"},
      {KELO_RGB_IMAGE, ".ppm"},     {KELO_GRAY_IMAGE, ".pgm"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + c.ext);
    const Pixels p = kelo_testing::make_pixels(c.type, 17, 9, 5);
    // Both paths are reused from case to case. From the second PNG case on dst.png already exists,
    // so the loop also relies on convert replacing an existing output without being asked.
    const std::string in = work.file("src.png"), out = work.file("dst" + c.ext);
    kelo_testing::write_png(in, p);
    const KeloResult r = kelo({"convert", in, out});
    ASSERT_EQ(r.status, 0) << describe(r);
    const Pixels q = kelo_testing::read_image(out);
    EXPECT_EQ(q.type, p.type);
    EXPECT_EQ(q.width, p.width);
    EXPECT_EQ(q.height, p.height);
    EXPECT_EQ(q.data, p.data);
    EXPECT_EQ(q.colormap, p.colormap);
  }
  // JPEG is lossy: the type and size survive.
  const KeloResult r = kelo({"convert", input, work.file("photo.jpg")});
  // This needs ASSERT: after a failed conversion there would be no photo.jpg to read back.
  ASSERT_EQ(r.status, 0) << describe(r);
  const Pixels q = kelo_testing::read_image(work.file("photo.jpg"));
  EXPECT_EQ(q.type, KELO_RGB_IMAGE);
  EXPECT_EQ(q.width, 20);
  EXPECT_EQ(q.height, 13);
}

TEST_F(CliTest, ConvertFailuresWriteNothing) {
  kelo_testing::write_png(work.file("rgba.png"),
                          kelo_testing::make_pixels(KELO_RGBA_IMAGE, 4, 4));
  // The name says PNG but the content is text. The message expected below is about the format, so
  // the content decides what a file is, not its extension.
  write_file(work.file("text.png"), "just some text\n");
  struct Case {
    std::string in, out;
    int status;
    std::string message;
  };
  // Five cases are failures with status 1. Writing onto the input is a calling error with status
  // 2, because the command line alone shows that it is wrong.
  const std::vector<Case> cases = {
      {work.file("missing.png"), work.file("o.png"), 1, "missing.png"},
      {work.file("text.png"), work.file("o.png"), 1, "not an image in a format kelo reads"},
      {work.file("rgba.png"), work.file("o.ppm"), 1, "o.ppm"},
      {input, work.file("o.gif"), 1, "o.gif"},
      {input, work.file("no/such/folder/o.png"), 1, "o.png"},
      {input, input, 2, "is an input file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    // Both snapshots are taken just before each run. The listing comparison then catches an output
    // or temporary file left behind, and the content comparison guards the input, which the last
    // case also names as the output.
    const std::string before = read_file(input);
    const std::vector<std::string> listing = sorted_listing(work.path);
    const KeloResult r = kelo({"convert", c.in, c.out});
    EXPECT_EQ(r.status, c.status) << describe(r);
    const std::vector<std::string> lines = kelo_lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << describe(r);
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << describe(r);
    EXPECT_EQ(sorted_listing(work.path), listing);
    EXPECT_EQ(read_file(input), before);
  }
}

// ---- install and procedures -----------------------------------------------------

TEST_F(CliTest, ProceduresShowWhatWasRegistered) {
  install_probe();
  KeloResult r = kelo({"procedures"});
  ASSERT_EQ(r.status, 0) << describe(r);
  // "name  menu path" lines, names padded to one column, sorted by name.
  std::map<std::string, std::string> menus;
  std::vector<std::string> names;
  size_t menu_column = std::string::npos;
  for (const std::string &line : lines_of(r.out)) {
    // The first run of two spaces ends the name, since names hold no spaces and the shortest
    // padding is two. find_first_not_of then skips the rest of the padding to the menu path.
    const size_t gap = line.find("  ");
    ASSERT_NE(gap, std::string::npos) << line;
    const size_t menu = line.find_first_not_of(' ', gap);
    // The first line sets the column and the others must agree with it. The check thus holds for
    // any set of installed names, whatever the longest one is.
    if (menu_column == std::string::npos) menu_column = menu;
    EXPECT_EQ(menu, menu_column) << r.out;
    names.push_back(line.substr(0, gap));
    menus[names.back()] = line.substr(menu);
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << r.out;
  // The index operator adds an empty entry for an unknown name, so a procedure that is not listed
  // fails here as an unequal text.
  EXPECT_EQ(menus["kelo_test_probe"], "<Image>/Filters/Test/Probe...") << r.out;
  if (have_weft()) {
    EXPECT_EQ(menus["plug_in_apply_canvas"], "<Image>/Filters/Artistic/Apply Canvas...") << r.out;
  }

  r = kelo({"procedures", "kelo_test_probe"});
  ASSERT_EQ(r.status, 0) << describe(r);
  // The full record, with the three leading parameters that kelo fills in itself (run_mode, image,
  // drawable). These are left out of the table shown with parameter errors. The texts must match
  // those in the probe's query, and the program is shown by its resolved path.
  const std::string expected =
      "kelo_test_probe\n"
      "  Blurb:        Probes the host\n"
      "  Help:         Echoes, stores and misbehaves.\n"
      "  Author:       Kelo developers\n"
      "  Copyright:    Kelo developers\n"
      "  Date:         2026\n"
      "  Menu path:    <Image>/Filters/Test/Probe...\n"
      "  Image types:  RGB*, GRAY*, INDEXED*\n"
      "  Kind:         plug-in (1)\n"
      "  Program:      " + fs::canonical(kProbe).string() + "\n"
      "Parameters:\n"
      "  INT32     run_mode  Interactive, non-interactive\n"
      "  IMAGE     image     Input image\n"
      "  DRAWABLE  drawable  Input drawable\n"
      "  INT32     action    What to do (0 echo, 1 store, 2 crash, 3 hang, 4 garbage, 5 fail, "
      "6 progress, 7 invert, 8 store under a key of its own)\n"
      "  INT8      small     A small signed number\n"
      "  FLOAT     ratio     A number\n"
      "  STRING    label     A text\n"
      "  COLOR     tint      A colour\n"
      "Return values:\n"
      "  (none)\n";
  EXPECT_EQ(r.out, expected);

  r = kelo({"procedures", "plug_in_nothing"});
  EXPECT_EQ(r.status, 2) << describe(r);
  EXPECT_NE(r.err.find("unknown procedure 'plug_in_nothing'"), std::string::npos);
}

TEST_F(CliTest, InstallReportsFailuresAndKeepsTheOthers) {
  const KeloResult r =
      kelo({"install", "/bin/true", kProbe, work.file("no-such-program"), work.path, ""});
  // One good program among five does not make the command succeed. /bin/true registers nothing,
  // no-such-program is missing, work.path is a folder and the last name is empty: those are the 4
  // of 5 counted below.
  EXPECT_EQ(r.status, 1) << describe(r);
  EXPECT_NE(r.err.find("kelo: '" + work.path + "' is not a plug-in program"), std::string::npos)
      << describe(r);
  EXPECT_NE(r.err.find("kelo: '' is not a plug-in program"), std::string::npos) << describe(r);
  EXPECT_NE(r.out.find("kelo_test_probe  <Image>/Filters/Test/Probe..."), std::string::npos)
      << describe(r);
  EXPECT_NE(r.err.find("'true'"), std::string::npos) << describe(r);
  EXPECT_NE(r.err.find("no-such-program"), std::string::npos) << describe(r);
  EXPECT_NE(r.err.find("4 of 5 plug-in programs failed"), std::string::npos) << describe(r);
  // A second process finds the procedure, so the probe was recorded although other programs in the
  // same command failed.
  const KeloResult listed = kelo({"procedures", "kelo_test_probe"});
  EXPECT_EQ(listed.status, 0) << describe(listed);
}

// A program in the plug-in folder is found without install, and queried again
// when its file changes.
TEST_F(CliTest, ChangedProgramIsQueriedAgain) {
  TempDir plugins;
  const std::string program = plugins.file("probe");
  fs::copy_file(kProbe, program);
  // Points kelo at a folder that holds the probe alone. The exact one-line listing below depends
  // on the build tree's own folder not being searched as well.
  const std::map<std::string, std::string> env = {{"KELO_PLUGIN_DIR", plugins.path}};
  KeloResult r = kelo({"procedures"}, env);
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_EQ(r.out, "kelo_test_probe  <Image>/Filters/Test/Probe...\n");
  // A plain listing already writes the records. Without this file the second listing would have
  // nothing old to compare with, and the test would not show that a change is noticed.
  EXPECT_TRUE(fs::exists(home.file("procedures")));

  // The same file name, now a program that registers nothing.
  fs::remove(program);
  // The old file had to be removed first: copy_file without options reports an error when its
  // target exists.
  fs::copy_file("/bin/true", program);
  r = kelo({"procedures"}, env);
  EXPECT_EQ(r.status, 0) << describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("kelo: warning: "), std::string::npos) << describe(r);
  // The stale registration must be gone for running too, not just for listing, so the name is now
  // unknown and the call ends with status 2.
  r = kelo({"run", "kelo_test_probe", "-i", input}, env);
  EXPECT_EQ(r.status, 2) << describe(r);
  EXPECT_NE(r.err.find("unknown procedure 'kelo_test_probe'"), std::string::npos);
}

// Two programs registering one name: the plug-in folder's wins, otherwise the
// one queried last.
TEST_F(CliTest, SharedNamesPreferThePluginFolder) {
  TempDir plugins, elsewhere;
  fs::copy_file(kProbe, plugins.file("probe"));
  fs::copy_file(kProbe, elsewhere.file("probe-a"));
  fs::copy_file(kProbe, elsewhere.file("probe-b"));
  const std::map<std::string, std::string> env = {{"KELO_PLUGIN_DIR", plugins.path}};
  // The lambda has the name of the fixture's method, so the call inside is qualified; a bare
  // provider there would mean the variable that is being initialised. It asks a new process each
  // time and so shows what was recorded, not what a running kelo remembers.
  const auto provider = [&]() { return CliTest::provider("kelo_test_probe", env); };
  // canonical resolves links in the temporary folder's path, since kelo reports the resolved one.
  EXPECT_EQ(provider(), fs::canonical(plugins.path).string() + "/probe");
  KeloResult r = kelo({"install", elsewhere.file("probe-a")}, env);
  EXPECT_EQ(r.status, 0) << describe(r);
  EXPECT_NE(r.err.find("kelo: warning: procedure 'kelo_test_probe' of '"), std::string::npos);
  EXPECT_NE(r.err.find("stays hidden by"), std::string::npos) << describe(r);
  EXPECT_EQ(provider(), fs::canonical(plugins.path).string() + "/probe");

  // The hidden program was not kept: without the folder's copy the name is
  // unknown until a program is installed again, and then the last one wins.
  fs::remove(plugins.file("probe"));
  r = kelo({"procedures", "kelo_test_probe"}, env);
  EXPECT_EQ(r.status, 2) << describe(r);
  r = kelo({"install", elsewhere.file("probe-a")}, env);
  // With the folder's copy gone, no other program provides the name, so the same install that
  // warned before now prints nothing.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(provider(), fs::canonical(elsewhere.path).string() + "/probe-a");
  r = kelo({"install", elsewhere.file("probe-b")}, env);
  // Here the name is taken from probe-a, an installed program and not one of the plug-in folder.
  // The newcomer wins, and the warning tells the user that the provider changed.
  EXPECT_NE(r.err.find("is now provided by"), std::string::npos) << describe(r);
  EXPECT_EQ(provider(), fs::canonical(elsewhere.path).string() + "/probe-b");
  r = kelo({"procedures"}, env);
  // Two installs of one name leave a single entry, and listing it repeats no warning.
  EXPECT_EQ(r.out, "kelo_test_probe  <Image>/Filters/Test/Probe...\n");
  EXPECT_EQ(r.err, "");
}

// kelorc's "plug-in-path" names the user's own plug-in folders: their
// programs are found without install (${kelo_dir} expanded, the shipped
// folder searched too), entries that are no absolute folder are reported and
// skipped, and for a shared name the installation's folder still wins.
TEST_F(CliTest, KelorcPluginPathAddsPersonalPluginFolders) {
  TempDir plugins, own;
  fs::create_directories(home.file("plug-ins"));
  fs::copy_file(kProbe, home.file("plug-ins/probe"));
  fs::copy_file(kWeft, own.file("weft"));
  // Five entries between semicolons: the expanded home folder, a relative one, an empty one,
  // own.path and a missing folder. The empty entry is passed over without a word, which is why
  // just two warnings are expected below.
  write_file(home.file("kelorc"), "(plug-in-path \"${kelo_dir}/plug-ins/;relative/plug-ins;;" +
                                      own.path + ";/no/such/folder\")\n");
  const std::map<std::string, std::string> env = {{"KELO_PLUGIN_DIR", plugins.path}};
  KeloResult r = kelo({"procedures"}, env);
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_EQ(r.out,
            "kelo_test_probe       <Image>/Filters/Test/Probe...\n"
            "plug_in_apply_canvas  <Image>/Filters/Artistic/Apply Canvas...\n");
  // Compared as a whole list, so both the order of the warnings and the absence of any other line
  // are checked.
  EXPECT_EQ(kelo_lines(r.err),
            (std::vector<std::string>{
                "kelo: warning: kelorc: plug-in-path: 'relative/plug-ins' is not an absolute "
                "folder name; it is skipped",
                "kelo: warning: kelorc: plug-in-path: '/no/such/folder' is not a folder; it is "
                "skipped"}));
  EXPECT_EQ(provider("kelo_test_probe", env),
            fs::canonical(home.file("plug-ins")).string() + "/probe");
  // Runs a program found through kelorc, so the path serves for starting plug-ins and not only for
  // listing them.
  r = kelo({"run", "plug_in_apply_canvas", "-i", input, "-o", work.file("out.png"), "direction=0",
            "depth=4"},
           env);
  EXPECT_EQ(r.status, 0) << describe(r);

  // The same program in the installation's folder now provides the name.
  fs::copy_file(kProbe, plugins.file("probe"));
  // No install comes between the copy and this query: the folder is looked at again by the next
  // command, and its copy takes precedence over the one from kelorc.
  EXPECT_EQ(provider("kelo_test_probe", env), fs::canonical(plugins.path).string() + "/probe");
}

TEST_F(CliTest, DamagedRecordsAreSetAsideAndRebuilt) {
  install_probe();
  write_file(home.file("procedures"), "damaged records");
  const KeloResult r = kelo({"run", "kelo_test_probe", "-i", input, "--last-values"});
  // The probe was installed from outside the plug-in folder, so it is gone
  // with the records; the damaged file is kept for the user.
  EXPECT_EQ(r.status, 2) << describe(r);
  // The damaged bytes are kept under a new name instead of being overwritten, so nothing the user
  // had is lost while new records are built.
  EXPECT_EQ(read_file(home.file("procedures.damaged")), "damaged records");
  EXPECT_NE(r.err.find("procedures.damaged"), std::string::npos) << describe(r);
}

// ---- run: parameters reach the plug-in exactly ------------------------------------

TEST_F(CliTest, ParametersArriveAsTyped) {
  install_probe();
  struct Case {
    std::map<std::string, std::string> changes;
    std::string echo;
  };
  // The expected texts follow the probe's format. With %.17g a double shows all its digits, so 0.1
  // appears as 0.10000000000000001 while 0.5 is exact and stays short; a value that passed through
  // a float or a rounded text would differ. -128 and 127 are the two ends of INT8. A colour may
  // have a leading # and either case.
  const std::vector<Case> cases = {
      {{}, "echo action=0 small=1 ratio=0.5 label=x tint=000000"},
      {{{"small", "-128"}, {"tint", "#0a0B0c"}}, "small=-128 ratio=0.5 label=x tint=0a0b0c"},
      {{{"small", "127"}, {"ratio", "0.1"}}, "small=127 ratio=0.10000000000000001"},
      {{{"ratio", "-2.5e-3"}}, "ratio=-0.0025000000000000001"},
      {{{"label", "two words, ünïcode = ok"}}, "label=two words, ünïcode = ok tint"},
      {{{"label", ""}}, "label= tint"},
  };
  for (const Case &c : cases) {
    const KeloResult r = kelo(concat({"run", "kelo_test_probe", "-i", input}, probe_params(0, c.changes)));
    SCOPED_TRACE(c.echo);
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.err.find("cli_probe_plugin: echo action=0"), std::string::npos) << describe(r);
    EXPECT_NE(r.err.find(c.echo), std::string::npos) << describe(r);
    // Without -o the run still succeeds; kelo just says that the result was not kept. Cases here
    // can therefore do without an output path.
    EXPECT_NE(r.err.find("kelo: no output file given"), std::string::npos) << describe(r);
  }
}

TEST_F(CliTest, RunModesPassThrough) {
  install_probe();
  // With --run-mode parameters are optional; a bare run sends the host's
  // three records only.
  KeloResult r = kelo({"run", "kelo_test_probe", "-i", input, "--run-mode", "7"});
  // The probe reports its mode and count when it does not get all 8 parameters. The 3 are
  // run_mode, image and drawable, which kelo supplies itself. It fails such a call only for the
  // non-interactive mode, so mode 7 ends with status 0.
  EXPECT_EQ(r.status, 0) << describe(r);
  EXPECT_NE(r.err.find("mode=7 nparams=3"), std::string::npos) << describe(r);
  // The smallest INT32. It is attached with = here, while the option test at the end of the file
  // shows that a separate "-5" is taken as a value too.
  r = kelo({"run", "kelo_test_probe", "-i", input, "--run-mode=-2147483648"});
  EXPECT_NE(r.err.find("mode=-2147483648 nparams=3"), std::string::npos) << describe(r);
  r = kelo(concat({"run", "kelo_test_probe", "-i", input, "--run-mode", "7"}, probe_params(0)));
  EXPECT_NE(r.err.find("echo action=0"), std::string::npos) << describe(r);
  // Given at all, they must be complete.
  r = kelo({"run", "kelo_test_probe", "-i", input, "--run-mode", "7", "small=3"});
  // Nothing is filled in for a partial list: small alone is refused, and the message names the
  // other four in the order in which the probe declares them.
  EXPECT_EQ(r.status, 2) << describe(r);
  EXPECT_NE(r.err.find("missing parameters 'action', 'ratio', 'label', 'tint'"),
            std::string::npos)
      << describe(r);
  // With last values and nothing stored yet, the plug-in keeps its defaults.
  r = kelo({"run", "kelo_test_probe", "-i", input, "--last-values"});
  EXPECT_EQ(r.status, 0) << describe(r);
  // The probe's record starts as zeros and is overwritten only when kelo has bytes for its key, so
  // zeros here mean that nothing was stored yet.
  EXPECT_NE(r.err.find("last action=0 small=0 ratio=0 "), std::string::npos) << describe(r);
}

TEST_F(CliTest, LastValuesPersistAcrossProcesses) {
  install_probe();
  KeloResult r = kelo(concat({"run", "kelo_test_probe", "-i", input},
                             probe_params(1, {{"small", "-42"}, {"ratio", "2.25"},
                                              {"tint", "112233"}})));
  ASSERT_EQ(r.status, 0) << describe(r);
  ASSERT_TRUE(fs::exists(home.file("last-values")));
  r = kelo({"run", "kelo_test_probe", "-i", input, "--last-values"});
  EXPECT_EQ(r.status, 0) << describe(r);
  // The record comes back in a new process. The action reads 1 because it was stored too. The
  // label is empty because it is not part of the probe's record, so "label=" does not mean that a
  // value was lost.
  EXPECT_NE(r.err.find("last action=1 small=-42 ratio=2.25 label= tint=112233"),
            std::string::npos)
      << describe(r);
}

TEST_F(CliTest, DamagedStoreIsAnErrorAndKept) {
  install_probe();
  write_file(home.file("last-values"), "not a store");
  const KeloResult r = kelo(concat({"run", "kelo_test_probe", "-i", input}, probe_params(1)));
  EXPECT_EQ(r.status, 1) << describe(r);
  const std::vector<std::string> lines = kelo_lines(r.err);
  // Unlike damaged procedure records, which are set aside and rebuilt, a damaged store stops the
  // run with status 1. The values in it cannot be made anew by querying programs, so the file has
  // to stay exactly as it was.
  ASSERT_EQ(lines.size(), 1u) << describe(r);
  EXPECT_NE(lines[0].find("last-values"), std::string::npos) << describe(r);
  EXPECT_EQ(read_file(home.file("last-values")), "not a store");
}

// ---- run: failures ------------------------------------------------------------

struct FailureCase {
  // Shown in the trace of a failed check. Two names also steer the test: "unreadable input" is
  // skipped for the superuser and "kelorc names an unknown gradient" gets a kelorc. Renaming
  // either here without changing the test disconnects them.
  std::string name;
  std::vector<std::string> args;  // after "run"; IN and OUT stand for the paths
  // 2 for a call that was wrong, 1 for a proper call that failed while loading, running or saving.
  int status;
  std::string message;  // in the one "kelo: " line
  // Called after in.png is written and before the folder is listed, so the files it makes count as
  // having been there. It gets the case's folder and may be null.
  std::function<void(const std::string &work)> setup = nullptr;
  // Extra variables for this case's run, for instance an empty DISPLAY or a KELO_HOME that is no
  // folder.
  std::map<std::string, std::string> env = {};
};

std::vector<FailureCase> failure_cases() {
  // Builds the usual command: the probe, with IN as its input and OUT as its output. Cases that
  // need another path write the list out themselves. The leading "run" is added by the test.
  const auto probe = [](int action, std::map<std::string, std::string> changes = {}) {
    return concat({"kelo_test_probe", "-i", "IN", "-o", "OUT"}, probe_params(action, changes));
  };
  // Each case has one thing wrong, because the test accepts exactly one "kelo: " line. Numbers are
  // placed at the edges: -129 and 128 are one step outside INT8, 2147483648 one above INT32. The
  // selection 30,0,5,5 starts to the right of a picture 20 wide, and 1e999 is too large for a
  // double. The probe's actions 99, 5, 2, 3 and 4 make the plug-in itself go wrong.
  std::vector<FailureCase> cases = {
      {"missing input", concat({"kelo_test_probe", "-i", "WORK/missing.png", "-o", "OUT"},
                               probe_params(0)),
       1, "missing.png"},
      {"not an image", concat({"kelo_test_probe", "-i", "WORK/text.png", "-o", "OUT"}, probe_params(0)),
       1, "not an image in a format kelo reads",
       [](const std::string &w) { write_file(w + "/text.png", "hello\n"); }},
      {"truncated PNG",
       concat({"kelo_test_probe", "-i", "WORK/cut.png", "-o", "OUT"}, probe_params(0)), 1,
       "truncated",
       [](const std::string &w) {
         // The first half keeps the PNG signature, so the file is recognised as a PNG and then
         // found to end too early. Cutting away the start as well would test the "not an image"
         // message instead.
         const std::string png = read_file(w + "/in.png");
         write_file(w + "/cut.png", png.substr(0, png.size() / 2));
       }},
      {"unreadable input",
       concat({"kelo_test_probe", "-i", "WORK/locked.png", "-o", "OUT"}, probe_params(0)), 1,
       "locked.png",
       [](const std::string &w) {
         // Mode 0 takes reading away from the owner too. The folder keeps its permissions, so the
         // file can still be listed and removed with it.
         fs::copy_file(w + "/in.png", w + "/locked.png");
         chmod((w + "/locked.png").c_str(), 0);
       }},
      {"missing extra image",
       concat({"kelo_test_probe", "-i", "IN", "--image", "WORK/gone.png", "-o", "OUT"},
              probe_params(0)),
       1, "gone.png"},
      {"unknown procedure", {"plug_in_nope", "-i", "IN", "-o", "OUT"}, 2,
       "unknown procedure 'plug_in_nope'; known procedures: "},
      {"unknown parameter", concat(probe(0), {"zoom=2"}), 2, "has no parameter 'zoom'"},
      {"wrong type", probe(0, {{"small", "abc"}}), 2, "small: 'abc' is not an integer"},
      {"INT8 below range", probe(0, {{"small", "-129"}}), 2, "small: '-129' is out of range -128..127"},
      {"INT8 above range", probe(0, {{"small", "128"}}), 2, "small: '128' is out of range -128..127"},
      {"INT32 above range", probe(0, {{"action", "2147483648"}}), 2, "action: '2147483648' is out of range"},
      {"FLOAT nan", probe(0, {{"ratio", "nan"}}), 2, "ratio: 'nan'"},
      {"FLOAT overflow", probe(0, {{"ratio", "1e999"}}), 2, "ratio: '1e999'"},
      {"bad colour", probe(0, {{"tint", "red"}}), 2, "tint: 'red' is not a colour"},
      {"missing parameter", probe(0, {{"label", "<omit>"}}), 2, "missing parameter 'label'"},
      {"parameter twice", concat(probe(0), {"small=2"}), 2, "parameter 'small' is given twice"},
      {"run mode as parameter", concat(probe(0), {"run_mode=1"}), 2, "parameter 'run_mode' is set by kelo"},
      {"drawable as parameter", concat(probe(0), {"drawable=2"}), 2, "parameter 'drawable' is set by kelo"},
      {"output folder missing",
       concat({"kelo_test_probe", "-i", "IN", "-o", "WORK/nowhere/out.png"}, probe_params(0)), 1,
       "nowhere"},
      {"output format unknown",
       concat({"kelo_test_probe", "-i", "IN", "-o", "WORK/out.gif"}, probe_params(0)), 1,
       "out.gif"},
      {"output cannot hold the type",
       concat({"kelo_test_probe", "-i", "IN", "-o", "WORK/out.pgm"}, probe_params(0)), 1,
       "out.pgm"},
      {"output is the input", concat({"kelo_test_probe", "-i", "IN", "-o", "IN"}, probe_params(0)), 2,
       "is an input file"},
      {"output is an extra image",
       concat({"kelo_test_probe", "-i", "IN", "--image", "WORK/extra.png", "-o", "WORK/extra.png"},
              probe_params(0)),
       2, "extra.png: is an input file",
       [](const std::string &w) { fs::copy_file(w + "/in.png", w + "/extra.png"); }},
      {"output is a folder", concat({"kelo_test_probe", "-i", "IN", "-o", "WORK"}, probe_params(0)),
       2, "is a folder"},
      {"journal is the input", concat(probe(0), {"--journal", "IN"}), 2, "is an input file"},
      {"journal is the output", concat(probe(0), {"--journal", "OUT"}), 2,
       "the journal and the output cannot be one file"},
      {"journal folder missing", concat(probe(0), {"--journal", "WORK/none/j.json"}), 1, "j.json"},
      {"selection outside the image", concat(probe(0), {"--selection", "30,0,5,5"}), 2,
       "--selection: "},
      {"bad foreground", concat(probe(0), {"--foreground", "12345"}), 2, "--foreground: '12345'"},
      {"unknown gradient", concat(probe(0), {"--gradient", "No Such Gradient"}), 2,
       "unknown gradient 'No Such Gradient'"},
      {"kelorc names an unknown gradient", probe(0), 2, "kelorc: unknown gradient 'Nope'"},
      {"KELO_HOME is not a folder", probe(0), 1, "'/dev/null'", nullptr,
       {{"KELO_HOME", "/dev/null"}}},
      {"bad KELO_TILE_SIZE", probe(0), 2, "KELO_TILE_SIZE: 'abc'", nullptr,
       {{"KELO_TILE_SIZE", "abc"}}},
      {"interactive without a display", {"kelo_test_probe", "-i", "IN", "-o", "OUT", "--interactive"},
       1, "DISPLAY", nullptr, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}},
      {"interactive with an unreachable display",
       {"kelo_test_probe", "-i", "IN", "-o", "OUT", "--interactive"}, 1,
       "cannot connect to the display '" + kelo_testing::unreachable_display() + "'", nullptr,
       {{"DISPLAY", kelo_testing::unreachable_display()}, {"WAYLAND_DISPLAY", ""}}},
      {"parameters with --last-values", concat(probe(0), {"--last-values"}), 2,
       "--last-values takes no parameters (action=0 given)"},
      {"parameters with --interactive", concat(probe(0), {"--interactive"}), 2,
       "--interactive takes no parameters (action=0 given): the dialog decides"},
      {"plug-in refuses its parameters", probe(99), 2, "calling error"},
      {"plug-in fails", probe(5), 1, "procedure 'kelo_test_probe' failed (execution error)"},
      {"plug-in crashes", probe(2), 1, "plug-in 'cli_probe_plugin' crashed"},
      {"plug-in hangs", concat(probe(3), {"--timeout", "0.5"}), 1, "did not finish within"},
      {"plug-in sends garbage", probe(4), 1, "plug-in 'cli_probe_plugin' sent a malformed message"},
  };
  return cases;
}

TEST_F(CliTest, FailuresLeaveOutputAndInputAlone) {
  install_probe();
  for (const FailureCase &c : failure_cases()) {
    // Permissions do not stop the superuser from reading.
    if (c.name == "unreadable input" && geteuid() == 0) continue;
    // Each case runs without an output file and again with one. The first round shows that a
    // failure creates nothing, the second that it does not touch what was there.
    for (const bool output_exists : {false, true}) {
      SCOPED_TRACE(c.name + (output_exists ? " (output exists)" : ""));
      TempDir dir;
      kelo_testing::write_png(dir.file("in.png"), kelo_testing::make_pixels(KELO_RGB_IMAGE, 20, 13));
      if (c.setup) c.setup(dir.path);
      // kelorc belongs in home, but a case's setup receives only the work folder, so this one file
      // is written here.
      if (c.name == "kelorc names an unknown gradient")
        write_file(home.file("kelorc"), "(gradient \"Nope\")\n");
      const std::string out = dir.file("out.png");
      if (output_exists) write_file(out, "old contents");
      std::vector<std::string> args = {"run"};
      for (std::string a : c.args) {
        // Whole words are replaced first, then paths below the folder: substr(4) drops "WORK" and
        // keeps the slash, so WORK/cut.png becomes the folder's path followed by /cut.png. An
        // argument that merely contains one of the words is left alone.
        if (a == "IN") a = dir.file("in.png");
        if (a == "OUT") a = out;
        if (a == "WORK") a = dir.path;
        if (a.rfind("WORK/", 0) == 0) a = dir.path + a.substr(4);
        args.push_back(a);
      }
      // Taken after setup, the old output and all replacements, so that any later difference is
      // the run's doing.
      const std::string input_before = read_file(dir.file("in.png"));
      const std::vector<std::string> listing = sorted_listing(dir.path);
      const KeloResult r = kelo(args, c.env);
      // home is shared by all cases of this test, so a kelorc left behind would make the following
      // ones fail. Removing a file that is not there does no harm.
      fs::remove(home.file("kelorc"));
      EXPECT_EQ(r.status, c.status) << describe(r);
      const std::vector<std::string> lines = kelo_lines(r.err);
      // Has to be ASSERT, since the next check reads lines[0]. More than one line would mean that
      // one failure was reported twice or that another went along with it.
      ASSERT_EQ(lines.size(), 1u) << describe(r);
      EXPECT_NE(lines[0].find(c.message), std::string::npos) << describe(r);
      EXPECT_EQ(sorted_listing(dir.path), listing) << "a file was added or removed";
      EXPECT_EQ(read_file(dir.file("in.png")), input_before);
      if (output_exists) {
        EXPECT_EQ(read_file(out), "old contents");
      }
    }
  }
}

TEST_F(CliTest, ParameterErrorsListWhatTheProcedureTakes) {
  install_probe();
  const KeloResult r =
      kelo(concat({"run", "kelo_test_probe", "-i", input}, probe_params(0, {{"tint", "<omit>"}})));
  EXPECT_EQ(r.status, 2) << describe(r);
  // The table leaves out run_mode, image and drawable, which the user cannot set. Its columns are
  // therefore narrower than in kelo procedures: the longest type is STRING with 6 letters and not
  // DRAWABLE with 8.
  const std::string expected =
      "kelo: missing parameter 'tint'\n"
      "kelo_test_probe takes:\n"
      "  INT32   action  What to do (0 echo, 1 store, 2 crash, 3 hang, 4 garbage, 5 fail, 6 "
      "progress, 7 invert, 8 store under a key of its own)\n"
      "  INT8    small   A small signed number\n"
      "  FLOAT   ratio   A number\n"
      "  STRING  label   A text\n"
      "  COLOR   tint    A colour\n";
  EXPECT_EQ(r.err, expected);
  // A plug-in's own refusal shows the same table.
  const KeloResult refused = kelo(concat({"run", "kelo_test_probe", "-i", input}, probe_params(99)));
  EXPECT_EQ(refused.status, 2) << describe(refused);
  // Action 99 is a valid INT32, so kelo passes it on and the probe itself answers with a calling
  // error. Everything after the first newline of the earlier text must follow unchanged; only the
  // first line differs.
  EXPECT_EQ(refused.err, "kelo: procedure 'kelo_test_probe' refused its parameters (calling error)\n" +
                             expected.substr(expected.find('\n') + 1));
}

// Where no session bus is reachable, an interactive run's settings store is
// in memory, so writing it (as the colour chooser does) prints nothing; with
// a session bus the desktop's store is kept.
TEST_F(CliTest, InteractiveRunsWithoutASessionBusKeepSettingsInMemory) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs DISPLAY (run under xvfb-run)";
  install_probe();
  TempDir runtime;  // no bus socket in it
  KeloResult r = kelo({"run", "kelo_test_probe", "-i", input, "--interactive"},
                      {{"DBUS_SESSION_BUS_ADDRESS", ""},
                       {"XDG_RUNTIME_DIR", runtime.path},
                       {"GSETTINGS_BACKEND", ""},
                       {"KELO_PROBE_SETTINGS", "write"}});
  // The probe has no dialog. It gets interactive mode 0 with three parameters, reports them and
  // returns success, so the run ends by itself.
  EXPECT_EQ(r.status, 0) << describe(r);
  // The whole of standard error is compared, so any complaint from the settings library about a
  // store it cannot reach or write fails the test.
  EXPECT_EQ(r.err,
            "cli_probe_plugin: settings GMemorySettingsBackend\n"
            "cli_probe_plugin: mode=0 nparams=3\n"
            "kelo: no output file given (-o OUT); the result was not saved\n");

  if (std::system("command -v dbus-daemon >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "dbus-daemon is not installed";
  // A session bus of the test's own, as a desktop has one.
  int out[2];
  // The pipe carries the bus address from the daemon's standard output back to the test.
  ASSERT_EQ(pipe(out), 0);
  // Started directly and with --nofork, so the pid kept here is the daemon's own and the kill and
  // waitpid below reach it. Its own messages go to /dev/null.
  const pid_t daemon = fork();
  if (daemon == 0) {
    dup2(out[1], 1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    // Standard output is now a copy of the write end, so neither original descriptor is needed in
    // the daemon.
    close(out[0]);
    close(out[1]);
    execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
           (char *)nullptr);
    // Reached only when the program could not be started. _exit leaves without running the exit
    // handlers and stream flushes of the copied test process.
    _exit(127);
  }
  // The parent must give up its write end. Otherwise the read below would never see the end of the
  // pipe if the daemon quit without printing an address.
  close(out[1]);
  std::string addr;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') addr += c;
  // Only remembered here and asserted after the daemon has been stopped and reaped. An ASSERT at
  // this point would leave the test at once and the daemon running.
  const bool got_address = !addr.empty();
  if (got_address)
    r = kelo({"run", "kelo_test_probe", "-i", input, "--interactive"},
             {{"DBUS_SESSION_BUS_ADDRESS", addr},
              {"KELO_PROBE_SETTINGS", "report"},
              {"NO_AT_BRIDGE", "1"}});  // no accessibility bus started on it
  kill(daemon, SIGTERM);
  waitpid(daemon, nullptr, 0);
  close(out[0]);
  ASSERT_TRUE(got_address) << "dbus-daemon gave no address";
  EXPECT_EQ(r.status, 0) << describe(r);
  EXPECT_NE(r.err.find("cli_probe_plugin: settings "), std::string::npos) << describe(r);
  // Which store a desktop uses depends on what is installed, so the test only rules out the one in
  // memory.
  EXPECT_EQ(r.err.find("GMemorySettingsBackend"), std::string::npos) << describe(r);
}

// ---- run: results -------------------------------------------------------------

TEST_F(CliTest, RunWritesTheDrawableWithItsType) {
  install_probe();
  // Three, two and one bytes per pixel, so a mix-up of pixel size and row length shows in at least
  // one of them.
  for (const int type : {KELO_RGB_IMAGE, KELO_GRAYA_IMAGE, KELO_INDEXED_IMAGE}) {
    SCOPED_TRACE(type);
    const Pixels p = kelo_testing::make_pixels(type, 23, 11, 3);
    kelo_testing::write_png(work.file("typed.png"), p);
    // Inverts the selection only; 4x4 tiles so it crosses tile borders.
    const KeloResult r =
        kelo(concat({"run", "kelo_test_probe", "-i", work.file("typed.png"), "-o",
                     work.file("typed-out.png"), "--selection", "-3,2,12,30", "--tile-size", "4"},
                    probe_params(7)));
    ASSERT_EQ(r.status, 0) << describe(r);
    const Pixels q = kelo_testing::read_image(work.file("typed-out.png"));
    ASSERT_EQ(q.type, p.type);
    ASSERT_EQ(q.width, p.width);
    ASSERT_EQ(q.height, p.height);
    EXPECT_EQ(q.colormap, p.colormap);
    for (int y = 0; y < p.height; y++) {
      for (int x = 0; x < p.width; x++) {
        const bool inside = x < 9 && y >= 2;  // -3,2,12,30 clipped to 0,2 .. 9,11
        // All bytes of a selected pixel are inverted, which includes the alpha byte of the grey
        // type and the index of the indexed one. The colour map itself must stay as it was.
        for (int k = 0; k < p.bpp; k++) {
          const int want = inside ? 255 - p.at(x, y)[k] : p.at(x, y)[k];
          ASSERT_EQ(q.at(x, y)[k], want) << x << "," << y << " byte " << k;
        }
      }
    }
  }
}

TEST_F(CliTest, WeftRunMatchesItsJournal) {
  if (!have_weft()) GTEST_SKIP() << "weft is not built";
  const std::string journal = work.file("journal.json");
  const std::string out = work.file("canvas.png");
  // The selection covers columns 3 to 12 and rows 2 to 9. With tiles of 8 it crosses the tile
  // borders at x = 8 and y = 8, so the run has to handle partly covered tiles.
  const KeloResult r = kelo({"run", "plug_in_apply_canvas", "-i", input, "-o", out,
                             "--tile-size", "8", "--selection", "3,2,10,8", "--journal", journal,
                             "direction=1", "depth=7"});
  ASSERT_EQ(r.status, 0) << describe(r);
  // A run that worked and saved its result prints nothing, and without a terminal there is no
  // progress bar either.
  EXPECT_EQ(r.err, "");
  const kelo_testing::Journal j = kelo_testing::read_journal(journal);
  EXPECT_EQ(j.status, KELO_PDB_SUCCESS);
  EXPECT_EQ(j.progress_texts, std::vector<std::string>{"Applying Canvas..."});
  // Rows 2..9 report on multiples of 5: row 5 at (5 - 2) / 8.
  EXPECT_EQ(j.progress, std::vector<double>{3.0 / 8.0});
  EXPECT_EQ(j.displays_flushed, 0);
  ASSERT_EQ(j.updates.size(), 1u);
  // The first element of an update is skipped; the other four are the x, y, width and height of
  // the changed area, equal to the selection.
  EXPECT_EQ(std::vector<int32_t>(j.updates[0].begin() + 1, j.updates[0].end()),
            (std::vector<int32_t>{3, 2, 10, 8}));
  EXPECT_EQ(j.undo_steps, 1);
  // With a picture 20 wide and tiles of 8, integer division gives 20 / 8 = 2, so the one request
  // recorded is 2 * 2 + 2 = 6 tiles.
  EXPECT_EQ(j.tile_cache, std::vector<int64_t>{2 * (20 / 8) + 2});
  EXPECT_TRUE(j.help.empty());
  EXPECT_TRUE(j.stored.empty());
  EXPECT_EQ(kelo_testing::read_journal_error(journal), std::nullopt);

  const Pixels before = kelo_testing::read_image(input), after = kelo_testing::read_image(out);
  ASSERT_EQ(after.type, KELO_RGB_IMAGE);
  int changed_inside = 0;
  for (int y = 0; y < 13; y++)
    for (int x = 0; x < 20; x++) {
      const bool inside = x >= 3 && x < 13 && y >= 2 && y < 10;
      // Compares the three bytes of an RGB pixel.
      const bool same = std::equal(before.at(x, y), before.at(x, y) + 3, after.at(x, y));
      if (!inside) {
        ASSERT_TRUE(same) << x << "," << y;
      }
      // Adds 1 for a selected pixel that changed. The effect may leave single pixels as they were,
      // so the test asks for some change inside the selection, but for none at all outside it.
      changed_inside += inside && !same;
    }
  EXPECT_GT(changed_inside, 0);
}

TEST_F(CliTest, JournalIsWrittenOnFailureToo) {
  install_probe();
  const std::string journal = work.file("journal.json");
  KeloResult r = kelo(concat({"run", "kelo_test_probe", "-i", input, "--journal", journal},
                             concat(probe_params(0), {"zoom=1"})));
  EXPECT_EQ(r.status, 2) << describe(r);
  kelo_testing::Journal j = kelo_testing::read_journal(journal);
  // The unknown parameter is refused before the plug-in gives any status, and the journal marks
  // that with -1 beside the error text.
  EXPECT_EQ(j.status, -1);
  auto error = kelo_testing::read_journal_error(journal);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("has no parameter 'zoom'"), std::string::npos) << *error;

  // A plug-in that crashes: what it did before is kept.
  r = kelo(concat({"run", "kelo_test_probe", "-i", input, "--journal", journal},
                  probe_params(2)));
  EXPECT_EQ(r.status, 1) << describe(r);
  j = kelo_testing::read_journal(journal);
  // A crashed plug-in gives no status of its own either. The journal path is the one used before,
  // so reading "crashed" below also shows that the new run replaced the old journal.
  EXPECT_EQ(j.status, -1);
  error = kelo_testing::read_journal_error(journal);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("crashed"), std::string::npos) << *error;

  // Messages and stored keys, in order.
  r = kelo(concat({"run", "kelo_test_probe", "-i", input, "--journal", journal},
                  probe_params(1, {{"label", "a \"quoted\"\tlabel"}})));
  EXPECT_EQ(r.status, 0) << describe(r);
  j = kelo_testing::read_journal(journal);
  EXPECT_EQ(j.status, KELO_PDB_SUCCESS);
  // The journal records the key under which the probe stored its values, not the values.
  EXPECT_EQ(j.stored, std::vector<std::string>{"kelo_test_probe"});
  ASSERT_EQ(j.messages.size(), 1u);
  // The quotes and the tab must come back as they were typed, which holds only if they are escaped
  // when the journal is written.
  EXPECT_NE(j.messages[0].find("label=a \"quoted\"\tlabel"), std::string::npos);
}

// ---- relocation ---------------------------------------------------------------------

// A copy of the build tree's bin/, lib/ and share/ elsewhere finds its own
// plug-ins and data, not the build tree's.
TEST_F(CliTest, RelocatedTreeUsesItsOwnFolders) {
  TempDir prefix;
  // Copies the folders that exist. The two create_directories calls below then supply the plug-in
  // and gradient folders if the build tree had none, and do nothing otherwise.
  for (const char *sub : {"bin", "lib", "share"}) {
    if (fs::exists(std::string(KELO_BUILD_DIR) + "/" + sub))
      fs::copy(std::string(KELO_BUILD_DIR) + "/" + sub, prefix.file(sub),
               fs::copy_options::recursive);
  }
  fs::create_directories(prefix.file("lib/kelo/plug-ins"));
  fs::create_directories(prefix.file("share/kelo/gradients"));
  fs::copy_file(kProbe, prefix.file("lib/kelo/plug-ins/probe"));
  // A gradient under a name that just this copy has. Being able to select it proves which data
  // folder was searched.
  write_file(prefix.file("share/kelo/gradients/only-here.gradient"),
             "KELO Gradient 1\nname: Only Here\n0 0 0 0 1\n1 1 1 1 1\n");
  const std::string kelo_copy = prefix.file("bin/kelo");

  // Uses run_program with the copied binary, because the fixture's kelo() starts the one in the
  // build tree.
  KeloResult r = kelo_testing::run_program(kelo_copy, {"procedures", "kelo_test_probe"}, home.path);
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_NE(r.out.find("  Program:      " + fs::canonical(prefix.path).string() +
                       "/lib/kelo/plug-ins/probe\n"),
            std::string::npos)
      << describe(r);

  const std::vector<std::string> run =
      concat({"run", "kelo_test_probe", "-i", input, "--gradient", "Only Here"}, probe_params(0));
  r = kelo_testing::run_program(kelo_copy, run, home.path);
  EXPECT_EQ(r.status, 0) << describe(r);
  EXPECT_NE(r.err.find("echo action=0"), std::string::npos) << describe(r);
  // The build tree's kelo has no such gradient, and no probe in its folder.
  TempDir other_home;
  r = run_kelo(run, other_home.path);
  EXPECT_EQ(r.status, 2) << describe(r);
  EXPECT_NE(r.err.find("unknown procedure 'kelo_test_probe'"), std::string::npos) << describe(r);
  // The procedure is looked up before the gradient, so the unknown probe hid the gradient's error.
  // Once the probe is installed in this home, the second run gets as far as the gradient and fails
  // there.
  r = run_kelo({"install", kProbe}, other_home.path);
  ASSERT_EQ(r.status, 0) << describe(r);
  r = run_kelo(run, other_home.path);
  EXPECT_EQ(r.status, 2) << describe(r);
  EXPECT_NE(r.err.find("--gradient: unknown gradient 'Only Here'"), std::string::npos)
      << describe(r);
}

// ---- start-up ------------------------------------------------------------------------

// Every command but `kelo open` starts without the toolkit: the objects the
// dynamic loader maps for kelo (as ldd lists them) hold none of GTK's, nor
// libX11, which the display check opens itself.
TEST_F(CliTest, KeloMapsNoToolkitLibraries) {
  // With this variable set the dynamic loader prints the libraries it maps and exits without
  // starting the program. That is why a call without arguments, normally a calling error, ends
  // with status 0 here.
  const KeloResult r = kelo_testing::run_program(kelo_testing::kelo_binary(), {}, home.path,
                                                 {{"LD_TRACE_LOADED_OBJECTS", "1"}});
  ASSERT_EQ(r.status, 0) << describe(r);
  // These two must be there. They prove that the listing worked, since an empty one would satisfy
  // all the checks for absent libraries.
  EXPECT_NE(r.out.find("libc.so"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("libglib-2.0.so"), std::string::npos) << r.out;
  for (const char *toolkit : {"libgtk", "libgdk", "libpango", "libcairo", "libatk", "libX11"})
    EXPECT_EQ(r.out.find(toolkit), std::string::npos) << toolkit << " in\n" << r.out;
}

// `kelo open` loads the window module beside its installation; one that is
// missing or is not the module ends the command with the file and the
// loader's reason, and a display that is not there is found once it loaded.
TEST_F(CliTest, OpenLoadsTheWindowModuleOrSaysWhyNot) {
  const std::map<std::string, std::string> no_display = {
      {"DISPLAY", kelo_testing::unreachable_display()}, {"WAYLAND_DISPLAY", ""}};
  KeloResult r = kelo({"open", input}, no_display);
  EXPECT_EQ(r.status, 1) << describe(r);
  // The module of the build tree loads, and the display is the next thing to fail, so this message
  // shows that loading succeeded.
  EXPECT_EQ(kelo_lines(r.err), std::vector<std::string>{"kelo: cannot open the display (is DISPLAY set?)"})
      << describe(r);

  struct Case {
    const char *name;
    std::function<void(const std::string &module)> make;
    const char *reason;
  };
  const std::vector<Case> cases = {
      {"missing", [](const std::string &) {}, "No such file or directory"},
      {"not a shared object", [](const std::string &m) { write_file(m, "not a module\n"); },
       "kelo-window.so: "},
      {"a library without the entry",
       [](const std::string &m) {
         // A real shared object that the loader accepts but that lacks the entry point, so the
         // failure comes from looking up kelo_window_open and not from opening the file.
         fs::copy_file(std::string(KELO_BUILD_DIR) + "/lib/libkelo.so.0", m);
       },
       "kelo_window_open"},
  };
  for (const Case &c : cases) {
    // Each case gets an installation of its own with nothing but the binary and a host folder, so
    // the one module kelo could find beside itself is what the case put there.
    TempDir prefix;
    fs::create_directories(prefix.file("bin"));
    fs::create_directories(prefix.file("lib/kelo/host"));
    fs::copy_file(kelo_testing::kelo_binary(), prefix.file("bin/kelo"));
    // kelo names the module by its resolved path, so the expected text has to be built from the
    // canonical folder.
    const std::string module = fs::canonical(prefix.path).string() + "/lib/kelo/host/kelo-window.so";
    c.make(module);
    r = kelo_testing::run_program(prefix.file("bin/kelo"), {"open", input}, home.path, no_display);
    EXPECT_EQ(r.status, 1) << c.name << "\n" << describe(r);
    const std::vector<std::string> lines = kelo_lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << c.name << "\n" << describe(r);
    // The display is unreachable in these runs too. Getting the loader's message instead shows
    // that the module is loaded first.
    EXPECT_EQ(lines[0].rfind("kelo: cannot load the window module '" + module + "': ", 0), 0u)
        << c.name << "\n" << lines[0];
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << c.name << "\n" << lines[0];
  }
}

// The gradients are read when the plug-in first asks for one, or before the
// run when the command line or kelorc names one: a bad gradient file is told
// about in those runs only, once.
TEST_F(CliTest, GradientsAreReadOnlyWhenARunNeedsThem) {
  install_probe();
  fs::create_directories(home.file("gradients"));
  write_file(home.file("gradients/bad.gradient"), "not a gradient\n");
  const std::string warning = "kelo: warning: " + home.file("gradients/bad.gradient") + ":1: ";
  struct Case {
    const char *name;
    std::vector<std::string> args;
    bool read;
  };
  // The probe's echo asks the host for the active gradient, while action 8 stores its values and
  // returns without asking. That makes it the plain run for both remaining cases: with --gradient
  // the files are read all the same, without it they are not.
  std::vector<Case> cases = {
      {"the plug-in asks", concat({"run", "kelo_test_probe", "-i", input}, probe_params(0)), true},
      {"one is named", concat({"run", "kelo_test_probe", "-i", input, "--gradient", "Deep Sea"},
                              probe_params(8)),
       true},
      {"the plug-in never asks",
       concat({"run", "kelo_test_probe", "-i", input}, probe_params(8)), false},
  };
  if (have_weft())
    cases.push_back({"weft", {"run", "plug_in_apply_canvas", "-i", input, "-o", work.file("o.png"),
                              "direction=0", "depth=4"},
                     false});
  for (const Case &c : cases) {
    const KeloResult r = kelo(c.args);
    EXPECT_EQ(r.status, 0) << c.name << "\n" << describe(r);
    int told = 0;
    // Adds 1 for each line that starts with the warning, so telling the user twice fails as well
    // as not telling at all.
    for (const std::string &line : kelo_lines(r.err)) told += line.rfind(warning, 0) == 0;
    EXPECT_EQ(told, c.read ? 1 : 0) << c.name << "\n" << describe(r);
  }
}

TEST_F(CliTest, HostStateReachesThePlugIn) {
  install_probe();
  kelo_testing::write_png(work.file("extra.png"), kelo_testing::make_pixels(KELO_GRAY_IMAGE, 5, 4));
  KeloResult r = kelo(concat({"run", "kelo_test_probe", "-i", input}, probe_params(0)));
  EXPECT_EQ(r.status, 0) << describe(r);
  // Defaults: black on white, one image, 72 dpi without pHYs, the first gradient.
  EXPECT_NE(r.err.find(" fg=000000 bg=ffffff images=1 res=72x72 gradient="), std::string::npos)
      << describe(r);

  // A kelorc line kelo cannot read is a warning, not a failure.
  write_file(home.file("kelorc"), "(gradient \"Deep Sea\")\n(broken\n");
  // The kelorc just written has a good line and a broken one. The gradient from the good line must
  // still apply. The input is also given as an extra image, so three images are counted: itself,
  // extra.png and itself again.
  r = kelo(concat({"run", "kelo_test_probe", "-i", input, "--image", work.file("extra.png"),
                   "--image", input, "--foreground", "#123456", "--background", "abcDEF"},
                  probe_params(0)));
  EXPECT_EQ(r.status, 0) << describe(r);
  EXPECT_NE(r.err.find(" fg=123456 bg=abcdef images=3 res=72x72 gradient=Deep Sea"),
            std::string::npos)
      << describe(r);
  EXPECT_NE(r.err.find("kelo: warning: "), std::string::npos) << describe(r);
  EXPECT_NE(r.err.find("kelorc"), std::string::npos) << describe(r);
  // --gradient wins over kelorc; the resolution comes from the PNG's pHYs.
  kelo::host::ImageFile dense;
  dense.type = KELO_GRAY_IMAGE;
  dense.bpp = 1;
  dense.width = dense.height = 2;
  dense.pixels = {1, 2, 3, 4};
  // Two different values, so that swapped axes would show. The picture is 2 by 2 with one byte per
  // pixel, which makes the four bytes above.
  dense.xres = 300;
  dense.yres = 150;
  std::string error;
  ASSERT_TRUE(kelo::host::save_image_file(work.file("dense.png"), dense, error)) << error;
  r = kelo(concat({"run", "kelo_test_probe", "-i", work.file("dense.png"), "--gradient", "Glacier"},
                  probe_params(0)));
  EXPECT_NE(r.err.find(" res=300x150 gradient=Glacier"), std::string::npos) << describe(r);
}

// ---- progress bar -----------------------------------------------------------------

// Runs kelo with its standard error on a terminal; returns what the terminal got.
std::string run_on_terminal(const std::vector<std::string> &args, const std::string &home,
                            int &status) {
  // The strings are kept in a vector of their own because argv only points into them. It must not
  // change between taking the pointers and execv.
  std::vector<std::string> argv_strings = {KELO_BINARY};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  // putenv keeps the pointer instead of copying the text, so the string has to outlive the call.
  // It does, because it stays in place until execv replaces the process.
  const std::string home_env = "KELO_HOME=" + home;
  // 24 rows and 100 columns, a fixed width that leaves room for the text, the bar and the
  // percentage whatever terminal the test itself runs in.
  struct winsize ws = {24, 100, 0, 0};
  int master = -1;
  // forkpty makes the new terminal the child's standard input, output and error at once, so the
  // text returned holds standard output as well.
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    putenv(const_cast<char *>(home_env.c_str()));
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string got;
  char buf[4096];
  // The output is read to its end before waiting for the child. The other way round, a child that
  // filled the terminal's buffer would block in its write and never exit.
  for (;;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child has gone
    got.append(buf, (size_t)n);
  }
  close(master);
  int raw = 0;
  waitpid(pid, &raw, 0);
  // A child ended by a signal gives 128 plus its number, as a shell reports it, so it cannot be
  // taken for a normal status of 0, 1 or 2.
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return got;
}

TEST_F(CliTest, ProgressBarOnlyOnATerminal) {
  install_probe();
  const std::vector<std::string> args =
      concat({"run", "kelo_test_probe", "-i", input}, probe_params(6));
  const KeloResult piped = kelo(args);
  EXPECT_EQ(piped.status, 0) << describe(piped);
  // A pipe gets neither a redraw nor the progress text, so logs of scripted runs hold only
  // messages.
  EXPECT_EQ(piped.err.find('\r'), std::string::npos) << describe(piped);
  EXPECT_EQ(piped.err.find("Probing"), std::string::npos) << describe(piped);

  int status = -1;
  const std::string tty = run_on_terminal(args, home.path, status);
  EXPECT_EQ(status, 0) << tty;
  EXPECT_NE(tty.find("Probing... ["), std::string::npos) << tty;
  EXPECT_NE(tty.find("100%"), std::string::npos) << tty;
  // The probe reports 101 steps over about half a second; redraws are
  // limited to about 20 a second (the first and the last always drawn; the
  // terminal adds a carriage return to each newline).
  const size_t draws = (size_t)std::count(tty.begin(), tty.end(), '\r');
  // Drawing each of the 101 reports would give far more than 25 returns, so the upper bound
  // catches a missing limit. Half a second at 20 a second is about 10, which leaves room for a
  // slower machine.
  EXPECT_GE(draws, 3u) << tty;
  EXPECT_LE(draws, 25u) << tty;
}

// A file under /proc, whole; nullopt once its process is gone. Read with
// read(2): a stream would throw when the process exits between the open and
// the read (which then fails with ESRCH).
std::optional<std::string> read_proc_file(const std::string &path) {
  // O_CLOEXEC keeps the descriptor from passing to a program that is started while the file is
  // open.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[4096];
  ssize_t n;
  // Ends with n at 0 when the file is complete. An interrupted read is tried again; any other
  // error leaves n negative, and the check after close then drops the partial text instead of
  // returning it as if it were whole.
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buffer, (size_t)n);
  }
  close(fd);
  if (n < 0) return std::nullopt;
  return out;
}

// The state letter and parent of a process, from /proc; nullopt once it is
// gone (reaped).
struct ProcStat {
  // 'Z' marks a process that has died but has not been waited for.
  char state;
  pid_t ppid;
};
std::optional<ProcStat> proc_stat(const std::string &pid) {
  const std::optional<std::string> line = read_proc_file("/proc/" + pid + "/stat");
  if (!line) return std::nullopt;
  // The command name in parentheses may hold anything: the fields follow
  // the last closing parenthesis.
  const size_t close = line->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // For "12 (a) b) S 7 …" the rest after the last parenthesis is " S 7 …". Reading skips the
  // space, takes S as the state and 7 as the parent.
  std::istringstream rest(line->substr(close + 1));
  ProcStat s;
  if (!(rest >> s.state >> s.ppid)) return std::nullopt;
  return s;
}

// The children of a process whose command line has the word, from /proc.
// Processes may end at any point of the scan: those are left out.
std::vector<pid_t> children_with_word(pid_t parent, const std::string &word) {
  std::vector<pid_t> out;
  for (const auto &entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // /proc also holds entries such as self and meminfo; process folders have digits only.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::optional<ProcStat> stat = proc_stat(name);
    // Direct children only. To reach the plug-ins of a batch, the caller first finds the runs and
    // then asks for the children of each.
    if (!stat || stat->ppid != parent) continue;
    const std::optional<std::string> cmdline = read_proc_file("/proc/" + name + "/cmdline");
    // Arguments in cmdline end in a zero byte, so zeros on both sides match a whole argument and
    // never the program's name at the start. "run" does not match "-run" or "--run-mode". A child
    // that has been forked but has not yet started its program still shows its parent's command
    // line, so it is not taken for a plug-in.
    if (cmdline && cmdline->find(std::string(1, '\0') + word + std::string(1, '\0')) !=
                       std::string::npos)
      out.push_back((pid_t)std::stol(name));
  }
  return out;
}

// The children of a process running a plug-in procedure.
std::vector<pid_t> plugin_runs_of(pid_t parent) { return children_with_word(parent, "-run"); }

// Starts kelo with the arguments in the background, KELO_HOME set to home.
pid_t start_kelo(std::vector<std::string> args, const std::string &home) {
  // args is a copy, so adding the program's name does not reach the caller. The insertion also has
  // to come before the pointers are taken, since it moves the strings.
  args.insert(args.begin(), KELO_BINARY);
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string home_env = "KELO_HOME=" + home;
  const pid_t pid = fork();
  if (pid == 0) {
    putenv(const_cast<char *>(home_env.c_str()));
    execv(KELO_BINARY, argv.data());
    _exit(127);
  }
  // Returns at once. The caller has to wait for the process, and gets -1 when fork failed, which
  // is why the tests check the pid before they signal it.
  return pid;
}

// The one plug-in process a kelo runs, once it is there; -1 when none came.
pid_t wait_for_plugin(pid_t kelo_pid) {
  std::vector<pid_t> plugin;
  // Looks up to 500 times with 10 ms between, so for at least 5 seconds, and stops as soon as
  // something is found.
  for (int i = 0; i < 500 && plugin.empty(); i++) {
    usleep(10000);
    plugin = plugin_runs_of(kelo_pid);
  }
  // More than one plug-in also gives -1: the caller expects a single process and would otherwise
  // signal or watch the wrong one.
  return plugin.size() == 1 ? plugin[0] : -1;
}

// True once the process has died: reaped, or a zombie waiting for whoever
// inherited it.
bool process_gone(pid_t pid) {
  // The plug-in is not the test's own child, so waitpid cannot be used on it and its state is
  // polled through /proc, for at least 5 seconds.
  for (int i = 0; i < 500; i++) {
    const std::optional<ProcStat> stat = proc_stat(std::to_string(pid));
    if (!stat || stat->state == 'Z') return true;
    usleep(10000);
  }
  return false;
}

TEST_F(CliTest, PlugInDiesWithAKilledHost) {
  install_probe();
  // The probe hangs by itself, and the timeout of 60 seconds is far longer than the test needs. If
  // the plug-in ends, it is because its host died and not because kelo's own time limit ran out.
  const pid_t kelo_pid = start_kelo(
      concat({"run", "kelo_test_probe", "-i", input, "--timeout", "60"}, probe_params(3)),
      home.path);
  ASSERT_GE(kelo_pid, 0);
  const pid_t plugin = wait_for_plugin(kelo_pid);
  ASSERT_GT(plugin, 0) << "the hanging plug-in did not start";
  // SIGKILL cannot be caught, so kelo has no chance to stop its plug-in and the plug-in's end must
  // not depend on any clean-up in kelo.
  kill(kelo_pid, SIGKILL);
  int status;
  waitpid(kelo_pid, &status, 0);
  const bool gone = process_gone(plugin);
  EXPECT_TRUE(gone) << "plug-in " << plugin << " outlived its host";
  // The process hangs forever otherwise, so a failed check must not leave it running after the
  // tests.
  if (!gone) kill(plugin, SIGKILL);
}

// An interrupt while kelo loads, runs or saves ends it by that signal, with
// the output as it was, no temporary file beside it and no plug-in left.
TEST_F(CliTest, InterruptsLeaveNothingBehind) {
  install_probe();
  enum class Stage { load, run, save };
  const struct {
    Stage stage;
    int sig;
  } cases[] = {{Stage::load, SIGINT}, {Stage::run, SIGTERM}, {Stage::run, SIGHUP},
               {Stage::run, SIGINT},  {Stage::save, SIGTERM}, {Stage::save, SIGHUP}};
  for (const auto &c : cases) {
    SCOPED_TRACE("stage " + std::to_string(int(c.stage)) + ", signal " + std::to_string(c.sig));
    TempDir dir;
    const std::string out = dir.file("out.png");
    write_file(out, "old contents");
    std::string in = dir.file("in.ppm");
    // The journal is asked for as well. As the listing is compared afterwards, an interrupted run
    // must not leave a journal file either.
    std::vector<std::string> args = {"run", "kelo_test_probe", "-i", in, "-o", out,
                                     "--journal", dir.file("journal.json"), "--timeout", "60"};
    if (c.stage == Stage::load) {
      // The input is a named pipe, so kelo has to wait for its bytes and can be held in the middle
      // of loading for as long as the test needs.
      ASSERT_EQ(mkfifo(in.c_str(), 0600), 0);
    } else {
      // Noise at the strongest compression: the save takes long enough to
      // be caught while its temporary file is being written.
      const int side = c.stage == Stage::save ? 1024 : 8;
      std::string error;
      ASSERT_TRUE(kelo::host::save_image_file(
          in, kelo_testing::to_image_file(kelo_testing::make_pixels(KELO_RGB_IMAGE, side, side)),
          error))
          << error;
      args.push_back("--png-compression");
      args.push_back("9");
    }
    // Hanging keeps the run stage open. The other stages use the inversion, which changes pixels;
    // a run that changed nothing would skip the save and the second temporary file would never
    // appear.
    args = concat(args, probe_params(c.stage == Stage::run ? 3 : 7));
    const std::vector<std::string> listing = sorted_listing(dir.path);
    int inotify = -1;
    // The watch has to be in place before kelo starts, or the creation of the first temporary file
    // could be missed and the count below would wait forever.
    if (c.stage == Stage::save) {
      inotify = inotify_init1(IN_CLOEXEC);
      ASSERT_GE(inotify_add_watch(inotify, dir.path.c_str(), IN_CREATE), 0);
    }
    const pid_t kelo_pid = start_kelo(args, home.path);
    ASSERT_GT(kelo_pid, 0);
    // Stays -1 in the load and save stages, and the check for a surviving plug-in is then left
    // out.
    pid_t plugin = -1;
    switch (c.stage) {
      case Stage::load: {
        // Half a header, and the writer stays open: kelo waits in its read.
        const int fd = open(in.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // Exactly 8 bytes: the PPM mark, a newline, the width 1024 and a space. The height is
        // still missing, so the header cannot be complete.
        ASSERT_EQ(write(fd, "P6\n1024 ", 8), 8);
        kill(kelo_pid, c.sig);
        // Closed only after the signal. Closing first would give kelo the end of the file, and it
        // might report a truncated picture and exit before the signal arrived.
        close(fd);
        break;
      }
      case Stage::run:
        plugin = wait_for_plugin(kelo_pid);
        ASSERT_GT(plugin, 0) << "the hanging plug-in did not start";
        kill(kelo_pid, c.sig);
        break;
      case Stage::save: {
        // The output's first temporary file checks its folder before the
        // run; the second is the save's.
        alignas(inotify_event) char buf[4096];
        // Kept across reads, because the two creations may arrive in one buffer or in separate
        // ones.
        int seen = 0;
        while (seen < 2) {
          const ssize_t n = read(inotify, buf, sizeof buf);
          ASSERT_GT(n, 0);
          // Events vary in length: a fixed header and then len bytes of name, so the step to the
          // next one has to add both. An event without a name has len 0 and its name must not be
          // read.
          for (char *p = buf; p < buf + n;) {
            const auto *e = reinterpret_cast<inotify_event *>(p);
            if (e->len && std::string(e->name).rfind(".out.png.", 0) == 0) seen++;
            p += sizeof(inotify_event) + e->len;
          }
        }
        kill(kelo_pid, c.sig);
        close(inotify);
        break;
      }
    }
    int status = 0;
    ASSERT_EQ(waitpid(kelo_pid, &status, 0), kelo_pid);
    // The process must have been ended by the signal itself. An ordinary exit, even with a status
    // of its own, would hide the interruption from the shell or script that started kelo.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << "status " << status;
    EXPECT_EQ(read_file(out), "old contents");
    EXPECT_EQ(sorted_listing(dir.path), listing) << "a file was added or removed";
    if (plugin > 0) {
      const bool gone = process_gone(plugin);
      EXPECT_TRUE(gone) << "plug-in " << plugin << " outlived its host";
      if (!gone) kill(plugin, SIGKILL);
    }
  }
}

// A run that changed no pixel (a cancelled dialog does that) writes no
// output and says so; the plug-in's status stands.
TEST_F(CliTest, RunThatChangedNothingWritesNothing) {
  install_probe();
  for (const bool output_exists : {false, true}) {
    SCOPED_TRACE(output_exists ? "output exists" : "no output");
    TempDir dir;
    const std::string out = dir.file("out.png");
    if (output_exists) write_file(out, "old contents");
    const std::vector<std::string> listing = sorted_listing(dir.path);
    // Action 0 only echoes, so the plug-in succeeds without touching a pixel. Status 0 together
    // with the notice is what a cancelled dialog gives as well.
    KeloResult r = kelo(concat({"run", "kelo_test_probe", "-i", input, "-o", out}, probe_params(0)));
    EXPECT_EQ(r.status, 0) << describe(r);
    const std::vector<std::string> lines = kelo_lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << describe(r);
    EXPECT_EQ(lines[0], "kelo: kelo_test_probe changed no pixel (was its dialog cancelled?); " +
                            out + " was not written");
    EXPECT_EQ(sorted_listing(dir.path), listing);
    if (output_exists) {
      EXPECT_EQ(read_file(out), "old contents");
    }
    // A failing plug-in that changed nothing keeps its own status.
    r = kelo(concat({"run", "kelo_test_probe", "-i", input, "-o", out}, probe_params(5)));
    // Action 5 fails and changes nothing. The failure must not be turned into the harmless
    // "changed no pixel" outcome.
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_EQ(sorted_listing(dir.path), listing);
  }
}

// ---- Batch runs ------------------------------------------------------------------

TEST_F(CliTest, BatchRunsEachFileAndReportsTheFailures) {
  install_probe();
  TempDir out;
  const kelo_testing::Pixels a = kelo_testing::make_pixels(KELO_RGB_IMAGE, 9, 7, 1);
  const kelo_testing::Pixels b = kelo_testing::make_pixels(KELO_GRAY_IMAGE, 5, 6, 2);
  kelo_testing::write_png(work.file("a.png"), a);
  kelo_testing::write_png(work.file("b.png"), b);
  write_file(work.file("bad.png"), "not an image");
  kelo_testing::write_png(work.file("kept.png"), a);
  write_file(out.file("kept.png"), "old contents");
  // Four inputs, one of each kind: a good RGB picture, a file that is no image, a good grey
  // picture and one whose output exists already.
  const std::vector<std::string> inputs = {"-i", work.file("a.png"), "-i", work.file("bad.png"),
                                           "-i", work.file("b.png"), "-i", work.file("kept.png")};
  // Takes its picture by value, so the originals stay as they are for later comparisons. The whole
  // picture is inverted because these runs have no selection.
  const auto inverted = [](kelo_testing::Pixels p) {
    for (uint8_t &v : p.data) v = uint8_t(255 - v);
    return p.data;
  };
  KeloResult r = kelo(concat(concat({"run", "kelo_test_probe", "--output-dir", out.path,
                                     "--jobs", "3"}, inputs), probe_params(7)));
  EXPECT_EQ(r.status, 1) << describe(r);
  const std::vector<std::string> lines = kelo_lines(r.err);
  ASSERT_EQ(lines.size(), 2u) << describe(r);
  // With three jobs side by side the two failures may be reported in either order, so the lines
  // are joined and searched instead of compared one by one.
  const std::string both = lines[0] + "\n" + lines[1];
  EXPECT_NE(both.find("kelo: bad.png: " + work.file("bad.png") + ": not an image"),
            std::string::npos) << both;
  EXPECT_NE(both.find("kelo: kept.png: " + out.file("kept.png") +
                      " exists (use --overwrite to replace it)"),
            std::string::npos) << both;
  // bad.png has no output, and no temporary file is left. The failures of two files did not keep
  // the others from being written.
  EXPECT_EQ(sorted_listing(out.path), (std::vector<std::string>{"a.png", "b.png", "kept.png"}));
  EXPECT_EQ(kelo_testing::read_image(out.file("a.png")).data, inverted(a));
  EXPECT_EQ(kelo_testing::read_image(out.file("b.png")).data, inverted(b));
  EXPECT_EQ(read_file(out.file("kept.png")), "old contents");

  // Asked to, it replaces what is there; all good is status 0.
  r = kelo(concat({"run", "kelo_test_probe", "--output-dir", out.path, "--overwrite", "-i",
                   work.file("kept.png")}, probe_params(7)));
  EXPECT_EQ(r.status, 0) << describe(r);
  EXPECT_EQ(kelo_testing::read_image(out.file("kept.png")).data, inverted(a));

  // Calling errors: the worst status wins over a failure.
  r = kelo(concat({"run", "kelo_test_probe", "--output-dir", out.path, "--overwrite", "-i",
                   work.file("bad.png"), "-i", work.file("a.png")}, probe_params(99)));
  // bad.png fails with status 1 and a.png is refused with status 2; the batch ends with the larger
  // of the two.
  EXPECT_EQ(r.status, 2) << describe(r);
}

TEST_F(CliTest, BatchCommandLinesAreChecked) {
  // The inputs are never created and p is no procedure, so each of these has to be refused from
  // the command line and the output folder alone, before any run starts. The last case is two
  // inputs with one file name, whose results would overwrite each other.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-i", "a.png", "-i", "b.png"}, "option -i given twice (several inputs need --output-dir DIR)"},
      {{"-i", "a.png", "--jobs", "2"}, "option --jobs needs --output-dir DIR"},
      {{"-i", "a.png", "--output-dir", "WORK", "-o", "x.png"},
       "--output-dir and -o cannot be given together"},
      {{"-i", "a.png", "--output-dir", "WORK", "--jobs", "0"},
       "--jobs: '0' is not an integer from 1 to 1024"},
      {{"-i", "a.png", "--output-dir", "WORK/none"}, "WORK/none: no such folder (--output-dir)"},
      {{"-i", "x/a.png", "-i", "y/a.png", "--output-dir", "WORK"},
       "x/a.png and y/a.png would both be written to WORK/a.png"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = {"run", "p"};
    for (std::string a : c.args) {
      // Replaces the word at the start of an argument: WORK/none becomes the work folder's path
      // followed by /none.
      if (a.rfind("WORK", 0) == 0) a = work.path + a.substr(4);
      args.push_back(a);
    }
    std::string message = c.message;
    // In the message the word can stand anywhere, at the start for the missing folder and near the
    // end for the clashing names, so it is searched for.
    for (size_t at; (at = message.find("WORK")) != std::string::npos;)
      message.replace(at, 4, work.path);
    SCOPED_TRACE(message);
    const KeloResult r = kelo(args);
    EXPECT_EQ(r.status, 2) << describe(r);
    // Compares the complete line and thereby also shows that nothing else was reported.
    EXPECT_EQ(kelo_lines(r.err), (std::vector<std::string>{"kelo: " + message})) << describe(r);
  }
}

// Under LANGUAGE=de a batch's own lines come from the German catalogue: a
// refused command line, an output that is there already.
TEST_F(CliTest, BatchMessagesInGerman) {
  install_probe();
  TempDir out;
  kelo_testing::write_png(work.file("a.png"), kelo_testing::make_pixels(KELO_RGB_IMAGE, 4, 4));
  write_file(out.file("a.png"), "old contents");
  // LANGUAGE picks the catalogue, but gettext ignores it in the plain C locale. C.UTF-8 avoids
  // that and lets the umlauts through as they are.
  const std::map<std::string, std::string> german = {{"LANGUAGE", "de"}, {"LANG", "C.UTF-8"}};
  KeloResult r = kelo({"run", "p", "-i", "a.png", "--output-dir", out.path, "-o", "x.png"}, german);
  EXPECT_EQ(r.status, 2) << describe(r);
  EXPECT_EQ(kelo_lines(r.err),
            (std::vector<std::string>{"kelo: --output-dir und -o lassen sich nicht zusammen angeben"}))
      << describe(r);
  r = kelo(concat({"run", "kelo_test_probe", "--output-dir", out.path, "-i", work.file("a.png")},
                  probe_params(7)),
           german);
  // The language changes the text only: statuses and the untouched output are the same as in
  // English.
  EXPECT_EQ(r.status, 1) << describe(r);
  EXPECT_EQ(kelo_lines(r.err), (std::vector<std::string>{"kelo: a.png: " + out.file("a.png") +
                                                         " gibt es schon (--overwrite ersetzt es)"}))
      << describe(r);
  EXPECT_EQ(read_file(out.file("a.png")), "old contents");
}

// Under LANGUAGE=de the host's own lines are German: loading and saving
// errors of kelo convert, and the labels of kelo procedures, whose values
// still line up in one column.
TEST_F(CliTest, LoadingErrorsAndListingsInGerman) {
  const std::map<std::string, std::string> german = {{"LANGUAGE", "de"}, {"LANG", "C.UTF-8"}};
  kelo_testing::write_png(work.file("rgba.png"), kelo_testing::make_pixels(KELO_RGBA_IMAGE, 4, 4));
  const std::string png = read_file(input);
  // Half a PNG is still recognised by its signature, so it gives the message for a truncated
  // picture.
  write_file(work.file("cut.png"), png.substr(0, png.size() / 2));
  write_file(work.file("text.png"), "just some text\n");
  struct Case {
    std::string in, out, line_start;
  };
  const std::vector<Case> cases = {
      {work.file("missing.png"), work.file("o.png"),
       "kelo: " + work.file("missing.png") + ": lässt sich nicht öffnen: "},
      {work.file("cut.png"), work.file("o.png"),
       "kelo: " + work.file("cut.png") + ": abgeschnittenes PNG-Bild"},
      {work.file("text.png"), work.file("o.png"),
       "kelo: " + work.file("text.png") + ": kein Bild in einem Format, das kelo liest ("},
      {work.file("rgba.png"), work.file("o.ppm"),
       "kelo: " + work.file("o.ppm") + ": in PPM lässt sich ein RGB-Bild mit Alpha nicht speichern; "
       "bitte als "},
      {input, work.file("o.xyz"), "kelo: " + work.file("o.xyz") + ": unbekannte Dateiendung; bitte "},
  };
  for (const Case &c : cases) {
    const KeloResult r = kelo({"convert", c.in, c.out}, german);
    EXPECT_EQ(r.status, 1) << describe(r);
    const std::vector<std::string> lines = kelo_lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << describe(r);
    // Only the beginning is compared, since some lines go on with the system's own error text or
    // with a list of formats.
    EXPECT_EQ(lines[0].substr(0, c.line_start.size()), c.line_start) << describe(r);
  }

  // Installed without the German settings; the language of the listing is chosen by the command
  // that prints it.
  install_probe();
  const KeloResult r = kelo({"procedures", "kelo_test_probe"}, german);
  ASSERT_EQ(r.status, 0) << describe(r);
  // The labels are translated, while the texts the plug-in registered stay as they are. The values
  // start in column 16 as in English: "Menüpfad:" is 9 characters but 10 bytes, so the padding has
  // to count characters for the columns to line up.
  for (const char *line : {"\n  Kurztext:     Probes the host\n",
                           "\n  Menüpfad:     <Image>/Filters/Test/Probe...\n",
                           "\n  Bildtypen:    RGB*, GRAY*, INDEXED*\n", "\n  Art:          Plug-in (1)\n",
                           "\nRückgabewerte:\n  (keine)\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
}

// An interactive batch opens the dialog for its first file and runs the
// others with what the dialog stored; a cancelled first dialog runs none.
TEST_F(CliTest, InteractiveBatchAsksOnce) {
  // Gives the reason why windows cannot be tested here, or an empty string when they can.
  const std::string unavailable = kelo_testing::real_window_unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  if (!have_weft()) GTEST_SKIP() << "weft is not built";
  // A display of its own keeps the dialog, and the keys sent to it, away from the user's screen
  // and from other tests.
  kelo_testing::PrivateDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  for (const char *name : {"a.png", "b.png", "c.png"})
    kelo_testing::write_png(work.file(name), kelo_testing::make_pixels(KELO_RGB_IMAGE, 24, 16, 3));
  // Ends with --output-dir on purpose; each use appends the folder for that round.
  const std::vector<std::string> batch = {"run", "plug_in_apply_canvas", "--interactive",
                                          "-i", work.file("a.png"), "-i", work.file("b.png"),
                                          "-i", work.file("c.png"), "--output-dir"};
  TempDir cancelled;
  kelo_testing::WindowRun run = kelo_testing::run_kelo_answering(
      concat(batch, {cancelled.path}), home.path, display, "Apply Canvas", "Escape");
  ASSERT_TRUE(run.window_seen) << describe(run.result);
  // Cancelling is not an error. The first file wrote nothing and so there are no values to run the
  // others with, which leaves both files alone.
  EXPECT_EQ(run.result.status, 0) << describe(run.result);
  EXPECT_NE(run.result.err.find("kelo: the first run wrote nothing; the other 2 files were not run"),
            std::string::npos) << describe(run.result);
  EXPECT_TRUE(sorted_listing(cancelled.path).empty());

  TempDir out;
  run = kelo_testing::run_kelo_answering(concat(batch, {out.path}), home.path, display,
                                         "Apply Canvas");
  ASSERT_TRUE(run.window_seen) << describe(run.result);
  ASSERT_EQ(run.result.status, 0) << describe(run.result);
  EXPECT_EQ(sorted_listing(out.path), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
  // The others ran as a --last-values run after the dialog runs.
  const KeloResult single = kelo({"run", "plug_in_apply_canvas", "--last-values", "-i",
                                  work.file("b.png"), "-o", work.file("b-last.png")});
  ASSERT_EQ(single.status, 0) << describe(single);
  EXPECT_EQ(kelo_testing::read_image(out.file("b.png")).data,
            kelo_testing::read_image(work.file("b-last.png")).data);
  // The three inputs have the same pixels. a.png was made by the dialog's run and c.png from the
  // stored values, so equal results mean that the stored values are those the dialog used.
  EXPECT_EQ(kelo_testing::read_image(out.file("a.png")).data,
            kelo_testing::read_image(out.file("c.png")).data);
}

// Runs side by side each store a key of their own; none is lost.
TEST_F(CliTest, ParallelRunsKeepEachOthersStoredValues) {
  install_probe();
  constexpr int kRuns = 8;
  // All runs are started before the first is waited for, so that they overlap and write the one
  // store at nearly the same time.
  std::vector<pid_t> pids;
  for (int k = 0; k < kRuns; k++)
    pids.push_back(start_kelo(concat({"run", "kelo_test_probe", "-i", input},
                                     probe_params(8, {{"small", std::to_string(k)}})),
                              home.path));
  // Each process is reaped before the store is read, so no write can still be under way.
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // Read with the host's own class, as kelo would, instead of through another run. A store spoiled
  // by overlapping writes would already fail to load.
  kelo::host::LastValuesStore store;
  std::string error;
  ASSERT_TRUE(store.load(home.file("last-values"), error)) << error;
  for (int k = 0; k < kRuns; k++) {
    const auto bytes = store.get("kelo_test_probe_" + std::to_string(k));
    ASSERT_TRUE(bytes.has_value()) << "key " << k << " was lost";
    // The probe's record: action, then small.
    ASSERT_GE(bytes->size(), 8u);
    // The record begins with two 32-bit integers, action in bytes 0 to 3 and small in bytes 4 to
    // 7. memcpy copies it out because the byte vector promises no alignment for an int32_t.
    int32_t small = 0;
    memcpy(&small, bytes->data() + 4, 4);
    EXPECT_EQ(small, k);
  }
}

// An interrupted batch passes the signal to its runs: nothing half-written
// and no run left.
TEST_F(CliTest, InterruptedBatchLeavesNothingBehind) {
  install_probe();
  TempDir out;
  kelo_testing::write_png(work.file("a.png"), kelo_testing::make_pixels(KELO_RGB_IMAGE, 4, 4));
  kelo_testing::write_png(work.file("b.png"), kelo_testing::make_pixels(KELO_RGB_IMAGE, 4, 4));
  const pid_t batch = start_kelo(
      concat({"run", "kelo_test_probe", "--output-dir", out.path, "-i", work.file("a.png"), "-i",
              work.file("b.png"), "--jobs", "2", "--timeout", "60"},
             probe_params(3)),
      home.path);
  ASSERT_GT(batch, 0);
  // Each run of the batch is a kelo of its own with a hanging plug-in.
  std::vector<pid_t> runs, plugins;
  // Waits for both levels: the batch's children with the argument "run", and under each of them
  // the plug-in with "-run". The lists are built anew in each round, because an earlier scan may
  // have caught only part of them.
  for (int i = 0; i < 500 && plugins.size() < 2; i++) {
    usleep(10000);
    plugins.clear();
    runs = children_with_word(batch, "run");
    for (pid_t run : runs)
      for (pid_t p : plugin_runs_of(run)) plugins.push_back(p);
  }
  ASSERT_EQ(plugins.size(), 2u) << "the batch's plug-ins did not start";
  kill(batch, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(batch, &status, 0), batch);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  // Both generations are checked. The runs are the batch's children and the plug-ins are theirs,
  // so none of them can be waited for from here.
  runs.insert(runs.end(), plugins.begin(), plugins.end());
  for (pid_t p : runs) {
    const bool gone = process_gone(p);
    EXPECT_TRUE(gone) << "process " << p << " outlived the batch";
    if (!gone) kill(p, SIGKILL);
  }
  EXPECT_TRUE(sorted_listing(out.path).empty());
}

TEST(ProgressBarRender, FitsTheTerminal) {
  struct Case {
    std::string text;
    double fraction;
    int columns;
    std::string percent;
    int hashes;
  };
  // With 80 columns this text leaves a bar of 26, so 0.5 fills 13. NaN and negative fractions
  // count as 0 and anything above 1 as full. 0.999 shows 99%, not 100%, because a run that has not
  // finished must not look complete. The long texts have to be cut, and the tab and newline
  // replaced.
  const std::vector<Case> cases = {
      {"Applying Canvas...", 0.0, 80, "  0%", 0},
      {"Applying Canvas...", 0.5, 80, " 50%", 13},
      {"Applying Canvas...", 1.0, 80, "100%", 26},
      {"Applying Canvas...", NAN, 80, "  0%", 0},
      {"Applying Canvas...", 7.0, 80, "100%", 26},
      {"Applying Canvas...", -1.0, 80, "  0%", 0},
      {std::string(300, 'x'), 0.25, 40, " 25%", 3},
      {"Ünïcödé ✓ text that is long enough to be cut somewhere", 0.999, 30, " 99%", 9},
      {"tab\tand\nnewline", 0.1, 60, " 10%", 1},
      {"narrow", 0.1, 10, " 10%", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text + " @ " + std::to_string(c.columns));
    const std::string line = kelo::host::ProgressBar::render(c.text, c.fraction, c.columns);
    // Cutting at a byte position could split a letter such as ü in two. The line must stay valid
    // UTF-8 and is therefore measured in characters below, not bytes.
    EXPECT_TRUE(g_utf8_validate(line.c_str(), (gssize)line.size(), nullptr));
    // One column stays free: at 80 columns the line has at most 79 characters. For very narrow
    // terminals the limit stops at 20, so at 10 columns the line may be wider than the terminal.
    EXPECT_LE(g_utf8_strlen(line.c_str(), -1), std::max(c.columns - 1, 20));
    // The bar is redrawn on a single line, and a tab or line break from the plug-in's text would
    // disturb that.
    EXPECT_EQ(line.find_first_of("\t\n\r"), std::string::npos);
    // The percentage always takes 4 characters at the end, padded on the left, so the bar does not
    // shift as the numbers grow.
    EXPECT_EQ(line.substr(line.size() - 4), c.percent);
    EXPECT_EQ(std::count(line.begin(), line.end(), '#'), c.hashes);
  }
}

// ---- options -------------------------------------------------------------------------

TEST(RunOptions, ReadsEveryOption) {
  kelo::host::RunOptions o;
  std::string error;
  // Mixes both ways of giving a value, --input=a.png and --image c.png, and uses values that start
  // with a dash. After "--" nothing is an option any more, so -odd=1 is read as a parameter.
  ASSERT_TRUE(kelo::host::parse_run_options(
      {"plug_in_x", "--input=a.png", "-o", "b.png", "--image", "c.png", "--image=d.png",
       "--run-mode", "-5", "--selection=-1,2,3,4", "--foreground", "#102030", "--background",
       "ffffff", "--gradient", "Deep Sea", "--tile-size", "16", "--timeout", "2.5", "--journal",
       "j.json", "depth=5", "label=a=b", "--", "-odd=1"},
      o, error))
      << error;
  EXPECT_EQ(o.procedure, "plug_in_x");
  EXPECT_EQ(o.input, "a.png");
  EXPECT_EQ(o.output, "b.png");
  // --image may be repeated and keeps its order, unlike -o, which is refused when given twice.
  EXPECT_EQ(o.extra_images, (std::vector<std::string>{"c.png", "d.png"}));
  EXPECT_EQ(o.run_mode, -5);
  ASSERT_TRUE(o.selection.has_value());
  EXPECT_EQ(o.selection->x, -1);
  EXPECT_EQ(o.selection->height, 4);
  EXPECT_EQ(o.foreground, "#102030");
  EXPECT_EQ(o.gradient, "Deep Sea");
  EXPECT_EQ(o.tile_size, 16);
  EXPECT_EQ(o.timeout_seconds, 2.5);
  EXPECT_EQ(o.journal, "j.json");
  // The split is at the first equals sign, so label=a=b gives the value "a=b". The pairs keep the
  // order of the command line.
  const std::vector<std::pair<std::string, std::string>> params = {
      {"depth", "5"}, {"label", "a=b"}, {"-odd", "1"}};
  EXPECT_EQ(o.params, params);
}

}  // namespace

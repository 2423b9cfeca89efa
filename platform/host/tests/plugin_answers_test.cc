// What kelo tells the user when a run of a landed plug-in cannot go ahead:
// an image type the procedure does not take, parameters it refuses or would
// not use, and a dialog without a display. Every case runs the real `kelo`
// with the real plug-ins and checks the exit status, kelo's lines and that
// nothing was written.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "kelo.h"
#include "kelo_testing.h"

namespace fs = std::filesystem;
using kelo_testing::KeloResult;

namespace {

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) lines.push_back(line);
  return lines;
}

std::string describe(const KeloResult &r) {
  return "status " + std::to_string(r.status) + "\n--- stderr\n" + r.err;
}

// Parameters each procedure accepts in a non-interactive run.
const std::map<std::string, std::vector<std::string>> kValidParams = {
    {"plug_in_apply_canvas", {"direction=0", "depth=4"}},
    {"plug_in_xenotone",
     {"redstretch=127", "greenstretch=127", "bluestretch=127", "redmode=1", "greenmode=0",
      "bluemode=0"}},
    {"plug_in_xenotone2",
     {"redfrequency=1", "redangle=0", "greenfrequency=1", "greenangle=0", "bluefrequency=1",
      "blueangle=0", "colormodel=0", "redmode=1", "greenmode=1", "bluemode=1"}},
    {"plug_in_sinus",
     {"xscale=8", "yscale=8", "complex=1", "seed=7", "tiling=1", "perturb=0", "colors=0",
      "col1=ff0000", "col2=0000ff", "alpha1=1", "alpha2=1", "blend=0", "blend_power=0"}},
};

class PluginAnswersTest : public ::testing::Test {
 protected:
  // An input of the type in the work folder, named after it.
  std::string input(int type, const std::string &name) {
    const std::string path = work.file(name);
    kelo_testing::write_png(path, kelo_testing::make_pixels(type, 12, 9));
    return path;
  }
  KeloResult kelo(std::vector<std::string> args,
                  const std::map<std::string, std::string> &env = {}) {
    args.insert(args.begin(), "run");
    for (const std::string &a : {std::string("-o"), out, std::string("--journal"), journal})
      args.push_back(a);
    return kelo_testing::run_kelo(args, home.path, env, 60);
  }
  void expect_nothing_written(const KeloResult &r) {
    EXPECT_FALSE(fs::exists(out)) << describe(r);
  }

  kelo_testing::TempDir home, work;
  const std::string out = work.file("out.png"), journal = work.file("run.json");
};

struct TypeCase {
  std::string procedure;
  int type;
  std::string file, line;  // the input's name, kelo's line about it
};

const std::vector<TypeCase> kTypeCases = {
    {"plug_in_xenotone", KELO_GRAY_IMAGE, "gray.png",
     "plug_in_xenotone works on RGB* images; WORK/gray.png is a GRAY image"},
    {"plug_in_xenotone2", KELO_GRAYA_IMAGE, "graya.png",
     "plug_in_xenotone2 works on RGB* images; WORK/graya.png is a GRAYA image"},
    {"plug_in_apply_canvas", KELO_INDEXED_IMAGE, "indexed.png",
     "plug_in_apply_canvas works on RGB*, GRAY* images; WORK/indexed.png is an INDEXED image"},
    {"plug_in_sinus", KELO_INDEXEDA_IMAGE, "indexeda.png",
     "plug_in_sinus works on RGB*, GRAY* images; WORK/indexeda.png is an INDEXEDA image"},
};

std::string with_work(std::string line, const std::string &work) {
  return line.replace(line.find("WORK"), 4, work);
}

// With --interactive no dialog is offered for such an image: one line, and
// the plug-in never starts (its journal holds no status and no message).
TEST_F(PluginAnswersTest, InteractiveRunRefusesAnImageTypeTheProcedureDoesNotTake) {
  KELO_PRIVATE_DISPLAY(display);
  for (const TypeCase &c : kTypeCases) {
    SCOPED_TRACE(c.procedure);
    const std::string in = input(c.type, c.file);
    const KeloResult r = kelo({c.procedure, "-i", in, "--interactive", "--timeout", "30"},
                              {{"DISPLAY", display.name()}});
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_EQ(r.err, "kelo: " + with_work(c.line, work.path) + "\n");
    expect_nothing_written(r);
    const kelo_testing::Journal j = kelo_testing::read_journal(journal);
    EXPECT_EQ(j.status, -1);
    EXPECT_TRUE(j.messages.empty());
  }
}

// In the other modes the plug-in's own type guard answers, and kelo says why
// after its status line.
TEST_F(PluginAnswersTest, TypeGuardFailureIsExplainedAfterTheStatusLine) {
  for (const TypeCase &c : kTypeCases) {
    const std::string in = input(c.type, c.file);
    std::vector<std::vector<std::string>> runs = {{"--last-values"}};
    runs.push_back(kValidParams.at(c.procedure));
    for (std::vector<std::string> mode : runs) {
      SCOPED_TRACE(c.procedure + " " + mode.front());
      mode.insert(mode.begin(), {c.procedure, "-i", in});
      const KeloResult r = kelo(mode);
      EXPECT_EQ(r.status, 1) << describe(r);
      EXPECT_EQ(r.err, "kelo: procedure '" + c.procedure +
                           "' failed (execution error); nothing was written\nkelo: " +
                           with_work(c.line, work.path) + "\n");
      expect_nothing_written(r);
      EXPECT_EQ(kelo_testing::read_journal(journal).status, KELO_PDB_EXECUTION_ERROR);
    }
  }
}

TEST_F(PluginAnswersTest, RefusedParametersShowWhatTheProcedureTakes) {
  const std::string in = input(KELO_RGB_IMAGE, "rgb.png");
  for (const std::string bad : {"depth=51", "depth=0"}) {
    SCOPED_TRACE(bad);
    const KeloResult r = kelo({"plug_in_apply_canvas", "-i", in, "direction=0", bad});
    EXPECT_EQ(r.status, 2) << describe(r);
    EXPECT_EQ(r.err,
              "kelo: procedure 'plug_in_apply_canvas' refused its parameters (calling error); "
              "nothing was written\n"
              "plug_in_apply_canvas takes:\n"
              "  INT32  direction  Light direction (0 - 3)\n"
              "  INT32  depth      Texture depth (1 - 50)\n");
    expect_nothing_written(r);
  }
}

// --last-values and --interactive take their values from the store or the
// dialog, so parameters there are a calling error; --run-mode passes them.
TEST_F(PluginAnswersTest, ParametersAreRefusedWhereStoredValuesOrTheDialogDecide) {
  const std::string in = input(KELO_RGB_IMAGE, "rgb.png");
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"--last-values", "direction=2", "depth=30"},
       "kelo: --last-values takes no parameters (direction=2 given): the values the plug-in "
       "stored in its last interactive run decide\n"},
      {{"--interactive", "depth=30"},
       "kelo: --interactive takes no parameters (depth=30 given): the dialog decides, starting "
       "from the values stored last time\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.front());
    std::vector<std::string> args = {"plug_in_apply_canvas", "-i", in};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const KeloResult r = kelo(args);
    EXPECT_EQ(r.status, 2) << describe(r);
    EXPECT_EQ(r.err, c.line);
    expect_nothing_written(r);
  }
  const KeloResult passed =
      kelo({"plug_in_apply_canvas", "-i", in, "--run-mode", "2", "direction=2", "depth=30"});
  EXPECT_EQ(passed.status, 0) << describe(passed);
  EXPECT_TRUE(fs::exists(out));
}

// Without a reachable display every plug-in's dialog start answers with a
// message naming the display and an execution error (reached here through
// --run-mode 0, which kelo does not check); --interactive finds it first.
TEST_F(PluginAnswersTest, DialogWithoutADisplay) {
  const std::string in = input(KELO_RGB_IMAGE, "rgb.png");
  const std::string unreachable = kelo_testing::unreachable_display();
  const std::vector<std::pair<std::string, std::string>> plugins = {
      {"plug_in_apply_canvas", "weft"},
      {"plug_in_xenotone", "xenotone"},
      {"plug_in_xenotone2", "xenotone2"},
      {"plug_in_sinus", "sinus"}};
  for (const auto &[procedure, program] : plugins) {
    for (const std::string &display : {std::string(""), unreachable}) {
      SCOPED_TRACE(procedure + " DISPLAY=" + display);
      const std::map<std::string, std::string> env = {{"DISPLAY", display},
                                                      {"WAYLAND_DISPLAY", ""}};
      const std::string says =
          display.empty() ? program + ": cannot open a display (DISPLAY is not set); the dialog "
                                      "needs a graphical session"
                          : program + ": cannot open the display '" + display +
                                "'; the dialog needs a graphical session";
      KeloResult r = kelo({procedure, "-i", in, "--run-mode", "0"}, env);
      EXPECT_EQ(r.status, 1) << describe(r);
      EXPECT_EQ(lines_of(r.err),
                (std::vector<std::string>{
                    says, "kelo: procedure '" + procedure +
                              "' failed (execution error); nothing was written"}));
      expect_nothing_written(r);

      r = kelo({procedure, "-i", in, "--interactive"}, env);
      EXPECT_EQ(r.status, 1) << describe(r);
      EXPECT_EQ(r.err, display.empty()
                           ? "kelo: --interactive needs a display, but DISPLAY is not set\n"
                           : "kelo: --interactive needs a display, but kelo cannot connect to "
                             "the display '" + display + "'\n");
      expect_nothing_written(r);
      EXPECT_TRUE(kelo_testing::read_journal(journal).messages.empty()) << "the plug-in ran";
    }
  }
}

}  // namespace

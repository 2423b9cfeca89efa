// Each plug-in program of the build tree starts without the toolkit: its
// windows are a module (ui/<program>-ui.so) the frame opens only for a
// dialog, with every symbol bound at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "kelo.h"
#include "kelo_testing.h"

namespace fs = std::filesystem;

namespace {

using kelo_testing::KeloResult;
using kelo_testing::TempDir;

const std::string kPluginDir = std::string(KELO_BUILD_DIR) + "/lib/kelo/plug-ins";

// The procedure of each plug-in program of this tree.
const std::vector<std::pair<std::string, std::string>> kPlugins = {
    {"weft", "plug_in_apply_canvas"}, {"sinus", "plug_in_sinus"},
    {"xenotone", "plug_in_xenotone"},  {"xenotone2", "plug_in_xenotone2"},
    {"cellscape", "plug_in_Cellscape"}, {"mosaic", "plug_in_mosaic"},
    {"glarex", "plug_in_glarex"},      {"flame", "plug_in_flame"},
    {"brushmill", "plug_in_brushmill"}};

std::string describe(const KeloResult &r) {
  return "status " + std::to_string(r.status) + "\nstderr:\n" + r.err;
}

// The shared libraries a file names as needed (DT_NEEDED), from readelf.
std::vector<std::string> needed(const std::string &file) {
  std::vector<std::string> libs;
  FILE *p = popen(("readelf -dW '" + file + "' 2>&1").c_str(), "r");
  if (p == nullptr) return libs;
  char line[4096];
  while (fgets(line, sizeof line, p) != nullptr) {
    const std::string s = line;
    if (s.find("(NEEDED)") == std::string::npos) continue;
    const size_t open = s.find('['), close = s.find(']');
    if (open != std::string::npos && close > open) libs.push_back(s.substr(open + 1, close - open - 1));
  }
  pclose(p);
  return libs;
}

bool is_toolkit(const std::string &lib) {
  for (const char *prefix : {"libgtk", "libgdk", "libpango", "libcairo", "libatk"})
    if (lib.rfind(prefix, 0) == 0) return true;
  return false;
}

// Every program in the plug-in folder (the nine of this tree among them)
// needs none of the toolkit's libraries; its module does.
TEST(UiModule, NoPluginProgramNeedsTheToolkit) {
  std::set<std::string> programs;
  for (const auto &entry : fs::directory_iterator(kPluginDir))
    if (entry.is_regular_file()) programs.insert(entry.path().filename().string());
  for (const auto &[program, procedure] : kPlugins)
    EXPECT_TRUE(programs.count(program)) << program << " is not in " << kPluginDir;
  for (const std::string &program : programs) {
    SCOPED_TRACE(program);
    const std::vector<std::string> libs = needed(kPluginDir + "/" + program);
    EXPECT_FALSE(libs.empty()) << "readelf found no needed libraries";
    for (const std::string &lib : libs) EXPECT_FALSE(is_toolkit(lib)) << "needs " << lib;
    const std::vector<std::string> module = needed(kPluginDir + "/ui/" + program + "-ui.so");
    EXPECT_NE(std::find(module.begin(), module.end(), "libgtk-3.so.0"), module.end())
        << "its module does not need GTK";
  }
}

class UiModuleRun : public ::testing::Test {
 protected:
  void SetUp() override {
    input = dir.file("in.png");
    kelo_testing::write_png(input, kelo_testing::make_pixels(KELO_RGB_IMAGE, 16, 12));
  }
  KeloResult kelo(std::vector<std::string> args,
                  std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), "run");
    env.emplace("DISPLAY", kelo_testing::unreachable_display());
    env.emplace("WAYLAND_DISPLAY", "");
    return kelo_testing::run_kelo(args, home.path, env);
  }
  TempDir home, dir;
  std::string input;
};

// A dialog start (run mode 0, which kelo passes through unchecked) loads
// each module with all its symbols bound: what fails then is the display,
// not the module.
TEST_F(UiModuleRun, EveryModuleLoadsForADialog) {
  for (const auto &[program, procedure] : kPlugins) {
    SCOPED_TRACE(program);
    const KeloResult r = kelo({procedure, "-i", input, "--run-mode", "0"});
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_NE(r.err.find(program + ": cannot open the display '"), std::string::npos)
        << describe(r);
    EXPECT_EQ(r.err.find("windows"), std::string::npos) << describe(r);
  }
}

// A copy of weft whose module is missing, not a shared object, or another
// plug-in's (whose symbols weft lacks): runs without a window work as
// before; a dialog start fails with a message naming the file and the
// loader's reason, and writes nothing.
TEST_F(UiModuleRun, MissingOrBrokenModuleFailsTheDialogOnly) {
  struct Case {
    const char *what;
    std::string module_from;  // copied to ui/weft-ui.so; "" for none, "-" for text
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"missing", "", "No such file or directory"},
      {"not a shared object", "-", "ui/weft-ui.so: "},
      {"another plug-in's", kPluginDir + "/ui/sinus-ui.so", "undefined symbol: "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir plugins;
    fs::copy_file(kPluginDir + "/weft", plugins.file("weft"));
    if (!c.module_from.empty()) {
      fs::create_directory(plugins.file("ui"));
      if (c.module_from == "-")
        std::ofstream(plugins.file("ui/weft-ui.so")) << "not a shared object\n";
      else
        fs::copy_file(c.module_from, plugins.file("ui/weft-ui.so"));
    }
    const std::map<std::string, std::string> env = {{"KELO_PLUGIN_DIR", plugins.path}};
    const std::string out = dir.file("out.png");

    KeloResult r = kelo({"plug_in_apply_canvas", "-i", input, "-o", out, "direction=1",
                         "depth=9"}, env);
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(r.err, "");
    r = kelo({"plug_in_apply_canvas", "-i", input, "-o", out, "--last-values"}, env);
    EXPECT_EQ(r.status, 0) << describe(r);
    fs::remove(out);

    r = kelo({"plug_in_apply_canvas", "-i", input, "-o", out, "--run-mode", "0"}, env);
    EXPECT_EQ(r.status, 1) << describe(r);
    const std::string says = "weft: cannot load the plug-in's windows from '" +
                             fs::canonical(plugins.path).string() + "/ui/weft-ui.so': ";
    const size_t at = r.err.find(says);
    ASSERT_NE(at, std::string::npos) << describe(r);
    EXPECT_NE(r.err.find(c.reason, at + says.size()), std::string::npos) << describe(r);
    EXPECT_NE(r.err.find("failed (execution error); nothing was written"), std::string::npos)
        << describe(r);
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace

// `kelo open` with the window probe plug-in as the only one installed,
// driven through xdotool on an X server of its own; what each window shows
// is read back from the dump it writes on F12 (KELO_WINDOW_DUMP).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "kelo.h"
#include "kelo_testing.h"

namespace {

namespace fs = std::filesystem;
using kelo_testing::WindowStep;

// One F12 dump: the title, the visible labels, and the menu items by their
// path without mnemonics, true where sensitive.
struct Dump {
  std::string title;
  std::vector<std::string> labels;
  std::map<std::string, bool> menu;
  std::vector<std::string> raw_menu;  // paths as set, with mnemonics
  bool shows(const std::string &text) const {
    for (const std::string &l : labels)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::string all_labels() const {
    std::string out;
    for (const std::string &l : labels) out += "[" + l + "] ";
    return out;
  }
};

std::string without_mnemonics(const std::string &label) {
  std::string out;
  for (size_t i = 0; i < label.size(); i++) {
    if (label[i] == '_' && i + 1 < label.size()) i++;
    out += label[i];
  }
  return out;
}

std::vector<Dump> read_dumps(const std::string &path) {
  std::vector<Dump> dumps(1);
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    Dump &d = dumps.back();
    if (line == "--") dumps.emplace_back();
    else if (line.rfind("title: ", 0) == 0) d.title = line.substr(7);
    else if (line.rfind("label: ", 0) == 0) d.labels.push_back(line.substr(7));
    else if (line.rfind("progress: ", 0) == 0) d.labels.push_back(line);
    else if (line.rfind("menu: ", 0) == 0) {
      std::string item = line.substr(6);
      const std::string mark = " [insensitive]";
      const bool insensitive = item.size() > mark.size() && item.substr(item.size() - mark.size()) == mark;
      if (insensitive) item.resize(item.size() - mark.size());
      d.raw_menu.push_back(item);
      d.menu[without_mnemonics(item)] = !insensitive;
    }
  }
  dumps.pop_back();
  return dumps;
}

// A home, a plug-in folder holding only the probe, and the dump file.
class WindowRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string unavailable = kelo_testing::real_window_unavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    home = dir.file("home");
    plugins = dir.file("plug-ins");
    fs::create_directories(home);
    fs::create_directories(plugins);
    fs::copy_file(WINDOW_PROBE_PLUGIN, plugins + "/window_probe");
    env = {{"KELO_PLUGIN_DIR", plugins},
           {"KELO_WINDOW_DUMP", dir.file("dump")},
           {"KELO_PROBE_HANGING", dir.file("hanging")}};
  }
  // Runs `kelo open FILES...` through the steps and returns the dumps. Every
  // test ends by closing its windows: exit status 0 also says that none was
  // left modified, since Close would have asked first.
  std::vector<Dump> drive(const std::vector<std::string> &files, const std::vector<WindowStep> &steps) {
    std::vector<std::string> args = {"open"};
    args.insert(args.end(), files.begin(), files.end());
    const kelo_testing::WindowRun run = kelo_testing::run_kelo_driving(args, home, display, steps, env, 60);
    EXPECT_TRUE(run.window_seen) << run.result.err;
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    last_err = run.result.err;
    return read_dumps(dir.file("dump"));
  }

  kelo_testing::PrivateDisplay display;
  kelo_testing::TempDir dir;
  std::string home, plugins;
  std::map<std::string, std::string> env;
  std::string last_err;  // kelo's standard error in the last drive()
};

// A key press in the window titled `title`, performed once.
WindowStep key(const std::string &title, const std::string &keys) {
  return {title, keys, 0, 0, title};
}

// Filters > Test > the item with mnemonic `letter` (the probe's items are
// the only ones, so their mnemonics are their first letters but for
// Invert, whose I Images took).
void add_filter(std::vector<WindowStep> &steps, const std::string &title, const std::string &letter) {
  for (const char *k : {"alt+t", "t"}) steps.push_back(key(title, k));
  steps.push_back(key(title, letter));
}

kelo_testing::Pixels inverted(kelo_testing::Pixels p) {
  for (uint8_t &v : p.data) v = uint8_t(255 - v);
  return p;
}

TEST_F(WindowRuns, AGrayImageOffersOnlyTheFiltersThatTakeGray) {
  const std::string in = dir.file("gray.png"), title = "gray.png - kelo";
  const kelo_testing::Pixels input = kelo_testing::make_pixels(KELO_GRAY_IMAGE, 30, 20, 3);
  kelo_testing::write_png(in, input);
  std::vector<WindowStep> steps = {key(title, "F12")};
  // The RGB-only item's mnemonic in the open menu does nothing.
  add_filter(steps, title, "r");
  for (const char *k : {"Escape", "Escape", "Escape", "F12"}) steps.push_back(key(title, k));
  add_filter(steps, title, "n");
  for (const char *k : {"F12", "ctrl+s", "ctrl+w"}) steps.push_back(key(title, k));
  const std::vector<Dump> d = drive({in}, steps);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].title, title);
  const std::map<std::string, bool> expected = {
      {"Filters/Test/Crash After Merge", true}, {"Filters/Test/Hang", true},
      {"Filters/Test/Images", true},            {"Filters/Test/Invert", true},
      {"Filters/Test/RGB Only", false},         {"Filters/Test/Value", true},
      {"Filters/Test/Two Merges", true}};
  for (const auto &[path, sensitive] : expected) {
    SCOPED_TRACE(path);
    ASSERT_EQ(d[0].menu.count(path), 1u);
    EXPECT_EQ(d[0].menu.at(path), sensitive);
  }
  // Nothing ran from the insensitive item; Invert did, on the gray pixels.
  EXPECT_FALSE(d[1].shows("ran ")) << d[1].all_labels();
  EXPECT_TRUE(d[2].shows("ran kelo_test_window_invert")) << d[2].all_labels();
  EXPECT_EQ(kelo_testing::read_image(in).data, inverted(input).data);
}

TEST_F(WindowRuns, ACrashedOrCancelledPlugInLeavesTheImageAsItWas) {
  const std::string in = dir.file("in.png"), title = "in.png - kelo";
  const std::string running = "in.png (running a filter) - kelo";
  const kelo_testing::Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 40, 30, 5);
  kelo_testing::write_png(in, input);
  std::vector<WindowStep> steps;
  // The crash comes after a merge of the top half and unmerged shadow writes.
  add_filter(steps, title, "c");
  steps.push_back(key(title, "F12"));
  // Hang, seen running with its progress, then the Cancel button (Alt+C).
  // Saving is refused meanwhile: the run's merges could still be taken back.
  add_filter(steps, title, "h");
  steps.push_back(key(running, "ctrl+s"));
  steps.push_back(key(running, "F12"));
  steps.back().before = [&] {
    for (int i = 0; i < 200 && !fs::exists(dir.file("hanging")); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  };
  steps.push_back({running, "alt+c", 0, 0, title});
  steps.push_back(key(title, "F12"));
  // Invert on what the host holds now: a left-over half would come back
  // as the input.
  add_filter(steps, title, "n");
  for (const char *k : {"ctrl+s", "ctrl+w"}) steps.push_back(key(title, k));
  const std::vector<Dump> d = drive({in}, steps);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_TRUE(d[0].shows("crashed")) << d[0].all_labels();
  EXPECT_FALSE(d[0].shows("modified")) << d[0].all_labels();
  EXPECT_EQ(d[0].menu.at("Filters/Test/RGB Only"), true);
  EXPECT_EQ(d[1].title, running);
  EXPECT_TRUE(d[1].shows("Cancel")) << d[1].all_labels();
  EXPECT_TRUE(d[1].shows("progress: Hanging 0.25")) << d[1].all_labels();
  EXPECT_TRUE(d[1].shows("A filter is running on this image")) << d[1].all_labels();
  EXPECT_TRUE(d[2].shows("kelo_test_window_hang was cancelled")) << d[2].all_labels();
  EXPECT_FALSE(d[2].shows("modified")) << d[2].all_labels();
  EXPECT_EQ(kelo_testing::read_image(in).data, inverted(input).data);
}

// The plug-ins' image list is the open windows' images: a closed window's
// image leaves it.
TEST_F(WindowRuns, AClosedWindowsImageLeavesThePlugInsImageList) {
  const std::string a = dir.file("a.png"), b = dir.file("b.png");
  kelo_testing::write_png(a, kelo_testing::make_pixels(KELO_RGB_IMAGE, 20, 10, 1));
  kelo_testing::write_png(b, kelo_testing::make_pixels(KELO_GRAY_IMAGE, 10, 20, 2));
  const std::string ta = "a.png - kelo", tb = "b.png - kelo";
  std::vector<WindowStep> steps = {key(tb, "F12")};  // both are up
  add_filter(steps, ta, "i");
  steps.push_back(key(ta, "F12"));
  steps.push_back({tb, "ctrl+w", 0, 0, ""});
  add_filter(steps, ta, "i");
  for (const char *k : {"F12", "ctrl+w"}) steps.push_back(key(ta, k));
  const std::vector<Dump> d = drive({a, b}, steps);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_TRUE(d[1].shows("images: a.png b.png")) << d[1].all_labels();
  EXPECT_TRUE(d[2].shows("images: a.png")) << d[2].all_labels();
  EXPECT_FALSE(d[2].shows("b.png")) << d[2].all_labels();
}

// The last values and kelorc are read again before each run: what a
// `kelo run` in a terminal stored between two runs of the window is seen.
TEST_F(WindowRuns, EachRunSeesTheStoreAndKelorcAsTheyAreNow) {
  const std::string in = dir.file("in.png"), other = dir.file("other.png"), title = "in.png - kelo";
  kelo_testing::write_png(in, kelo_testing::make_pixels(KELO_RGB_IMAGE, 10, 10, 1));
  kelo_testing::write_png(other, kelo_testing::make_pixels(KELO_RGB_IMAGE, 5, 5, 2));
  std::vector<WindowStep> steps;
  add_filter(steps, title, "v");  // stores 1
  steps.push_back(key(title, "F12"));
  add_filter(steps, title, "v");  // reads 1, stores 2
  steps.push_back(key(title, "F12"));
  kelo_testing::KeloResult terminal;
  steps.back().before = [&] {
    terminal = kelo_testing::run_kelo({"run", "kelo_test_window_value", "-i", other, "value=41"},
                                      home, env);
    std::ofstream(home + "/kelorc") << "(probe-setting \"fresh\")\n";
  };
  add_filter(steps, title, "v");  // reads 41
  for (const char *k : {"F12", "ctrl+w"}) steps.push_back(key(title, k));
  const std::vector<Dump> d = drive({in}, steps);
  EXPECT_EQ(terminal.status, 0) << terminal.err;
  ASSERT_EQ(d.size(), 3u);
  EXPECT_TRUE(d[0].shows("value=-1 setting=none")) << d[0].all_labels();
  EXPECT_TRUE(d[1].shows("value=1 setting=none")) << d[1].all_labels();
  EXPECT_TRUE(d[2].shows("value=41 setting=fresh")) << d[2].all_labels();
}

// kelorc is read before each run, but what is wrong with it is said once
// (on standard error and in the status bar) until the file changes.
TEST_F(WindowRuns, AKelorcProblemIsToldOnceUntilTheFileChanges) {
  const std::string in = dir.file("in.png"), title = "in.png - kelo";
  kelo_testing::write_png(in, kelo_testing::make_pixels(KELO_RGB_IMAGE, 6, 6, 3));
  std::ofstream(home + "/kelorc") << "first broken line\n";
  // Two Merges (which sets no message of its own), dump, undo both: three
  // times, the file rewritten with another fault before the third.
  std::vector<WindowStep> steps;
  for (int i = 0; i < 3; i++) {
    add_filter(steps, title, "t");
    if (i == 2)
      steps.back().before = [&] { std::ofstream(home + "/kelorc") << "\nsecond broken line\n"; };
    for (const char *k : {"F12", "ctrl+z", "ctrl+z"}) steps.push_back(key(title, k));
  }
  steps.push_back(key(title, "ctrl+w"));
  const std::vector<Dump> d = drive({in}, steps);
  ASSERT_EQ(d.size(), 3u);
  const std::string &err = last_err;
  auto count = [&](const std::string &text) {
    size_t n = 0;
    for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) n++;
    return n;
  };
  const std::string first = "kelorc:1: expected a line of the form";
  const std::string second = "kelorc:2: expected a line of the form";
  EXPECT_EQ(count(first), 1u) << err;
  EXPECT_EQ(count(second), 1u) << err;
  EXPECT_EQ(count("line skipped"), 2u) << err;
  for (size_t i = 0; i < 2; i++) EXPECT_FALSE(d[i].shows("line skipped")) << i << d[i].all_labels();
  EXPECT_TRUE(d[2].shows(second)) << d[2].all_labels();
}

// Under LANGUAGE=de the window's menus, status bar and the message of a
// crashed plug-in come from the German catalogue.
TEST_F(WindowRuns, GermanMenusAndStatus) {
  const std::string in = dir.file("in.png"), title = "in.png - kelo";
  kelo_testing::write_png(in, kelo_testing::make_pixels(KELO_RGB_IMAGE, 12, 9, 4));
  env["LANGUAGE"] = "de";
  env["LANG"] = "C.UTF-8";
  std::vector<WindowStep> steps;
  add_filter(steps, title, "n");
  for (const char *k : {"F12", "ctrl+z"}) steps.push_back(key(title, k));
  add_filter(steps, title, "c");
  for (const char *k : {"F12", "ctrl+w"}) steps.push_back(key(title, k));
  const std::vector<Dump> d = drive({in}, steps);
  ASSERT_EQ(d.size(), 2u);
  for (const char *item : {"_Datei/Speichern _unter…", "_Bearbeiten/_Rückgängig",
                           "A_nsicht/_Einpassen", "Fil_ter/Letzten _wiederholen", "Fil_ter/_Test/I_nvert"})
    EXPECT_NE(std::find(d[0].raw_menu.begin(), d[0].raw_menu.end(), item), d[0].raw_menu.end()) << item;
  EXPECT_TRUE(d[0].shows(" · geändert")) << d[0].all_labels();
  EXPECT_TRUE(d[1].shows("abgestürzt (Signal 6")) << d[1].all_labels();
}

// Each merge is one undo step, shown when it merges: undoing once after a
// run that merged the top half and then the bottom half takes back the
// bottom half only (saved); a second undo and a redo come back to it.
TEST_F(WindowRuns, EachMergeIsOneUndoStep) {
  const std::string in = dir.file("in.png"), title = "in.png - kelo";
  const kelo_testing::Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 16, 12, 6);
  kelo_testing::write_png(in, input);
  std::vector<WindowStep> steps;
  add_filter(steps, title, "t");
  for (const char *k : {"ctrl+z", "ctrl+s", "ctrl+z", "ctrl+shift+z", "F12", "ctrl+s", "ctrl+w"})
    steps.push_back(key(title, k));
  const std::vector<Dump> d = drive({in}, steps);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_FALSE(d[0].shows("modified")) << d[0].all_labels();  // back at the first save
  // The last save: the top half inverted, the bottom half as it was.
  kelo_testing::Pixels expected = input;
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 16; x++)
      for (int c = 0; c < 3; c++)
        expected.data[(size_t(y) * 16 + size_t(x)) * 3 + size_t(c)] =
            uint8_t(255 - input.data[(size_t(y) * 16 + size_t(x)) * 3 + size_t(c)]);
  EXPECT_EQ(kelo_testing::read_image(in).data, expected.data);
}

// KELO_UNDO_MEMORY is the budget in MiB: with none, a result is kept as the
// image but cannot be undone.
TEST_F(WindowRuns, WithoutUndoMemoryAResultCannotBeUndone) {
  const std::string in = dir.file("in.png"), title = "in.png - kelo";
  kelo_testing::write_png(in, kelo_testing::make_pixels(KELO_RGB_IMAGE, 8, 8, 9));
  env["KELO_UNDO_MEMORY"] = "0";
  std::vector<WindowStep> steps = {key(title, "F12")};
  add_filter(steps, title, "n");
  for (const char *k : {"F12", "ctrl+s", "ctrl+w"}) steps.push_back(key(title, k));
  const std::vector<Dump> d = drive({in}, steps);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_FALSE(d[0].shows("modified")) << d[0].all_labels();
  EXPECT_TRUE(d[1].shows("modified")) << d[1].all_labels();
  EXPECT_FALSE(d[1].menu.at("Edit/Undo"));
  EXPECT_TRUE(d[1].shows("ran kelo_test_window_invert")) << d[1].all_labels();
}

}  // namespace

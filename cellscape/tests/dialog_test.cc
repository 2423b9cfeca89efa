// The Cellscape dialog under Xvfb: each control writes its field and
// re-renders the preview, the seed buttons and their sensitivities, copying
// between channels, the file choosers with the overwrite confirmation, and
// the graph window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cellscape.h"
#include "dialog.h"
#include "frame.h"
#include "kelo_testing.h"
#include "keloui.h"
#include "keloui_testing.h"
#include "parameter_file.h"
#include "reference.h"

namespace {

namespace ref = cml_reference;
namespace ui = keloui_testing;
using kelo_testing::InProcessHost;
using kelo_testing::Pixels;

struct Result {
  gint32 status = -1;
  Pixels before, after;
  std::optional<std::vector<uint8_t>> stored;
  kelo_testing::Journal journal;
};

// Global because preview_pixels and expected_preview run inside the dialog step, where the Result
// is not at hand. interactive sets it before the dialog opens.
Pixels input_pixels;  // the drawable of the running dialog test

// An interactive run on a fresh host with the given record stored; step
// runs inside the dialog and must end it (OK, Cancel or closing).
Result interactive(int type, int width, int height, const Cellscape_vals &last,
                   std::function<void(GtkWidget *)> step) {
  ui::init_gtk();
  // VALS outlives a test, so it is put back to the defaults; otherwise settings of an earlier test
  // could hide a stored record that was not picked up.
  VALS = cellscape_default_vals;
  Result r;
  InProcessHost host(16);
  r.before = input_pixels = kelo_testing::make_pixels(type, width, height, 11);
  const gint32 drawable = host.add_image(r.before);
  host.set_last_values(CELLSCAPE_DATA_KEY, &last, sizeof last);
  // Registered before the run starts, since run_interactive returns only after the dialog has
  // ended.
  ui::when_dialog("Cellscape", step);
  r.status = kelo_testing::run_interactive(host, PLUG_IN_INFO.run_proc, "plug_in_Cellscape",
                                           drawable);
  r.after = host.pixels(drawable);
  // The journal tells whether the run itself stored something, so a cancelled run gives no value
  // even though a record was put in above.
  r.stored = host.journal().stored.empty() ? std::nullopt : host.stored(CELLSCAPE_DATA_KEY);
  r.journal = host.journal();
  return r;
}

// Initial value 8 takes its random numbers from the seed, so the same record gives the same
// picture and can be compared with the reference. The value channel gets a function and a cyclic
// range that differ from its defaults.
Cellscape_vals seeded() {
  Cellscape_vals v = cellscape_default_vals;
  v.initial_value = 8, v.seed = 99;
  v.val.function = 11, v.val.cyclic_range = 1;
  return v;
}

bool is_gray(const Pixels &p) { return p.type == KELO_GRAY_IMAGE || p.type == KELO_GRAYA_IMAGE; }

// Reads only the part the drawable covers, at most 64 by 220 pixels, as RGB triples row by row: a
// 70 by 40 drawable gives 64 * 40 * 3 = 7680 bytes. Without a preview the result is empty, so a
// comparison fails instead of crashing.
std::vector<uint8_t> preview_pixels() {
  std::vector<uint8_t> out;
  if (cml_preview == nullptr) return out;
  const int w = std::min(input_pixels.width, 64), h = std::min(input_pixels.height, 220);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      guchar rgb[3];
      kelo_preview_get_pixel(cml_preview, x, y, rgb);
      out.insert(out.end(), rgb, rgb + 3);
    }
  return out;
}

// What the preview must show for VALS: the colour rendering of the top
// left corner, whatever the drawable's type.
std::vector<uint8_t> expected_preview() {
  const int w = std::min(input_pixels.width, 64), h = std::min(input_pixels.height, 220);
  std::vector<uint8_t> src;
  for (int y = 0; y < h; y++) src.insert(src.end(), input_pixels.at(0, y), input_pixels.at(w, y));
  // The input keeps the drawable's bytes per pixel and grayness, while the output is fixed at 3
  // bytes and not gray.
  return ref::render(VALS, w, h, src, input_pixels.bpp, is_gray(input_pixels), 3, false);
}

// Unlike expected_preview this covers the whole drawable and renders in the drawable's own type,
// as the run must leave it after OK.
Pixels rendered(const Pixels &input, const Cellscape_vals &v) {
  Pixels p = input;
  p.data = ref::render(v, input.width, input.height, input.data, input.bpp, is_gray(input),
                       input.bpp, is_gray(input));
  return p;
}

GtkWidget *in_frame(GtkWidget *dialog, const char *frame) {
  GtkWidget *root = ui::find_frame(dialog, frame);
  EXPECT_NE(root, nullptr) << frame;
  return root;
}

// The control of type `type` labelled `label` below root.
GtkWidget *control(GtkWidget *root, const char *label, GType type) {
  GtkWidget *widget = root ? ui::find_labelled(root, label) : nullptr;
  EXPECT_TRUE(widget != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) << label;
  // A widget of the wrong type counts as missing, so callers can cast a non-null result without
  // checking its type again.
  return widget != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(widget, type) ? widget : nullptr;
}

// Setting the value emits the widget's signal, so the dialog's handler runs as for a user's input.
// A value already shown emits nothing, so a test must pick a different one to see an effect.
void set_spin(GtkWidget *root, const char *label, double value) {
  if (GtkWidget *spin = control(root, label, GTK_TYPE_SPIN_BUTTON))
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
}

double spin_value(GtkWidget *root, const char *label) {
  GtkWidget *spin = control(root, label, GTK_TYPE_SPIN_BUTTON);
  return spin ? gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin)) : -1;
}

void set_menu(GtkWidget *root, const char *label, int index) {
  if (GtkWidget *menu = control(root, label, GTK_TYPE_COMBO_BOX))
    gtk_combo_box_set_active(GTK_COMBO_BOX(menu), index);
}

// -2 marks a missing control, because -1 is GTK's answer for a menu with no item chosen and tests
// expect that value.
int menu_index(GtkWidget *root, const char *label) {
  GtkWidget *menu = control(root, label, GTK_TYPE_COMBO_BOX);
  return menu ? gtk_combo_box_get_active(GTK_COMBO_BOX(menu)) : -2;
}

TEST(CellscapeDialog, EveryControlWritesItsFieldAndRedraws) {
  // The steps build on each other: each is checked against a reference of all settings so far.
  // Each value differs from the one in seeded(), so a control without effect is caught. The
  // initial value goes last, which keeps mode 8, and with it the seed, in use while the other
  // controls are tried.
  struct Step {
    const char *frame, *label;
    enum { SPIN, MENU, CHECK } kind;
    double value;
    // A function rather than a number, so that the field is read after the control was set;
    // integer fields widen to double exactly.
    std::function<double()> field;
  } steps[] = {
      {"Hue Settings", "Function Type:", Step::MENU, 3, [] { return VALS.hue.function; }},
      {"Hue Settings", "Composition:", Step::MENU, 5, [] { return VALS.hue.composition; }},
      {"Hue Settings", "Misc Arrange:", Step::MENU, 9, [] { return VALS.hue.arrange; }},
      {"Hue Settings", "Use Cyclic Range", Step::CHECK, 0, [] { return VALS.hue.cyclic_range; }},
      {"Hue Settings", "Mod. Rate:", Step::SPIN, 0.35, [] { return VALS.hue.mod_rate; }},
      {"Hue Settings", "Env. Sensitivity:", Step::SPIN, 0.45, [] { return VALS.hue.env_sensitivity; }},
      {"Hue Settings", "Diffusion Dist.:", Step::SPIN, 7, [] { return VALS.hue.diffusion_dist; }},
      {"Hue Settings", "# of Subranges:", Step::SPIN, 3, [] { return VALS.hue.range_num; }},
      {"Hue Settings", "P(ower Factor):", Step::SPIN, 2.5, [] { return VALS.hue.power; }},
      {"Hue Settings", "Parameter k:", Step::SPIN, 0.9, [] { return VALS.hue.parameter_k; }},
      {"Hue Settings", "Range Low:", Step::SPIN, 0.2, [] { return VALS.hue.range_l; }},
      {"Hue Settings", "Range High:", Step::SPIN, 0.7, [] { return VALS.hue.range_h; }},
      {"Saturation Settings", "Function Type:", Step::MENU, 11, [] { return VALS.sat.function; }},
      {"Saturation Settings", "Use Cyclic Range", Step::CHECK, 1, [] { return VALS.sat.cyclic_range; }},
      {"Saturation Settings", "Range Low:", Step::SPIN, 0.4, [] { return VALS.sat.range_l; }},
      {"Value (Gray Image) Settings", "Function Type:", Step::MENU, 4, [] { return VALS.val.function; }},
      {"Value (Gray Image) Settings", "Parameter k:", Step::SPIN, 0.95, [] { return VALS.val.parameter_k; }},
      {"Hue", "Ch. Sensitivity:", Step::SPIN, 0.3, [] { return VALS.hue.ch_sensitivity; }},
      {"Saturation", "Mutation Rate:", Step::SPIN, 0.05, [] { return VALS.sat.mutation_rate; }},
      {"Value", "Mutation Dist.:", Step::SPIN, 0.6, [] { return VALS.val.mutation_dist; }},
      {"Value", "Ch. Sensitivity:", Step::SPIN, 0.25, [] { return VALS.val.ch_sensitivity; }},
      {"Channel Independed Parameters", "Zoom Scale:", Step::SPIN, 3, [] { return VALS.scale; }},
      {"Channel Independed Parameters", "Start Offset:", Step::SPIN, 17, [] { return VALS.start_offset; }},
      {"Seed of Random (only for \"From Seed\" Modes)", "Seed:", Step::SPIN, 123456, [] { return VALS.seed; }},
      {"Channel Independed Parameters", "Initial Value:", Step::MENU, 9, [] { return VALS.initial_value; }},
  };
  Cellscape_vals chosen{};
  // The drawable is wider than the preview but less high, so one run covers both a cropped and an
  // unfilled direction.
  const Result r = interactive(KELO_RGBA_IMAGE, 70, 40, seeded(), [&](GtkWidget *dialog) {
    ASSERT_NE(cml_preview, nullptr);
    EXPECT_EQ(kelo_preview_get_width(cml_preview), 64);
    EXPECT_EQ(kelo_preview_get_height(cml_preview), 220);
    EXPECT_EQ(preview_pixels(), expected_preview()) << "first rendering";
    for (const Step &s : steps) {
      // Labels repeat across channels, so each one is looked up inside its frame; "Hue" and "Hue
      // Settings" are two different frames.
      GtkWidget *root = in_frame(dialog, s.frame);
      if (s.kind == Step::SPIN) set_spin(root, s.label, s.value);
      if (s.kind == Step::MENU) set_menu(root, s.label, (int)s.value);
      if (s.kind == Step::CHECK) ui::set_active(ui::find_button(root, s.label), s.value != 0);
      EXPECT_DOUBLE_EQ(s.field(), s.value) << s.frame << " " << s.label;
      // For spin buttons and menus the test pumps no events between setting and reading, so the
      // redraw has to happen within the handler.
      EXPECT_EQ(preview_pixels(), expected_preview()) << s.frame << " " << s.label;
    }
    chosen = VALS;
    ui::click(ui::find_button(dialog, "OK"));
  });
  EXPECT_EQ(r.status, KELO_PDB_SUCCESS);
  ASSERT_TRUE(r.stored);
  ASSERT_EQ(r.stored->size(), sizeof chosen);
  EXPECT_EQ(std::memcmp(r.stored->data(), &chosen, sizeof chosen), 0);
  // The drawable has more cells than the preview, with the same seed.
  EXPECT_EQ(r.after.data, rendered(r.before, chosen).data);
}

// Which seed controls may be used: from-seed controls in modes 8 and 9,
// the others in 6 and 7, none below.
TEST(CellscapeDialog, SeedControlsFollowTheInitialValue) {
  const Result r = interactive(KELO_RGB_IMAGE, 20, 20, seeded(), [](GtkWidget *dialog) {
    GtkWidget *others = in_frame(dialog, "Other Parameter Settings");
    // The order counts: the loop below takes the first three as buttons for the random modes, and
    // the last one belongs to the from-seed modes.
    GtkWidget *buttons[4] = {ui::find_button(dialog, "New Seed"), ui::find_button(dialog, "Fix Seed"),
                             ui::find_button(dialog, "Switch to \"From Seed\" with the last Seed"),
                             ui::find_button(dialog, "Random Seed")};
    for (GtkWidget *b : buttons) ASSERT_NE(b, nullptr);
    GtkWidget *seed = ui::find_labelled(others, "Seed:");
    ASSERT_NE(seed, nullptr);
    EXPECT_NE(gtk_widget_get_tooltip_text(buttons[2]), nullptr);
    for (int mode = 0; mode < 10; mode++) {
      set_menu(others, "Initial Value:", mode);
      const bool random = mode == 6 || mode == 7, from_seed = mode == 8 || mode == 9;
      for (int k = 0; k < 3; k++)
        EXPECT_EQ(gtk_widget_get_sensitive(buttons[k]), random) << "mode " << mode << " button " << k;
      EXPECT_EQ(gtk_widget_get_sensitive(buttons[3]), from_seed) << "mode " << mode;
      EXPECT_EQ(gtk_widget_get_sensitive(seed), from_seed) << "mode " << mode;
    }
    ui::click(ui::find_button(dialog, "Cancel"));
  });
  // The mode was changed again and again before Cancel, yet neither the drawable nor the store may
  // show it.
  EXPECT_EQ(r.status, KELO_PDB_EXECUTION_ERROR);
  EXPECT_EQ(r.after.data, r.before.data);
  EXPECT_FALSE(r.stored);
}

// Values no menu or slider can show (from a parameter file): the menus
// show no item, and the record keeps every value through the dialog.
TEST(CellscapeDialog, ValuesOutsideTheControlsStayInTheRecord) {
  Cellscape_vals odd = seeded();
  odd.hue.function = 20, odd.sat.composition = -3, odd.val.arrange = 44, odd.initial_value = 12;
  odd.hue.power = 50, odd.sat.diffusion_dist = 0, odd.seed = -7;
  Cellscape_vals after{};
  const Result r = interactive(KELO_RGB_IMAGE, 16, 12, odd, [&](GtkWidget *dialog) {
    EXPECT_EQ(menu_index(in_frame(dialog, "Hue Settings"), "Function Type:"), -1);
    EXPECT_EQ(menu_index(in_frame(dialog, "Saturation Settings"), "Composition:"), -1);
    EXPECT_EQ(menu_index(in_frame(dialog, "Value (Gray Image) Settings"), "Misc Arrange:"), -1);
    EXPECT_EQ(menu_index(in_frame(dialog, "Channel Independed Parameters"), "Initial Value:"), -1);
    // A copy refreshes the destination's controls without writing them back.
    set_menu(in_frame(dialog, "Copy Settings"), "Destination Channel:", 1);
    // The source is still hue, so function 20 and power 50 move to saturation, and the refresh
    // must not turn 20 into an item the menu does have.
    ui::click(ui::find_button(dialog, "Copy Parameters"));
    EXPECT_EQ(menu_index(in_frame(dialog, "Saturation Settings"), "Function Type:"), -1);
    after = VALS;
    ui::click(ui::find_button(dialog, "OK"));
  });
  EXPECT_EQ(r.status, KELO_PDB_SUCCESS);
  EXPECT_EQ(after.hue.function, 20);
  EXPECT_EQ(after.sat.function, 20);
  EXPECT_EQ(after.sat.power, 50);
  EXPECT_EQ(after.val.arrange, 44);
  EXPECT_EQ(after.initial_value, 12);
  EXPECT_EQ(after.seed, -7);
  EXPECT_EQ(r.after.data, rendered(r.before, after).data);
}

// "Fix Seed" keeps the picture of the seed drawn last; "New Seed" draws
// and shows a new one. On a gray drawable the preview is in colour.
TEST(CellscapeDialog, FixSeedAndNewSeed) {
  Cellscape_vals start = seeded();
  // Mode 6 enables "Fix Seed"; the button moves to mode 8, its from-seed partner with independent
  // channels.
  start.initial_value = 6;
  const Result r = interactive(KELO_GRAY_IMAGE, 30, 25, start, [](GtkWidget *dialog) {
    GtkWidget *others = in_frame(dialog, "Other Parameter Settings");
    const std::vector<uint8_t> first = preview_pixels();
    EXPECT_EQ(first, expected_preview());
    // Taken after the first drawing rather than from start, so it is the seed the picture was
    // drawn with.
    const gint32 drawn_seed = VALS.seed;
    ui::click(ui::find_button(dialog, "Fix Seed"));
    EXPECT_EQ(VALS.initial_value, 8);
    EXPECT_EQ(menu_index(others, "Initial Value:"), 8);
    EXPECT_EQ(VALS.seed, drawn_seed);
    EXPECT_EQ(spin_value(others, "Seed:"), drawn_seed);
    EXPECT_EQ(preview_pixels(), first);
    EXPECT_TRUE(gtk_widget_get_sensitive(ui::find_button(dialog, "Random Seed")));

    ui::click(ui::find_button(dialog, "Random Seed"));
    EXPECT_EQ(VALS.initial_value, 6);
    EXPECT_EQ(preview_pixels(), first);

    VALS.seed = 40000;  // no clock seed: the next one must differ
    // The clock is read on both sides of the click, since a second may pass in between. When the
    // count reaches a multiple of 32768 the remainder falls from 32767 to 0, so a plain range
    // check would not do.
    const time_t before = std::time(nullptr);
    ui::click(ui::find_button(dialog, "New Seed"));
    const time_t after = std::time(nullptr);
    EXPECT_TRUE(VALS.seed == before % 32768 || VALS.seed == after % 32768) << VALS.seed;
    EXPECT_EQ(spin_value(others, "Seed:"), VALS.seed);
    EXPECT_EQ(preview_pixels(), expected_preview());
    ui::click(ui::find_button(dialog, "Cancel"));
  });
  EXPECT_EQ(r.status, KELO_PDB_EXECUTION_ERROR);
}

TEST(CellscapeDialog, CopyParametersBetweenChannels) {
  const Result r = interactive(KELO_RGB_IMAGE, 24, 20, seeded(), [](GtkWidget *dialog) {
    GtkWidget *misc = in_frame(dialog, "Copy Settings");
    const Cellscape_vals before = VALS;
    // Both menus start at Hue. The copy changes nothing and leaves the warning that is checked at
    // the end.
    ui::click(ui::find_button(misc, "Copy Parameters"));  // Hue onto Hue
    EXPECT_EQ(std::memcmp(&VALS, &before, sizeof VALS), 0);

    set_menu(misc, "Destination Channel:", 2);
    ui::click(ui::find_button(misc, "Copy Parameters"));
    EXPECT_EQ(std::memcmp(&VALS.val, &VALS.hue, sizeof VALS.hue), 0);
    EXPECT_EQ(std::memcmp(&VALS.sat, &before.sat, sizeof VALS.sat), 0);
    // The value channel's controls are spread over two frames, and the copy has to refresh both.
    GtkWidget *value_page = in_frame(dialog, "Value (Gray Image) Settings");
    EXPECT_DOUBLE_EQ(spin_value(value_page, "Mod. Rate:"), VALS.hue.mod_rate);
    EXPECT_EQ(menu_index(value_page, "Function Type:"), VALS.hue.function);
    EXPECT_DOUBLE_EQ(spin_value(in_frame(dialog, "Value"), "Ch. Sensitivity:"), VALS.hue.ch_sensitivity);
    EXPECT_EQ(preview_pixels(), expected_preview());
    ui::click(ui::find_button(dialog, "Cancel"));
  });
  EXPECT_EQ(r.journal.messages,
            std::vector<std::string>{"Warning: the source and the destination are the same channel."});
}

std::string slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Pumps until done () holds, for at most two seconds: file choosers load
// folders and check an accepted name in the background.
bool wait_for(const std::function<bool()> &done) {
  // 400 rounds of 5 ms make the two seconds. Each round pumps events, since sleeping alone would
  // leave the chooser's background work waiting; the check after the loop sees the effect of the
  // final pump.
  for (int i = 0; i < 400; i++) {
    if (done()) return true;
    ui::pump();
    g_usleep(5000);
  }
  return done();
}

bool chooser_has_file(GtkWidget *chooser) {
  return wait_for([chooser] {
    // The chooser returns a new string each time, so each round frees it. It is null while the
    // chooser has no file yet.
    gchar *name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    g_free(name);
    return name != nullptr;
  });
}

bool is_shown(const char *title) { return ui::toplevel_with_title(title) != nullptr; }

// OK in a chooser; the answer arrives once the chooser has checked the name.
void accept(GtkWidget *chooser, const std::function<bool()> &done) {
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_OK);
  EXPECT_TRUE(wait_for(done));
}

GtkWidget *open_chooser(GtkWidget *dialog, const char *button, const char *title) {
  ui::click(ui::find_button(dialog, button));
  ui::pump();
  GtkWidget *chooser = ui::toplevel_with_title(title);
  EXPECT_NE(chooser, nullptr) << title;
  return chooser;
}

// Answers the overwrite confirmation, which runs a loop of its own, with
// the button `answer` once it appears (the chooser asks for it after its own
// check of the name); sets *seen then.
void answer_overwrite(const char *answer, bool *seen, int tries = 400) {
  // Must be called before accept, because the confirmation's own loop holds the test until
  // something answers it. While the box is missing, the function queues itself again with one try
  // less; after the last try it gives up, *seen stays false and the wait in accept fails. seen has
  // to outlive the queued calls.
  ui::when_idle([answer, seen, tries] {
    GtkWidget *box = ui::toplevel_with_title("CML File Operation Warning");
    if (box == nullptr) {
      g_usleep(5000);
      if (tries > 0) answer_overwrite(answer, seen, tries - 1);
      return;
    }
    *seen = true;
    ui::click(ui::find_button(box, answer));
  });
}

TEST(CellscapeDialog, SaveAskBeforeOverwritingAndLoad) {
  kelo_testing::TempDir dir;
  const std::string path = dir.file("mine.cml");
  Cellscape_vals saved{};
  const Result r = interactive(KELO_RGB_IMAGE, 24, 20, seeded(), [&](GtkWidget *dialog) {
    // A new file.
    GtkWidget *chooser = open_chooser(dialog, "Save", "Save Parameters to");
    ASSERT_NE(chooser, nullptr);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir.path.c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "mine.cml");
    // The folder loads in the background, so the test waits until the chooser knows the full name
    // before it sends OK.
    ASSERT_TRUE(chooser_has_file(chooser));
    accept(chooser, [] { return !is_shown("Save Parameters to"); });
    EXPECT_STREQ(VALS.last_file_name, path.c_str());
    saved = VALS;
    const std::string first = slurp(path);
    EXPECT_EQ(first.rfind("; This is a parameter file for Cellscape\n", 0), 0u);

    // The same path again: refused, then accepted.
    VALS.seed = 5;
    chooser = open_chooser(dialog, "Save", "Save Parameters to");
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(chooser_has_file(chooser));  // preset to last_file_name
    bool seen = false;
    // Queued first; seen turns true when the box is found. Cancel must leave the file as it was
    // although VALS.seed is now 5.
    answer_overwrite("Cancel", &seen);
    accept(chooser, [&seen] { return seen; });
    EXPECT_EQ(slurp(path), first);
    // The very same chooser is still open and usable, so the next OK needs no new one.
    ASSERT_EQ(ui::toplevel_with_title("Save Parameters to"), chooser);
    EXPECT_TRUE(gtk_widget_get_sensitive(chooser));
    seen = false;
    answer_overwrite("OK", &seen);
    accept(chooser, [&seen] { return seen && !is_shown("Save Parameters to"); });
    EXPECT_NE(slurp(path).find("Random seed    : 5\n"), std::string::npos);
    EXPECT_EQ(ui::toplevel_with_title("Save Parameters to"), nullptr);

    // Selective load: the file's value block into hue, widgets refreshed.
    VALS.seed = 99;
    // Seed 99 and rate 0.05 stand against 5 and 0.5 in the file, so a load that touches more than
    // hue would show.
    VALS.val.mod_rate = 0.05;  // differs from the file
    GtkWidget *selective = in_frame(dialog, "Selective Load Settings");
    // In these menus item 0 means no selective load and channels count from 1: 3 is value, 1 is
    // hue.
    set_menu(selective, "Source Channel in File:", 3);
    set_menu(selective, "Destination Channel:", 1);
    chooser = open_chooser(dialog, "Load", "Selective Load from");
    ASSERT_NE(chooser, nullptr);
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), path.c_str());
    ASSERT_TRUE(chooser_has_file(chooser));
    accept(chooser, [] { return !is_shown("Selective Load from"); });
    // Bytes can be compared after the trip through text, because the values in this block have at
    // most one decimal and %f keeps six.
    EXPECT_EQ(std::memcmp(&VALS.hue, &saved.val, sizeof VALS.hue), 0);
    EXPECT_EQ(VALS.val.mod_rate, 0.05);
    EXPECT_EQ(VALS.seed, 99);
    EXPECT_DOUBLE_EQ(spin_value(in_frame(dialog, "Hue Settings"), "Mod. Rate:"), saved.val.mod_rate);
    EXPECT_EQ(preview_pixels(), expected_preview());

    // Without a selective load everything comes back, and a file that is
    // not a parameter file changes nothing.
    set_menu(selective, "Source Channel in File:", 0);
    const std::string junk = dir.file("junk.cml");
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded. Its single line has no ':' and no second line follows, so no version is found.
    std::ofstream(junk) << "no parameters here\n";
    chooser = open_chooser(dialog, "Load", "Load Parameters from");
    ASSERT_NE(chooser, nullptr);
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), junk.c_str());
    ASSERT_TRUE(chooser_has_file(chooser));
    // The whole record is compared, last_file_name included: a rejected file must not become the
    // preset name.
    const Cellscape_vals before_junk = VALS;
    accept(chooser, [] { return !is_shown("Load Parameters from"); });
    EXPECT_EQ(std::memcmp(&VALS, &before_junk, sizeof VALS), 0);
    ui::click(ui::find_button(dialog, "OK"));
  });
  EXPECT_EQ(r.status, KELO_PDB_SUCCESS);
  const std::vector<std::string> messages = {
      "Parameters were Saved to\n\"" + path + "\"", "Parameters were Saved to\n\"" + path + "\"",
      "Error: it's not CML parameter file."};
  EXPECT_EQ(r.journal.messages, messages);
}

// The graph: the channel's output range as background colours, the
// identity line in white and the curve in black.
TEST(CellscapeDialog, GraphWindow) {
  Cellscape_vals start = seeded();
  // Function 9 is the delta function; with k = 0.8 its peak is 2 * 0.8 * 0.5 = 0.8, below the
  // clamp at 1.
  start.sat.function = 9, start.sat.parameter_k = 0.8, start.sat.range_l = 0.2;
  const Result r = interactive(KELO_RGB_IMAGE, 20, 20, start, [](GtkWidget *dialog) {
    bool checked = false;
    // Queued before the click below, since the graph window runs its own loop and the click
    // returns only when it is closed.
    ui::when_idle([&checked] {
      GtkWidget *graph = ui::toplevel_with_title("Graph of the current settings");
      ASSERT_NE(graph, nullptr);
      GtkWidget *frame = ui::find_frame(graph, "The Graph");
      ASSERT_NE(frame, nullptr);
      std::vector<GtkWidget *> areas = ui::find_all(frame, GTK_TYPE_DRAWING_AREA);
      ASSERT_EQ(areas.size(), 1u);
      GtkWidget *preview = areas[0];
      ASSERT_EQ(kelo_preview_get_width(preview), 256);
      // Column 200: background saturation (0.2 + 0.7 * 200/255) * 255.
      int hsv[3] = {127, (int)((0.2 + (0.9 - 0.2) * 200 / 255) * 255), 127};
      kelo_hsv_to_rgb(&hsv[0], &hsv[1], &hsv[2]);
      const cml_param &p = VALS.sat;
      // A tent rising to x = 0.5 and falling after it. Column 64 gives 1.6 * 64 / 255 = 0.4016,
      // scaled and cut to 102, so the curve is in row 255 - 102 = 153.
      auto curve = [&p](int x) {
        const double b = x / 255.0;
        double f = b < 0.5 ? 2 * p.parameter_k * b : 2 * p.parameter_k * (1 - b);
        return (int)(std::min(1.0, std::max(0.0, f)) * 255);
      };
      guchar rgb[3];
      // Row 0 at column 200 is clear of both lines: the identity line is at row 55 there and the
      // curve lower still.
      kelo_preview_get_pixel(preview, 200, 0, rgb);
      EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2]}), (std::vector<int>{hsv[0], hsv[1], hsv[2]}));
      // At column 10 the curve is at height 16, so it does not cover the identity line at height
      // 10.
      kelo_preview_get_pixel(preview, 10, 255 - 10, rgb);
      EXPECT_EQ(rgb[0], 255) << "identity line";
      // Columns on the rising side, the falling side and both edges. At column 0 the curve and the
      // identity line share a pixel, so the curve must be drawn last.
      for (int x : {0, 64, 128, 200, 255}) {
        kelo_preview_get_pixel(preview, x, 255 - curve(x), rgb);
        EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0) << "curve at column " << x;
      }
      checked = true;
      ui::click(ui::find_button(graph, "OK"));
    });
    ui::click(ui::find_button(in_frame(dialog, "Saturation Settings"), "Plot the Graph of the Settings"));
    EXPECT_TRUE(checked);
    EXPECT_EQ(ui::toplevel_with_title("Graph of the current settings"), nullptr);
    ui::click(ui::find_button(dialog, "OK"));
  });
  EXPECT_EQ(r.status, KELO_PDB_SUCCESS);
}

// The main dialog going away while the graph window's loop turns ends the
// run instead of leaving it waiting.
TEST(CellscapeDialog, ClosingTheDialogUnderTheGraphWindowEndsTheRun) {
  const Result r = interactive(KELO_RGB_IMAGE, 20, 20, seeded(), [](GtkWidget *dialog) {
    // Runs inside the graph window's loop, as the click below starts that loop.
    ui::when_idle([dialog] { gtk_widget_destroy(dialog); });
    ui::click(ui::find_button(in_frame(dialog, "Hue Settings"), "Plot the Graph of the Settings"));
  });
  // Reaching this line shows that both loops ended. The status is the same as for Cancel, since no
  // OK was given.
  EXPECT_EQ(r.status, KELO_PDB_EXECUTION_ERROR);
  EXPECT_EQ(ui::toplevel_with_title("Graph of the current settings"), nullptr);
}

}  // namespace

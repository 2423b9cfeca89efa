// The mutation browser and the flame files under Xvfb.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "dialog_support.h"

namespace {

using namespace flame_dialog_testing;
namespace ui = keloui_testing;

// Looked up by title on every call, so the result also tells whether the window still exists: it
// is null once the main OK has destroyed the browser.
GtkWidget *browser() { return ui::toplevel_with_title("Edit Flame"); }

// The preview buttons of the browser, by preview number.
std::vector<GtkWidget *> preview_buttons(GtkWidget *window) {
  std::vector<GtkWidget *> buttons(NMUTANTS, nullptr);
  GtkWidget *grid = ui::find_all(ui::find_frame(window, "Directions"), GTK_TYPE_GRID)[0];
  // gtk_grid_get_child_at takes the column first and the row second, so the numbers run down the
  // columns: preview 5 sits in column 1, row 2, and preview 4 is the centre.
  for (int k = 0; k < NMUTANTS; k++) buttons[k] = gtk_grid_get_child_at(GTK_GRID(grid), k / 3, k % 3);
  return buttons;
}

std::vector<uint8_t> preview_of_button(GtkWidget *button) {
  return shown(gtk_bin_get_child(GTK_BIN(button)));
}

// The 85 x 85 preview of cp as the browser draws it, after seeding.
std::vector<uint8_t> expected_small(control_point cp) {
  // The scale has to be converted while cp.width still holds the full size; after the next line
  // the factor would be 85 / 85. A flame 255 wide at 90 pixels per unit becomes 30 here, so the
  // preview covers the same width of the plane.
  cp.pixels_per_unit = cp.pixels_per_unit * 85 / cp.width;
  cp.width = cp.height = 85;
  // The tests compare bytes, so these quality settings must equal those the browser uses for its
  // previews.
  cp.spatial_oversample = 1, cp.sample_density = 1.0, cp.spatial_filter_radius = 0.5;
  drawable_to_cmap(&cp);
  std::vector<uint8_t> out(85 * 85 * 3);
  frame_spec spec = {0.0, &cp, 1, 0.0};
  // The rows are 85 pixels of 3 bytes, without fields or a progress callback. The render draws
  // from the generator's current state and leaves it advanced, so the order of calls to this
  // helper matters.
  render_rectangle(&spec, out.data(), 85, 0, 3, nullptr);
  return out;
}

control_point blend(const control_point &a, const control_point &b, double t) {
  control_point pair[2] = {a, b};
  // With the two ends at times 0 and 1, the time t passed to interpolate is also the fraction of
  // the way from a to b. The times are set on copies, so the caller's flames keep theirs.
  pair[0].time = 0, pair[1].time = 1;
  control_point out = pair[0];
  interpolate(pair, 2, t, &out);
  return out;
}

// The mutants of e for a variation choice, from the generator's state.
std::vector<control_point> expected_mutants(const control_point &e, int variation) {
  // Each mutant starts as a copy of e, because the tests compare whole structs with memcmp and so
  // also see whatever the randomizing leaves alone.
  std::vector<control_point> m(NMUTANTS, e);
  for (control_point &cp : m) {
    // The mutants use one random stream in order 0 to 8, the centre's unused number 4 included.
    // The caller must seed just before, as it did before the browser dealt its own.
    random_control_point(&cp, variation);
    // -2 is the menu's "Same": the weights of e replace the random ones, and this has to come
    // after random_control_point.
    if (variation == -2) copy_variation(&cp, &e);
  }
  return m;
}

// All nine previews for edit flame e and mutants m, drawn after seeding.
std::vector<std::vector<uint8_t>> expected_nine(control_point e, const std::vector<control_point> &m,
                                                guint32 seed) {
  drawable_to_cmap(&e);
  // Seeded once for all nine: each preview continues the stream where the one before it stopped,
  // so a different drawing order would change the pictures.
  flame_random_set_seed(seed);
  std::vector<std::vector<uint8_t>> out;
  // The centre shows the edited flame itself and the others lie a fifth of the way to their
  // mutant. The 0.2 is written out, so this holds only while pick_speed is 0.2.
  for (int k = 0; k < NMUTANTS; k++) out.push_back(expected_small(k == 4 ? e : blend(e, m[k], 0.2)));
  return out;
}

// Works by replay: a seed is set, the browser acts, the same seed is set again and the helpers
// above compute what it must have produced. An extra random draw on either side makes the
// comparisons fail.
TEST(FlameBrowser, NinePreviewsAClickAndOk) {
  const Result r = interactive(60, 40, [](GtkWidget *dialog, gint32) {
    const control_point start = config.cp;
    // Seeded before the click because opening the browser already deals the mutants; the second
    // seeding with 77 below repeats that deal.
    flame_random_set_seed(77);
    ui::click(ui::find_button(dialog, "Edit Flame"));
    ui::pump();
    GtkWidget *window = browser();
    ASSERT_NE(window, nullptr);
    flame_random_set_seed(77);
    const std::vector<control_point> m = expected_mutants(start, -2);
    const std::vector<GtkWidget *> buttons = preview_buttons(window);
    // The mutants as the browser made them on opening.
    for (int k = 0; k < NMUTANTS; k++)
      EXPECT_EQ(std::memcmp(&mutants[k], &m[k], sizeof m[k]), 0) << "mutant " << k;
    EXPECT_EQ(std::memcmp(edit_cp.xform, start.xform, sizeof start.xform), 0);

    // Redraw from a known seed and compare every preview.
    flame_random_set_seed(300);
    // Redraws all nine from seed 300; expected_nine sets the same seed again for its own renders.
    set_edit_preview();
    const auto want = expected_nine(edit_cp, m, 300);
    for (int k = 0; k < NMUTANTS; k++) EXPECT_EQ(preview_of_button(buttons[k]), want[k]) << k;

    // A click on preview 0 moves the edited flame a fifth of the way.
    const control_point before = edit_cp;
    ui::click(buttons[0]);
    for (int j = 0; j < NXFORMS; j++) {
      // The colour blends linearly: 0.5 moving towards 1.0 gives 0.8 * 0.5 + 0.2 * 1.0 = 0.6.
      EXPECT_DOUBLE_EQ(edit_cp.xform[j].color, 0.8 * before.xform[j].color + 0.2 * m[0].xform[j].color);
      // Densities do not stay blended: 1 and 0 would mix to 0.8, but a transform present in either
      // flame ends at exactly 1, and one absent from both stays at 0.
      const bool active = before.xform[j].density > 0 || m[0].xform[j].density > 0;
      EXPECT_EQ(edit_cp.xform[j].density, active ? 1.0 : 0.0) << j;
    }
    // An outer preview changes only the flame, so m still describes the mutants.
    for (int k = 0; k < NMUTANTS; k++) EXPECT_EQ(std::memcmp(&mutants[k], &m[k], sizeof m[k]), 0);

    // The centre deals new mutants and leaves the flame.
    const control_point moved = edit_cp;
    flame_random_set_seed(400);
    ui::click(buttons[4]);
    EXPECT_EQ(std::memcmp(edit_cp.xform, moved.xform, sizeof moved.xform), 0);
    flame_random_set_seed(400);
    const std::vector<control_point> fresh = expected_mutants(moved, -2);
    for (int k = 0; k < NMUTANTS; k++) EXPECT_EQ(std::memcmp(&mutants[k], &fresh[k], sizeof fresh[k]), 0);

    // OK hands the flame to the main dialog, which redraws its preview.
    GtkWidget *preview = area_in(dialog, "Preview");
    // The seed must be set before the click, since OK itself redraws the main preview. The 60 x 40
    // drawable scaled by 2.5 gives the 150 x 100 expected below.
    flame_random_set_seed(500);
    ui::click(ui::find_button(window, "OK"));
    // OK hides the window and does not destroy it; that happens when the main dialog ends.
    EXPECT_FALSE(gtk_widget_get_visible(window));
    EXPECT_EQ(std::memcmp(config.cp.xform, moved.xform, sizeof moved.xform), 0);
    EXPECT_EQ(shown(preview), expected_preview(150, 100, 500));
    ui::click(ui::find_button(dialog, "OK"));
    EXPECT_EQ(browser(), nullptr) << "the main OK destroys the browser";
  });
  ASSERT_EQ(r.status, KELO_PDB_SUCCESS);
  const config_t stored = flame_testing::stored_config(*r.stored);
  EXPECT_DOUBLE_EQ(stored.cp.xform[0].density, config.cp.xform[0].density);
}

TEST(FlameBrowser, VariationMenuCancelAndReopening) {
  interactive(50, 50, [](GtkWidget *dialog, gint32) {
    const control_point start = config.cp;
    ui::click(ui::find_button(dialog, "Edit Flame"));
    ui::pump();
    GtkWidget *window = browser();
    ASSERT_NE(window, nullptr);
    GtkWidget *menu = ui::find_all(window, GTK_TYPE_COMBO_BOX)[0];
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(menu)), 0) << "Same";

    // "Linear" replaces the flame by a random linear one, mutants too.
    gtk_combo_box_set_active(GTK_COMBO_BOX(menu), 2);
    // The menu index is not the variation: entry 2 stands for variation 0, and entry 0 for -2.
    EXPECT_EQ(config.variation, 0);
    // Samples the flame and the first and last mutant. Only transforms with positive density are
    // checked, each needing weight 1 on variation 0 and 0 on the rest.
    for (const control_point *cp : {&edit_cp, &mutants[0], &mutants[8]})
      for (const xform &x : cp->xform)
        for (int v = 0; x.density > 0 && v < NVARS; v++) EXPECT_EQ(x.var[v], v == 0 ? 1.0 : 0.0);

    // "Same" keeps the flame and gives the mutants its weights.
    const control_point linear = edit_cp;
    gtk_combo_box_set_active(GTK_COMBO_BOX(menu), 0);
    EXPECT_EQ(config.variation, -2);
    // The whole struct is compared, so choosing "Same" may not alter even a field the picture does
    // not show.
    EXPECT_EQ(std::memcmp(&edit_cp, &linear, sizeof linear), 0);
    for (const control_point &m : mutants)
      for (int j = 0; j < NXFORMS; j++)
        EXPECT_EQ(std::memcmp(m.xform[j].var, linear.xform[j].var, sizeof m.xform[j].var), 0);

    // "Randomize" with "Same" draws the variation from the tables.
    ui::click(ui::find_button(window, "Randomize"));
    EXPECT_NE(std::memcmp(edit_cp.xform, linear.xform, sizeof linear.xform), 0);

    // Cancel leaves the main flame; reopening starts from it and keeps the
    // mutants.
    std::vector<control_point> kept(mutants, mutants + NMUTANTS);
    ui::click(ui::find_button(window, "Cancel"));
    EXPECT_EQ(std::memcmp(config.cp.xform, start.xform, sizeof start.xform), 0);
    ui::click(ui::find_button(dialog, "Edit Flame"));
    ui::pump();
    // The same pointer comes back, as Cancel only hid the window.
    EXPECT_EQ(browser(), window);
    EXPECT_EQ(std::memcmp(edit_cp.xform, start.xform, sizeof start.xform), 0);
    for (int k = 0; k < NMUTANTS; k++) EXPECT_EQ(std::memcmp(&mutants[k], &kept[k], sizeof kept[k]), 0);
    // Speed: the previews lie further out.
    set_spin(window, "Speed:", 0.5);
    EXPECT_EQ(pick_speed, 0.5);
    // pick_speed is a global that outlives the window, and expected_nine counts on 0.2, so the
    // value is put back.
    pick_speed = 0.2;
    ui::close_window(window);
    EXPECT_FALSE(gtk_widget_get_visible(window));
    ui::click(ui::find_button(dialog, "Cancel"));
  });
}

// Gives an empty string when the file cannot be opened, which then fails the comparison with
// printed text.
std::string file_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is destroyed at the end of the statement, so the file is flushed and closed
// before the caller goes on.
void write_file(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

std::string printed(const control_point &cp) {
  char *text = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&text, &size);
  print_control_point(f, &cp, FALSE);
  // The buffer and its size are only settled once the stream is closed, so fclose comes before the
  // string is built. The buffer then belongs to the caller, hence the free.
  fclose(f);
  std::string s(text, size);
  free(text);
  return s;
}

GtkFileChooser *file_chooser_in(GtkWidget *window) {
  return GTK_FILE_CHOOSER(ui::find_all(window, GTK_TYPE_FILE_CHOOSER_WIDGET)[0]);
}

// Waits until the chooser's file is path (it reads folders in the
// background); FALSE when it never gets there.
bool wait_for_file(GtkFileChooser *fc, const std::string &path) {
  // Up to 1000 rounds of 10 ms, about ten seconds. Pumping the main loop each round lets the
  // chooser finish its background work.
  for (int i = 0; i < 1000; i++) {
    ui::pump();
    // The name is newly allocated, or null while nothing is selected, so it is compared before it
    // is freed.
    gchar *now = gtk_file_chooser_get_filename(fc);
    const bool there = now != nullptr && path == now;
    g_free(now);
    if (there) return true;
    g_usleep(10000);
  }
  return false;
}

// Selects an existing file; asked again while the chooser is still busy
// with its folder.
bool choose_file(GtkWidget *window, const std::string &path) {
  // Each request gets 50 polls of 10 ms, half a second, before it is repeated; 20 attempts make
  // about ten seconds in all.
  for (int attempt = 0; attempt < 20; attempt++) {
    gtk_file_chooser_set_filename(file_chooser_in(window), path.c_str());
    for (int i = 0; i < 50; i++) {
      ui::pump();
      gchar *now = gtk_file_chooser_get_filename(file_chooser_in(window));
      const bool there = now != nullptr && path == now;
      g_free(now);
      if (there) return true;
      g_usleep(10000);
    }
  }
  return false;
}

TEST(FlameFiles, SaveAndLoadThroughTheChooser) {
  kelo_testing::TempDir dir;
  const std::string saved = dir.file("saved.flame"), two = dir.file("two.flame");
  // The values below 1 test the repairs made on loading, and the second control point after the
  // semicolon shows whether reading stops at the first: brightness must become 3, not 4.
  write_file(two,
             "image_size 0 0 brightness 3 xform 0 density 1 coefs 0.5 0 0 0.5 0 0 nbatches 0 "
             "spatial_oversample -2;\n brightness 4 ;");
  const Result r = interactive(40, 30, [&](GtkWidget *dialog, gint32) {
    GtkWidget *load = ui::find_button(dialog, "Load Flame");
    GtkWidget *save = ui::find_button(dialog, "Save Flame");
    ui::click(save);
    ui::pump();
    GtkWidget *chooser = ui::toplevel_with_title("Save Flame");
    ASSERT_NE(chooser, nullptr);
    // Load and save share one chooser window, so the other button is disabled while it is open.
    EXPECT_FALSE(gtk_widget_get_sensitive(load));
    gtk_file_chooser_set_current_folder(file_chooser_in(chooser), dir.path.c_str());
    // The folder changes in the background. The name is set only after the folder has arrived, as
    // the full path waited for below is made of both.
    for (int i = 0; i < 1000; i++) {
      gchar *folder = gtk_file_chooser_get_current_folder(file_chooser_in(chooser));
      const bool there = folder != nullptr && dir.path == folder;
      g_free(folder);
      if (there) break;
      ui::pump();
      g_usleep(10000);
    }
    gtk_file_chooser_set_current_name(file_chooser_in(chooser), "saved.flame");
    ASSERT_TRUE(wait_for_file(file_chooser_in(chooser), saved)) << "save name";
    ui::click(ui::find_button(chooser, "OK"));
    EXPECT_EQ(file_text(saved), printed(config.cp));
    EXPECT_FALSE(gtk_widget_get_visible(chooser));
    EXPECT_TRUE(gtk_widget_get_sensitive(load));

    // Loading reads the first control point only, keeps the size for an
    // image_size below 1, makes the counts renderable, and stores at once.
    ui::click(load);
    ui::pump();
    // The same window returns under a new title.
    ASSERT_EQ(ui::toplevel_with_title("Load Flame"), chooser);
    EXPECT_TRUE(gtk_widget_is_sensitive(ui::find_button(chooser, "OK")));
    EXPECT_FALSE(gtk_widget_get_sensitive(save));
    ASSERT_TRUE(choose_file(chooser, two)) << "load name";
    ui::click(ui::find_button(chooser, "OK"));
    EXPECT_EQ(config.cp.brightness, 3.0);
    EXPECT_EQ(config.cp.width, 40);
    EXPECT_EQ(config.cp.height, 30);
    // The file says nbatches 0 and spatial_oversample -2; both are raised to 1.
    EXPECT_EQ(config.cp.nbatches, 1);
    EXPECT_EQ(config.cp.spatial_oversample, 1);
    EXPECT_EQ(config.cp.xform[0].coefs[0][0], 0.5);
    EXPECT_FALSE(gtk_widget_get_visible(chooser));
    ui::click(ui::find_button(dialog, "Cancel"));
  });
  // Stored at load time, though the dialog was cancelled.
  ASSERT_TRUE(r.stored.has_value());
  EXPECT_EQ(flame_testing::stored_config(*r.stored).cp.brightness, 3.0);
}

TEST(FlameFiles, ErrorsKeepTheChooserOpenAndChangeNothing) {
  kelo_testing::TempDir dir;
  // 7 characters and 10000 blanks put "brightness" at offset 10007, past the limit, while "gamma
  // 3" lies within it.
  std::string big = "gamma 3";
  big.append(10000, ' ');
  big += "brightness 4";  // beyond the 10000 characters read
  write_file(dir.file("big.flame"), big);
  const Result r = interactive(40, 30, [&](GtkWidget *dialog, gint32) {
    const control_point start = config.cp;
    ui::click(ui::find_button(dialog, "Load Flame"));
    ui::pump();
    GtkWidget *chooser = ui::toplevel_with_title("Load Flame");
    ASSERT_NE(chooser, nullptr);
    // Called directly, with no file chosen in the window, so that each failing path can be given
    // exactly.
    EXPECT_FALSE(load_flame(dir.path.c_str()));
    EXPECT_FALSE(load_flame(dir.file("missing.flame").c_str()));
    EXPECT_EQ(std::memcmp(&config.cp, &start, sizeof start), 0);
    EXPECT_TRUE(gtk_widget_get_visible(chooser));
    // /dev/full opens normally and fails only when data reaches it, so save_flame must notice
    // errors at write or close, not just at open.
    EXPECT_FALSE(save_flame("/dev/full"));
    EXPECT_FALSE(save_flame(dir.file("no/such/dir.flame").c_str()));
    EXPECT_TRUE(load_flame(dir.file("big.flame").c_str()));
    EXPECT_EQ(config.cp.gamma, 3.0);
    // The cut-off setting leaves the old brightness in place, and the load still counts as a
    // success.
    EXPECT_EQ(config.cp.brightness, start.brightness);
    ui::close_window(chooser);
    ui::pump();
    EXPECT_FALSE(gtk_widget_get_visible(chooser));
    EXPECT_TRUE(gtk_widget_get_sensitive(ui::find_button(dialog, "Save Flame")));
    ui::click(ui::find_button(dialog, "Cancel"));
  });
  // One message per failed call, in call order; the successful load adds none.
  const std::vector<std::string> want = {
      dir.path + ": Is not a regular file", dir.file("missing.flame") + ": No such file or directory",
      "/dev/full: No space left on device", dir.file("no/such/dir.flame") + ": No such file or directory"};
  EXPECT_EQ(r.journal.messages, want);
}

}  // namespace

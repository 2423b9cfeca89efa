// The main dialog under Xvfb: the controls write config.cp and redraw the
// preview where they should, the colormap menu and swatch, OK and Cancel.
#include "dialog_support.h"

namespace {

using namespace flame_dialog_testing;
namespace ui = keloui_testing;

TEST(FlameDialog, ControlsWriteTheFlameAndRedrawWhereTheyShould) {
  // The steps run in order on one dialog, so each redraw shows the values set before it as well.
  // The predicate is called after the change and reads the live config. An oversample of 0 is
  // expected to end as 1.
  struct Step {
    const char *label;
    double value;
    std::function<bool()> written;
    bool redraws;
  } steps[] = {
      {"Brightness:", 2.5, [] { return config.cp.brightness == 2.5; }, true},
      {"Contrast:", 0.0, [] { return config.cp.contrast == 0.0; }, true},  // black, no NaN
      {"Contrast:", 1.5, [] { return config.cp.contrast == 1.5; }, true},
      {"Gamma:", 3.0, [] { return config.cp.gamma == 3.0; }, true},
      {"Zoom:", 0.5, [] { return config.cp.zoom == 0.5; }, true},
      {"X:", -0.5, [] { return config.cp.center[0] == -0.5; }, true},
      {"Y:", 0.5, [] { return config.cp.center[1] == 0.5; }, true},
      {"Sample Density:", 12.0, [] { return config.cp.sample_density == 12.0; }, false},
      {"Spatial Oversample:", 3.0, [] { return config.cp.spatial_oversample == 3; }, false},
      {"Spatial Oversample:", 0.0, [] { return config.cp.spatial_oversample == 1; }, false},
      {"Spatial Filter Radius:", 1.4, [] { return config.cp.spatial_filter_radius == 1.4; }, false},
  };
  // Filled just before OK, to compare the stored flame with what the dialog held at that moment.
  config_t final_config{};
  const Result r = interactive(90, 60, [&](GtkWidget *dialog, gint32) {
    GtkWidget *preview = area_in(dialog, "Preview");
    // An ASSERT that fails in here returns from the lambda alone; interactive then cancels the
    // dialog.
    ASSERT_NE(preview, nullptr);
    // The longer side becomes 150 and the other follows the aspect: 60 * 150 / 90 = 100.
    ASSERT_EQ(kelo_preview_get_width(preview), 150);
    ASSERT_EQ(kelo_preview_get_height(preview), 100);
    EXPECT_EQ(config.cp.width, 90);
    // The plug-in draws its flame from the clock; at the zoom and centre
    // below some of those flames put no point in the image, so OK would leave
    // it as it was. A flame of a fixed seed makes the run the same each time.
    flame_random_set_seed(3);
    // This changes config.cp behind the dialog's back, so the new flame first shows when the
    // Brightness step redraws.
    random_control_point(&config.cp, -1);
    guint32 seed = 500;
    for (const Step &s : steps) {
      const std::vector<uint8_t> before = shown(preview);
      // The redraw happens while the spin button is being set, so it starts from this seed, the
      // same one expected_preview uses. Seeding later would make the two differ.
      flame_random_set_seed(++seed);
      set_spin(dialog, s.label, s.value);
      EXPECT_TRUE(s.written()) << s.label << " " << s.value;
      if (s.redraws) {
        EXPECT_EQ(shown(preview), expected_preview(150, 100, seed)) << s.label;
      } else {
        EXPECT_EQ(shown(preview), before) << s.label << " must not redraw";
      }
    }
    final_config = config;
    ui::click(ui::find_button(dialog, "OK"));
  });
  EXPECT_EQ(r.status, KELO_PDB_SUCCESS);
  ASSERT_TRUE(r.stored.has_value());
  // The size has to match before the bytes are read as a config_t.
  ASSERT_EQ(r.stored->size(), sizeof(config_t));
  const config_t stored = flame_testing::stored_config(*r.stored);
  EXPECT_EQ(stored.cp.brightness, 2.5);
  EXPECT_EQ(stored.cp.spatial_filter_radius, 1.4);
  // Compared byte by byte: storing must not round or reorder the xforms.
  EXPECT_EQ(std::memcmp(stored.cp.xform, final_config.cp.xform, sizeof stored.cp.xform), 0);
  // OK rendered onto the drawable, and the flame of the fixed seed shows.
  EXPECT_EQ(r.journal.undo_steps, 1);
  EXPECT_EQ(r.journal.progress_texts, std::vector<std::string>{"Drawing Flame..."});
  EXPECT_NE(r.after.data, r.before.data);
}

TEST(FlameDialog, ColormapMenuAndSwatch) {
  interactive(40, 80, [](GtkWidget *dialog, gint32 id) {
    GtkWidget *preview = area_in(dialog, "Preview");
    GtkWidget *swatch = area_in(dialog, "Rendering");
    GtkWidget *menu = colormap_menu(dialog);
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(swatch, nullptr);
    ASSERT_NE(menu, nullptr);
    // Here the height is the longer side: 40 * 150 / 80 = 75.
    EXPECT_EQ(kelo_preview_get_width(preview), 75);
    const char *top[] = {"Custom Gradient", "pelbo quarnie", "draminth anti-pope",
                         "voskel insula-dulcamara", "calcoast09", "rose", "sunny harvest"};
    // The gradient and six built-in maps fill entries 0 to 6, so the first drawable stands at 7.
    for (int i = 0; i < 7; i++) EXPECT_EQ(menu_label(menu, i), top[i]);
    EXPECT_EQ(menu_label(menu, 7), "photo.png-1/Background-" + std::to_string(id));
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(menu)), 0) << "the gradient is chosen";

    // Pairs a menu entry with the value it must put into config.cmap_drawable. A drawable is
    // stored as its plain id, and the last choice returns to the gradient.
    struct Choice {
      int index;
      gint32 source;
    } choices[] = {{5, CMAP_BUILTIN(20)}, {1, CMAP_BUILTIN(75)}, {7, id}, {0, CMAP_GRADIENT}};
    guint32 seed = 40;
    for (const Choice &c : choices) {
      flame_random_set_seed(++seed);
      gtk_combo_box_set_active(GTK_COMBO_BOX(menu), c.index);
      EXPECT_EQ(config.cmap_drawable, c.source) << c.index;
      // Both the swatch and the preview are compared with config.cp, so choosing an entry has to
      // load its colours there before drawing.
      EXPECT_EQ(shown(swatch), expected_swatch(config.cp.cmap)) << c.index;
      EXPECT_EQ(shown(preview), expected_preview(75, 150, seed)) << c.index;
    }
    // The loop above checks the swatch against config.cp.cmap, which would agree even if the wrong
    // map had been loaded. Fetching map 20 separately ties entry 5 to its real colours.
    double rose[256][3];
    get_cmap(20, rose, 256);
    gtk_combo_box_set_active(GTK_COMBO_BOX(menu), 5);
    EXPECT_EQ(shown(swatch), expected_swatch(rose));
    ui::click(ui::find_button(dialog, "Cancel"));
  });
}

TEST(FlameDialog, TheStoredSourceIsShown) {
  flame_testing::reset_config();
  maybe_init_cp();
  // Taken after maybe_init_cp has filled config, and kept apart because interactive resets config
  // again before it hands these values to the host.
  config_t last = config;
  last.cmap_drawable = CMAP_BUILTIN(79);
  interactive(30, 30, [](GtkWidget *dialog, gint32) {
    GtkWidget *menu = colormap_menu(dialog);
    ASSERT_NE(menu, nullptr);
    // Entry 3 is the one for built-in map 79, so the menu follows the stored source instead of
    // starting at the gradient.
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(menu)), 3);
    EXPECT_EQ(config.cmap_drawable, CMAP_BUILTIN(79));
    ui::click(ui::find_button(dialog, "Cancel"));
  }, &last);
}

// Leaving by the button and by the window must have the same outcome: an error status, nothing
// stored and the pixels as they were.
TEST(FlameDialog, CancelAndClosingStoreNothing) {
  for (bool close : {false, true}) {
    const Result r = interactive(20, 20, [close](GtkWidget *dialog, gint32) {
      // A change is made first, so that there is something that could wrongly be kept.
      set_spin(dialog, "Brightness:", 4.0);
      if (close)
        ui::close_window(dialog);
      else
        ui::click(ui::find_button(dialog, "Cancel"));
    });
    EXPECT_EQ(r.status, KELO_PDB_EXECUTION_ERROR);
    EXPECT_FALSE(r.stored.has_value());
    EXPECT_EQ(r.after.data, r.before.data);
  }
}

}  // namespace

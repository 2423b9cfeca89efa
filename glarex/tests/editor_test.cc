// The flare editor, opened with "Edit" from the main dialog: its controls
// write the working copy, OK copies it back and the definition is saved,
// Cancel changes nothing, and its preview shows the page's component.
#include "editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "dialog_support.h"
#include "gtkmultioptionmenu.h"
#include "ui_support.h"

namespace {

namespace ui = keloui_testing;
using namespace glarex_ui_test;
using kelo_testing::TempDir;

// Returns the raw bytes so that two states of a file can be compared exactly; a file that cannot
// be opened gives an empty string.
std::string file_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Returns null, with a failure recorded, if no editor appeared, so callers assert on the result
// before using it. The main dialog must be disabled for as long as the editor is open.
GtkWidget *open_editor(GtkWidget *dialog) {
  ui::click(ui::find_button(dialog, "Edit"));
  ui::pump();
  GtkWidget *editor = ui::toplevel_with_title("Glarex Editor");
  EXPECT_NE(editor, nullptr);
  if (editor != nullptr) {
    EXPECT_FALSE(gtk_widget_get_sensitive(dialog));
  }
  return editor;
}

// Searches for the label inside one frame only, so it needs to be unique there and not in the
// whole editor.
void set_spin_in(GtkWidget *editor, const char *frame, const char *label, double value) {
  GtkWidget *f = ui::find_frame(editor, frame);
  ASSERT_NE(f, nullptr) << frame;
  set_spin(f, label, value);
}

// Pages count from 0. The pump lets the switch take effect before the caller looks at the page or
// its preview.
void show_page(GtkWidget *editor, int page) {
  std::vector<GtkWidget *> books = ui::find_all(editor, GTK_TYPE_NOTEBOOK);
  ASSERT_FALSE(books.empty());
  gtk_notebook_set_current_page(GTK_NOTEBOOK(books[0]), page);
  ui::pump();
}

// What the editor's preview must show for its page and working copy.
std::vector<uint8_t> expected_editor_preview(int page) {
  // Indexed by page: the first shows all three components together, the others one each.
  const int types[] = {CALC_GLOW | CALC_RAYS | CALC_SFLARE, CALC_GLOW, CALC_RAYS, CALC_SFLARE};
  // The editor's preview has a placement of its own, centre 128, 128 and radius 128 without
  // rotation, and takes just the vector from the main dialog. This sets up the same global calc
  // that the passes use, so callers finish a running pass first.
  calc_setup(ed->glarex, types[page], 128, 128, 128, 0, 0, pvals.vangle, pvals.vlength);
  const guchar black[4] = {0, 0, 0, 255};
  std::vector<uint8_t> out;
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) {
      guchar p[4];
      // The whole flare and the second flares are drawn over a given pixel, here opaque black;
      // glow and rays return their own colour and alpha.
      if (page == 0) calc_glarex_pix(p, x, y, black);
      if (page == 1) calc_glow_pix(p, x, y);
      if (page == 2) calc_rays_pix(p, x, y);
      if (page == 3) calc_sflare_pix(p, x, y, black);
      // Lays the pixel over black by scaling with its alpha in integers: 200 at alpha 128 gives
      // 200 * 128 / 255 = 100.
      for (int c = 0; c < 3; c++) out.push_back(static_cast<uint8_t>(p[c] * p[3] / 255));
    }
  // Pairs with calc_setup, so the next pass finds the computation released.
  calc_deinit();
  return out;
}

// Opens the editor three times on the same definition and leaves it by OK, by Cancel and by
// closing the window. The opacity goes from 100 to 50 with OK; the later 20 and 30 must reach
// neither the definition nor, for Cancel, the file.
TEST(GlarexEditor, OkCopiesBackAndSavesCancelChangesNothing) {
  TempDir dir;
  RunSetup setup;
  std::string path;
  RunResult r = interactive(setup, dir, [&](GtkWidget *dialog) {
    path = flare_dir_of(dir) + "/Default";
    PreviewRenderer *main_preview = renderer_of(dialog);
    ASSERT_TRUE(finish_pass(main_preview));
    GtkWidget *editor = open_editor(dialog);
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(pass_pending(main_preview)) << "the main preview waits while editing";
    set_spin_in(editor, "Glow Paint Options", "Opacity:", 50);
    GtkWidget *mode =
        ui::find_labelled(ui::find_frame(editor, "Rays Paint Options"), "Paint Mode:");
    ASSERT_TRUE(mode != nullptr && GTK_IS_COMBO_BOX(mode));
    gtk_combo_box_set_active(GTK_COMBO_BOX(mode), 3);
    EXPECT_EQ(ed->glarex->glow_opacity, 50);
    EXPECT_EQ(ed->glarex->rays_mode, GLAREX_MODE_SCREEN);
    // ed->glarex is the working copy and dlg->glarex the real definition, so the two must differ
    // until OK is pressed.
    EXPECT_EQ(dlg->glarex->glow_opacity, 100) << "the definition waits for OK";

    // A press in the editor's preview moves the main centre; neither preview
    // restarts for it.
    PreviewRenderer *edit_preview = renderer_of(editor);
    ASSERT_TRUE(finish_pass(edit_preview));
    GdkEvent *event = gdk_event_new(GDK_BUTTON_PRESS);
    // The event gives up one reference on its window when freed, so it needs one of its own.
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(edit_preview->widget)));
    event->button.button = 1;
    event->button.x = event->button.y = 64;
    gtk_widget_event(edit_preview->widget, event);
    gdk_event_free(event);
    // One preview pixel is 64 / 256 = 0.25 drawable pixels, so the press at 64, 64 gives x = 0 +
    // 16 = 16 and y = -8 + 16 = 8.
    EXPECT_EQ(pvals.xcenter, 16);  // 64 x 48: the window spans x 0..64, y -8..56
    EXPECT_EQ(pvals.ycenter, 8);
    EXPECT_FALSE(pass_pending(main_preview));
    EXPECT_FALSE(pass_pending(edit_preview));

    const std::string before = file_text(path);
    ui::click(ui::find_button(editor, "OK"));
    // Checked before the pump, so it is the click itself that schedules the redraw.
    EXPECT_TRUE(pass_pending(main_preview)) << "the main preview is redrawn";
    ui::pump();
    EXPECT_EQ(ui::toplevel_with_title("Glarex Editor"), nullptr);
    EXPECT_TRUE(gtk_widget_get_sensitive(dialog));
    // The copy back must carry over the parameters but leave the definition its own name and file
    // name.
    EXPECT_STREQ(dlg->glarex->name, "Default");
    EXPECT_EQ(std::string(dlg->glarex->filename), path);
    EXPECT_EQ(dlg->glarex->glow_opacity, 50);
    Glarex *saved = read_flare(path, "Default");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->glow_opacity, 50);
    EXPECT_EQ(saved->rays_mode, GLAREX_MODE_SCREEN);
    glarex_free(saved);
    EXPECT_NE(file_text(path), before);

    const std::string after_ok = file_text(path);
    editor = open_editor(dialog);
    ASSERT_NE(editor, nullptr);
    set_spin_in(editor, "Glow Paint Options", "Opacity:", 20);
    ui::click(ui::find_button(editor, "Cancel"));
    ui::pump();
    EXPECT_EQ(ui::toplevel_with_title("Glarex Editor"), nullptr);
    EXPECT_TRUE(gtk_widget_get_sensitive(dialog));
    EXPECT_EQ(dlg->glarex->glow_opacity, 50);
    EXPECT_EQ(file_text(path), after_ok) << "Cancel saves nothing";

    // Closing the editor's window, here in the middle of its pass, counts as
    // Cancel; its pass ends with it and the main preview starts afresh.
    editor = open_editor(dialog);
    ASSERT_NE(editor, nullptr);
    set_spin_in(editor, "Glow Paint Options", "Opacity:", 30);
    // The first editor's renderer went with its window, so the pointer has to be fetched again
    // from the new one.
    edit_preview = renderer_of(editor);
    ASSERT_TRUE(step_until([edit_preview] { return edit_preview->current_y >= 30; }));
    EXPECT_TRUE(calc.init);
    ui::close_window(editor);
    // Both previews share calc, so the editor's pass must have released it before the main
    // preview, pending again, sets it up. No events run between closing and these checks.
    EXPECT_FALSE(calc.init) << "the editor's computation was torn down";
    EXPECT_TRUE(pass_pending(main_preview));
    ui::pump();
    EXPECT_TRUE(gtk_widget_get_sensitive(dialog));
    EXPECT_EQ(dlg->glarex->glow_opacity, 50);
    ui::click(ui::find_button(dialog, "OK"));
  });
  EXPECT_EQ(r.status, KELO_PDB_SUCCESS);
}

// Goes through the four pages and compares the finished picture with the component each page is
// about, then repeats it for parameters that change the shape of the flare.
TEST(GlarexEditor, PreviewShowsTheComponentOfThePage) {
  TempDir dir;
  RunSetup setup;
  interactive(setup, dir, [&](GtkWidget *dialog) {
    GtkWidget *editor = open_editor(dialog);
    ASSERT_NE(editor, nullptr);
    PreviewRenderer *p = renderer_of(editor);
    for (int page : {0, 1, 2, 3}) {
      show_page(editor, page);
      // The page constants follow each other in page order, so the index can be added to the
      // first.
      EXPECT_EQ(ed->cur_page, ED_PAGE_GENERAL + page);
      ASSERT_TRUE(finish_pass(p));
      EXPECT_EQ(preview_pixels(p->widget), expected_editor_preview(page)) << "page " << page;
    }

    // Second flares as octagons; the vertex entry reads integers only.
    GtkWidget *polygon = ui::find_button(editor, "Polygon");
    ASSERT_NE(polygon, nullptr);
    GtkWidget *entry = ed->polygon_entry;
    EXPECT_FALSE(gtk_widget_get_sensitive(entry));
    ui::set_active(polygon, true);
    EXPECT_EQ(ed->glarex->sflare_shape, GLAREX_SHAPE_POLYGON);
    EXPECT_TRUE(gtk_widget_get_sensitive(entry));
    const struct {
      const char *text;
      gint32 nverts;
    } texts[] = {{"abc", 0},
                 {"99999999999", G_MAXINT32},
                 {"-99999999999", G_MININT32},
                 {"12x", 12},
                 {"8", 8}};
    for (const auto &t : texts) {
      gtk_entry_set_text(GTK_ENTRY(entry), t.text);
      EXPECT_EQ(ed->glarex->sflare_nverts, t.nverts) << t.text;
    }
    ASSERT_TRUE(finish_pass(p));
    EXPECT_EQ(preview_pixels(p->widget), expected_editor_preview(3)) << "octagons";

    show_page(editor, 2);
    // 3e9 is above 2147483647, the largest int32, and has to be limited before the conversion,
    // which would otherwise be undefined.
    set_spin(editor, "# of Spikes:", 3e9);
    EXPECT_EQ(ed->glarex->rays_nspikes, G_MAXINT32) << "the entry stops at the int32 range";
    set_spin(editor, "# of Spikes:", 7);
    set_spin(editor, "Spike Thickness:", 100);
    EXPECT_EQ(ed->glarex->rays_nspikes, 7);
    EXPECT_EQ(ed->glarex->rays_thickness, 100);
    ASSERT_TRUE(finish_pass(p));
    EXPECT_EQ(preview_pixels(p->widget), expected_editor_preview(2)) << "seven solid wedges";

    // Rescan keeps the window and every choice, and redraws.
    ui::click(ui::find_button(editor, "Rescan Gradients"));
    EXPECT_TRUE(pass_pending(p));
    ui::pump();
    EXPECT_NE(ui::toplevel_with_title("Glarex Editor"), nullptr);
    // The rescan rebuilds the list of gradients, yet the built-in choice in the working copy has
    // to stay.
    EXPECT_STREQ(ed->glarex->rays_radial, "%white_grad");
    // The editor has to go first, as the main dialog does not take input while it is open.
    ui::click(ui::find_button(editor, "Cancel"));
    ui::pump();
    ui::click(ui::find_button(dialog, "Cancel"));
  });
}

// The item labelled name in a menu or its sub-menus.
GtkWidget *item_named(GtkWidget *menu, const std::string &name) {
  GtkWidget *found = nullptr;
  GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = items; l != nullptr && found == nullptr; l = l->next) {
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(l->data));
    GtkWidget *submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(l->data));
    if (submenu != nullptr)
      found = item_named(submenu, name);
    else if (GTK_IS_LABEL(child) && gtk_label_get_text(GTK_LABEL(child)) == name)
      found = GTK_WIDGET(l->data);
  }
  // Frees just the list; the items belong to the menu, so the returned pointer is valid as long as
  // the menu is.
  g_list_free(items);
  return found;
}

TEST(GlarexEditor, EveryParameterWritesTheWorkingCopyAndRedraws) {
  kelo_testing::TempDir dir;
  RunSetup setup;
  interactive(setup, dir, [&](GtkWidget *dialog) {
    GtkWidget *editor = open_editor(dialog);
    ASSERT_NE(editor, nullptr);
    PreviewRenderer *p = renderer_of(editor);
    GtkWidget *book = ui::find_all(editor, GTK_TYPE_NOTEBOOK)[0];
    // The table's functions keep this pointer and read the working copy live, so they may be
    // called only while the editor is open.
    Glarex *g = ed->glarex;
    struct Control {
      int page;
      const char *label;
      double value;
      // A function instead of a pointer, because the fields differ in type; each is converted to
      // double for the comparison.
      std::function<double()> field;
    } controls[] = {
        {0, "Opacity:", 40, [g] { return g->glow_opacity; }},
        {1, "Size (%):", 150, [g] { return g->glow_size; }},
        {1, "Rotation:", 20, [g] { return g->glow_rotation; }},
        {1, "Hue Rotation:", -30, [g] { return g->glow_hue; }},
        {2, "Size (%):", 80, [g] { return g->rays_size; }},
        {2, "Rotation:", 45, [g] { return g->rays_rotation; }},
        {2, "Hue Rotation:", 90, [g] { return g->rays_hue; }},
        {2, "# of Spikes:", 9, [g] { return g->rays_nspikes; }},
        {2, "Spike Thickness:", 33, [g] { return g->rays_thickness; }},
        {3, "Size (%):", 60, [g] { return g->sflare_size; }},
        {3, "Rotation:", 15, [g] { return g->sflare_rotation; }},
        {3, "Hue Rotation:", -90, [g] { return g->sflare_hue; }},
        {3, "Random Seed:", 1234, [g] { return g->sflare_seed; }},
    };
    for (const Control &c : controls) {
      // Labels such as "Rotation:" occur on three pages, so the search is limited to the one
      // meant. The page is not brought to the front: a control redraws the preview even when its
      // page is hidden.
      GtkWidget *page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(book), c.page);
      // Clears the pass of the control before, so that the pending one checked below can only come
      // from this control.
      ASSERT_TRUE(finish_pass(p));
      GtkWidget *spin = ui::find_labelled(page, c.label);
      if (!GTK_IS_SPIN_BUTTON(spin) && spin != nullptr)  // the seed widget's own spin button
        spin = ui::find_all(spin, GTK_TYPE_SPIN_BUTTON).empty()
                   ? nullptr
                   : ui::find_all(spin, GTK_TYPE_SPIN_BUTTON)[0];
      ASSERT_TRUE(spin != nullptr && GTK_IS_SPIN_BUTTON(spin)) << c.label;
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), c.value);
      EXPECT_EQ(c.field(), c.value) << c.page << " " << c.label;
      EXPECT_TRUE(pass_pending(p)) << c.page << " " << c.label << " redraws";
    }
    ASSERT_TRUE(finish_pass(p));
    // "Time" sets a flag in the definition apart from the seed number, and the flag alone has to
    // cause a redraw.
    ui::set_active(ui::find_button(editor, "Time"), true);
    EXPECT_EQ(g->random_seed, TRUE);
    EXPECT_TRUE(pass_pending(p));
    ui::click(ui::find_button(editor, "Cancel"));
    ui::pump();
    ui::click(ui::find_button(dialog, "Cancel"));
  });
}

TEST(GlarexEditor, GradientChoicesWriteTheWorkingCopy) {
  TempDir dir;
  RunSetup setup;
  // "Gone" is not among the gradients this run provides, so the definition on disk refers to
  // something that cannot be found.
  setup.flares = {{"Default", [](Glarex *g) { g_strlcpy(g->glow_angular, "Gone", 256); }}};
  setup.gradients = {{"Warm", {{0, 1, 0.5, 0, 1}, {1, 1, 1, 0, 1}}}};
  LogLines warnings(G_LOG_LEVEL_WARNING);
  std::string path;
  interactive(setup, dir, [&](GtkWidget *dialog) {
    path = flare_dir_of(dir) + "/Default";
    GtkWidget *editor = open_editor(dialog);
    ASSERT_NE(editor, nullptr);
    // The replacement is made in the working copy only; the definition keeps "Gone" until OK,
    // after which the saved file has "%white".
    EXPECT_STREQ(ed->glarex->glow_angular, "%white") << "an unknown gradient falls back";
    EXPECT_STREQ(dlg->glarex->glow_angular, "Gone");
    EXPECT_NE(std::find(warnings.seen.begin(), warnings.seen.end(),
                        "Not found \"Gone\": used \"%white\" instead"),
              warnings.seen.end());
    show_page(editor, 1);
    // The first picker of the "Glow" page is its radial gradient.
    GtkWidget *option_menu = nullptr;
    // Finds the picker by its row in the grid and not by its place in the search result. The row
    // starts at -1, so a widget whose position is not filled in cannot pass for row 0.
    for (GtkWidget *w :
         ui::find_all(ui::find_frame(editor, "Gradients"), GTK_TYPE_MULTI_OPTION_MENU)) {
      gint row = -1;
      gtk_container_child_get(GTK_CONTAINER(gtk_widget_get_parent(w)), w, "top-attach", &row,
                              nullptr);
      if (row == 0) option_menu = w;
    }
    ASSERT_NE(option_menu, nullptr);
    GtkWidget *menu = gtk_multi_option_menu_get_menu(GTK_MULTI_OPTION_MENU(option_menu));
    GtkWidget *warm = item_named(menu, "Warm");
    ASSERT_NE(warm, nullptr);
    // Activates the item directly, without opening the menu on screen; its handler writes the
    // choice and restarts the preview.
    gtk_menu_item_activate(GTK_MENU_ITEM(warm));
    EXPECT_STREQ(ed->glarex->glow_radial, "Warm");
    EXPECT_TRUE(pass_pending(renderer_of(editor)));
    ui::click(ui::find_button(editor, "OK"));
    ui::pump();
    Glarex *saved = read_flare(path, "Default");
    ASSERT_NE(saved, nullptr);
    EXPECT_STREQ(saved->glow_radial, "Warm");
    EXPECT_STREQ(saved->glow_angular, "%white");
    glarex_free(saved);
    ui::click(ui::find_button(dialog, "Cancel"));
  });
}

}  // namespace

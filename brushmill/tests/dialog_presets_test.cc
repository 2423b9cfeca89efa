// The "Presets" page: saving the current settings with a description,
// selecting, applying and deleting presets, and the names and saves that
// must be refused.
#include <algorithm>

#include "dialog_support.h"
#include "pages.h"

namespace {

using namespace brushmill_test;

// Reads column 0 of the model from top to bottom, so a name's position in the result is also its
// row number. An empty list gives an empty vector.
std::vector<std::string> list_names(GtkWidget *list) {
  std::vector<std::string> names;
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(list));
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    // gtk_tree_model_get hands out a newly allocated string. It is copied into names before being
    // freed, once per row.
    gchar *text = nullptr;
    gtk_tree_model_get(model, &iter, 0, &text, -1);
    names.push_back(text);
    g_free(text);
  }
  return names;
}

// Turns a name into a row number and selects that row; with equal names the first one wins. If the
// name is missing, the ASSERT_ leaves this helper and the caller goes on.
void select_named(GtkWidget *list, const std::string &name) {
  const std::vector<std::string> names = list_names(list);
  auto it = std::find(names.begin(), names.end(), name);
  ASSERT_NE(it, names.end()) << name;
  name_list_select(list, (gint)(it - names.begin()));
}

// "Save current", the description typed, "OK".
void save_with_description(GtkWidget *window, const std::string &name, const std::string &desc) {
  gtk_entry_set_text(GTK_ENTRY(presetnameentry), name.c_str());
  ui::click(ui::find_button(page(window, "Presets"), "Save current"));
  GtkWidget *box = ui::toplevel_with_title("Save current");
  ASSERT_NE(box, nullptr);
  std::vector<GtkWidget *> texts = ui::find_all(box, GTK_TYPE_TEXT_VIEW);
  ASSERT_EQ(texts.size(), 1u);
  // A length of -1 makes GTK read up to the terminating null. Changing the buffer already updates
  // presetdesc, before "OK" is clicked.
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(texts[0])), desc.c_str(), -1);
  ui::click(ui::find_button(box, "OK"));
  // The box must be gone after "OK" whatever came of the save, since the tests also use this
  // helper for refused names and failing writes.
  EXPECT_EQ(presetsavedlg, nullptr);
}

class DialogPresets : public ::testing::Test {
 protected:
  void SetUp() override { BRUSHMILL_NEEDS_DISPLAY(); }
  InProcessHost host;
};

TEST_F(DialogPresets, SaveSelectApplyAndDelete) {
  const int32_t drawable = host.add_image(kelo_testing::make_pixels(KELO_RGB_IMAGE, 16, 12));
  const std::string file = resources().file("Presets/mine");
  // file is captured by reference, which holds because run_dialog comes back before the string
  // goes out of scope.
  run_dialog(host, drawable, [&file](GtkWidget *window) {
    GtkWidget *presets = page(window, "Presets");
    EXPECT_EQ(list_names(presetlist).front(), "<Factory defaults>");
    gtk_adjustment_set_value(slider(page(window, "Orientation"), "Directions:"), 9);
    gtk_adjustment_set_value(slider(page(window, "Orientation"), "Angle span:"), 90);
    save_with_description(window, "mine", "line one\nback\\slash");

    // On disk: the description escaped on one line, the slider values stored.
    const std::string text = read_file(file);
    // rfind with position 0 tests for a prefix. The escapes are three decimal digits: a newline is
    // \010 (10) and a backslash \092 (92), so the description stays on one line of the file.
    EXPECT_EQ(text.rfind("Preset\ndesc=line one\\010back\\092slash\norientnum=9\n", 0), 0u)
        << text;
    // Double fields are written with six decimals, unlike the gint orientnum above.
    EXPECT_NE(text.find("orientlast=90.000000\n"), std::string::npos);
    // The list holds it, selected, with its description shown.
    EXPECT_EQ(name_list_selected(presetlist), "mine");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(presetdesclabel)), "line one\nback\\slash");

    // "<Factory defaults>" leaves the name entry; applying it restores the defaults.
    select_named(presetlist, "<Factory defaults>");
    // Selecting an ordinary preset copies its name into the entry, as "partial" shows below; this
    // row must not, so the typed name remains.
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(presetnameentry)), "mine");
    ui::click(ui::find_button(presets, "Apply"));
    EXPECT_EQ(gtk_adjustment_get_value(slider(page(window, "Orientation"), "Directions:")), 4);
    EXPECT_EQ(gtk_adjustment_get_value(slider(page(window, "Orientation"), "Angle span:")), 60);
    EXPECT_EQ(presetdesc, "");

    // A preset of one key starts from the defaults.
    gtk_adjustment_set_value(slider(page(window, "Orientation"), "Angle span:"), 100);
    select_named(presetlist, "partial");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(presetnameentry)), "partial");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(presetdesclabel)), "two\nlines");
    ui::click(ui::find_button(presets, "Apply"));
    EXPECT_EQ(gtk_adjustment_get_value(slider(page(window, "Orientation"), "Directions:")), 10);
    // 60 is the default, not the 100 set just before: keys missing from the preset are filled from
    // the defaults, not from the current settings.
    EXPECT_EQ(gtk_adjustment_get_value(slider(page(window, "Orientation"), "Angle span:")), 60);
    // "Apply" updates the record as well as the sliders, with no storevals called here.
    EXPECT_EQ(pcvals.orientnum, 10);

    // Applying the saved one brings its values back.
    select_named(presetlist, "mine");
    ui::click(ui::find_button(presets, "Apply"));
    EXPECT_EQ(gtk_adjustment_get_value(slider(page(window, "Orientation"), "Directions:")), 9);

    // Delete asks nothing and refreshes the list.
    ui::click(ui::find_button(presets, "Delete"));
    EXPECT_FALSE(exists(file));
    const std::vector<std::string> names = list_names(presetlist);
    EXPECT_EQ(std::count(names.begin(), names.end(), "mine"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "partial"), 1);
    cancel(window);
  });
}

TEST_F(DialogPresets, RefusedNamesFailedSavesAndLongDescriptions) {
  const int32_t drawable = host.add_image(kelo_testing::make_pixels(KELO_RGB_IMAGE, 16, 12));
  // A directory where the file would go: the write fails, whoever runs the test.
  std::system(("mkdir -p '" + resources().file("Presets/taken") + "'").c_str());
  run_dialog(host, drawable, [](GtkWidget *window) {
    // Taken before the first attempt; a refused name must leave the list equal to this, in content
    // and in order.
    const std::vector<std::string> before = list_names(presetlist);
    for (const char *name : {"../escaped", "", "a/b", ".."}) {
      SCOPED_TRACE(name);
      save_with_description(window, name, "x");
      EXPECT_EQ(list_names(presetlist), before);
    }
    // "../escaped" taken relative to the Presets directory would have landed here, one level up.
    EXPECT_FALSE(exists(resources().file("escaped")));
    // The name itself is acceptable, so this attempt gets as far as writing and fails there, with
    // a different message.
    save_with_description(window, "taken", "x");

    // The description is kept within 4095 bytes, cut between characters.
    gtk_entry_set_text(GTK_ENTRY(presetnameentry), "long");
    ui::click(ui::find_button(page(window, "Presets"), "Save current"));
    GtkWidget *box = ui::toplevel_with_title("Save current");
    ASSERT_NE(box, nullptr);
    std::string wide;
    for (int i = 0; i < 3000; i++) wide += "\xc3\xa9";  // 6000 bytes
    GtkWidget *text = ui::find_all(box, GTK_TYPE_TEXT_VIEW)[0];
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)), wide.c_str(), -1);
    EXPECT_LE(presetdesc.size(), 4095u);
    // The characters take two bytes each, so 4095 bytes would split one. The longest whole cut is
    // 2047 characters, or 4094 bytes.
    EXPECT_GE(presetdesc.size(), 4094u);
    EXPECT_TRUE(g_utf8_validate(presetdesc.c_str(), (gssize)presetdesc.size(), nullptr));
    // Cancel closes without saving.
    ui::click(ui::find_button(box, "Cancel"));
    EXPECT_EQ(presetsavedlg, nullptr);
    EXPECT_FALSE(exists(resources().file("Presets/long")));
    cancel(window);
  });
  // rmdir removes only an empty directory, so it also depends on the failed save having left
  // nothing inside.
  std::system(("rmdir '" + resources().file("Presets/taken") + "'").c_str());
  const std::vector<std::string> messages = host.journal().messages;
  // Four refused names and one failed write. The cancelled "long" adds no message, and the order
  // follows the attempts, so index 4 belongs to "taken".
  ASSERT_EQ(messages.size(), 5u);
  for (int i = 0; i < 4; i++) EXPECT_NE(messages[i].find("not a preset name"), std::string::npos);
  EXPECT_NE(messages[4].find("could not save the preset \"taken\""), std::string::npos);
}

}  // namespace

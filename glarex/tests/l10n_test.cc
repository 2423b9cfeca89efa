// The Glarex windows in German: every label comes from the
// "kelo-std-plugins" catalogue built from po/de.po.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dialog_support.h"

namespace {

namespace ui = keloui_testing;
using namespace glarex_ui_test;

// Opens the main dialog through interactive(), whose callback looks up frames, fields and buttons
// by their German text. The callback then opens the editor with "Bearbeiten" and checks its tabs
// and blend modes, and leaves both windows through "Abbrechen". The language has to be in the
// environment before the dialog is built, because the lookups match the translated text itself.
TEST(GlarexGerman, MainDialogAndEditor) {
  // gettext honours LANGUAGE under any locale but plain C.
  setenv("LANGUAGE", "de", 1);
  // LC_ALL outranks LANG and the single LC_ categories, so the machine's own locale has no say,
  // and the UTF-8 charset keeps the umlauts intact.
  setenv("LC_ALL", "C.UTF-8", 1);
  kelo_testing::TempDir dir;
  RunSetup setup;
  // An ASSERT inside the callback leaves only the callback, so this flag tells the test body
  // whether the editor was reached.
  bool editor_seen = false;
  // The dialog's title reads the same in German; look at its contents.
  const RunResult r = interactive(setup, dir, [&](GtkWidget *dialog) {
    for (const char *frame : {"Vorschau", "Mittelpunkt", "Parameter"})
      EXPECT_NE(ui::find_frame(dialog, frame), nullptr) << frame;
    for (const char *label : {"Drehung:", "Farbtondrehung:", "Vektorwinkel:", "Vektorlänge:",
                              "Maximale Tiefe:", "Schwellwert:"})
      EXPECT_NE(ui::find_labelled(dialog, label), nullptr) << label;
    for (const char *button : {"Adaptive Überabtastung", "Vorschau automatisch aktualisieren",
                               "Neu", "Bearbeiten", "Kopieren", "Löschen", "Abbrechen"})
      EXPECT_NE(ui::find_button(dialog, button), nullptr) << button;

    ui::click(ui::find_button(dialog, "Bearbeiten"));
    ui::pump();
    GtkWidget *editor = ui::toplevel_with_title("Glarex-Editor");
    ASSERT_NE(editor, nullptr);
    editor_seen = true;
    for (const char *frame : {"Malmodus des Leuchtens", "Malmodus der Strahlen",
                              "Malmodus der Nebenreflexe", "Farbverläufe", "Form der Nebenreflexe"})
      EXPECT_NE(ui::find_frame(editor, frame), nullptr) << frame;
    for (const char *label : {"Deckkraft:", "Malmodus:", "Größe (%):", "Anzahl der Strahlen:",
                              "Strahlendicke:", "Radialer Verlauf:", "Zufallsstartwert:"})
      EXPECT_NE(ui::find_labelled(editor, label), nullptr) << label;
    for (const char *button : {"Verläufe neu einlesen", "Kreis", "Vieleck"})
      EXPECT_NE(ui::find_button(editor, button), nullptr) << button;
    std::vector<std::string> tabs;
    GtkWidget *book = ui::find_all(editor, GTK_TYPE_NOTEBOOK)[0];
    for (int i = 0; i < gtk_notebook_get_n_pages(GTK_NOTEBOOK(book)); i++)
      tabs.push_back(gtk_notebook_get_tab_label_text(
          GTK_NOTEBOOK(book), gtk_notebook_get_nth_page(GTK_NOTEBOOK(book), i)));
    EXPECT_EQ(tabs,
              (std::vector<std::string>{"Allgemein", "Leuchten", "Strahlen", "Nebenreflexe"}));
    GtkWidget *mode = ui::find_labelled(editor, "Malmodus:");
    // Checked before the cast below, which needs a real combo box.
    ASSERT_TRUE(mode != nullptr && GTK_IS_COMBO_BOX(mode));
    std::vector<std::string> modes;
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(mode));
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
      // gtk_tree_model_get hands out a copy to be freed here; it stays null for an unset cell,
      // which std::string must not be given.
      gchar *text = nullptr;
      gtk_tree_model_get(model, &iter, 0, &text, -1);
      modes.push_back(text ? text : "");
      g_free(text);
    }
    EXPECT_EQ(modes, (std::vector<std::string>{"Normal", "Addition", "Überlagern", "Bildschirm"}));
    // The editor goes first, then the dialog it was opened from.
    ui::click(ui::find_button(editor, "Abbrechen"));
    ui::pump();
    ui::click(ui::find_button(dialog, "Abbrechen"));
  });
  EXPECT_TRUE(editor_seen);
  // Cancelling counts as a successful run, not as an error.
  EXPECT_EQ(r.status, KELO_PDB_SUCCESS);
  // Later tests in this process would otherwise see German labels.
  unsetenv("LANGUAGE");
}

}  // namespace

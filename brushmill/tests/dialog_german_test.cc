// The main window and an editor in German: their texts come from the
// "kelo-std-plugins" catalogue built from po/de.po.
#include "dialog_support.h"

namespace {

using namespace brushmill_test;

TEST(BrushmillGerman, WindowsShowTheCatalogue) {
  if (!have_display()) GTEST_SKIP() << "the dialog needs DISPLAY (run under xvfb-run)";
  // gettext honours LANGUAGE under any locale but plain C; the interactive run
  // takes the locale from the environment, and C.UTF-8 needs no locale package.
  setenv("LANGUAGE", "de", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  ui::init_gtk();
  InProcessHost host;
  use_resources(host);
  const int32_t drawable = host.add_image(kelo_testing::make_pixels(KELO_RGB_IMAGE, 12, 12));
  ui::when_dialog("Die Brushmill!", [](GtkWidget *window) {
    for (const char *tab : {"Vorlagen", "Papier", "Pinsel", "Ausrichtung", "Größe", "Platzierung",
                            "Farbe", "Allgemein"})
      EXPECT_NE(page(window, tab), nullptr) << tab;
    for (const char *label : {"Aktualisieren", "Zurücksetzen", "Abbrechen", "Info...",
                              "Aktuelle speichern", "Anwenden", "Löschen", "Neu einlesen"})
      EXPECT_NE(ui::find_button(window, label), nullptr) << label;
    EXPECT_NE(ui::find_labelled(page(window, "Ausrichtung"), "Richtungen:"), nullptr);
    ui::click(ui::find_button(page(window, "Ausrichtung"), "Bearbeiten..."));
    GtkWidget *editor = ui::toplevel_with_title("Ausrichtungskarten-Editor");
    EXPECT_NE(editor, nullptr);
    if (editor != nullptr) {
      for (const char *label : {"Hinzufügen", "Entfernen", "Anwenden"})
        EXPECT_NE(ui::find_button(editor, label), nullptr) << label;
    }
  }, "Abbrechen");
  EXPECT_EQ(kelo_testing::run_interactive(host, PLUG_IN_INFO.run_proc, BRUSHMILL_DATA_KEY, drawable),
            KELO_PDB_SUCCESS);
}

}  // namespace

// Cellscape in German: the dialog's pages, names and buttons and the
// progress text come from the "kelo-std-plugins" catalogue built from
// po/de.po.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "cellscape.h"
#include "frame.h"
#include "kelo_testing.h"
#include "keloui_testing.h"

namespace {

namespace ui = keloui_testing;

// The callback checks the open dialog and then closes it, so it has to be registered through
// when_dialog before run_interactive starts the run that opens the dialog.
TEST(CellscapeGerman, DialogAndProgressText) {
  if (std::getenv("DISPLAY") == nullptr)
    GTEST_SKIP() << "the dialog needs DISPLAY (run under xvfb-run)";
  // GTK's initialisation takes the locale from the environment, so both variables must be set
  // before init_gtk. LC_ALL overrides the machine's own locale, and its UTF-8 charset is needed
  // for labels such as "Änderungsrate:".
  setenv("LANGUAGE", "de", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  ui::init_gtk();

  kelo_testing::InProcessHost host;
  const int32_t drawable = host.add_image(kelo_testing::make_pixels(KELO_RGB_IMAGE, 12, 12));
  ui::when_dialog(
      "Cellscape",
      [](GtkWidget *dialog) {
        // These loops use EXPECT, not ASSERT: a missing text is reported by name, and the callback
        // still reaches the OK click that ends the dialog.
        for (const char *frame : {"Vorschau", "Farbton-Einstellungen", "Erweiterte Einstellungen",
                                  "Kanalunabhängige Parameter", "Einstellungen kopieren"})
          EXPECT_NE(ui::find_frame(dialog, frame), nullptr) << frame;
        for (const char *label : {"Neuer Startwert", "Startwert festhalten", "Laden", "Speichern",
                                  "Zyklischen Bereich verwenden", "Parameter kopieren", "Abbrechen"})
          EXPECT_NE(ui::find_button(dialog, label), nullptr) << label;
        for (const char *label : {"Funktionstyp:", "Änderungsrate:", "Anfangswert:", "Startwert:"})
          EXPECT_NE(ui::find_labelled(dialog, label), nullptr) << label;
        const std::vector<std::string> texts = ui::label_texts(dialog);
        for (const char *text : {"Sättigung", "Erweitert", "Weitere Op."})
          EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
        ui::click(ui::find_button(dialog, "OK"));
      },
      "Abbrechen");
  EXPECT_EQ(kelo_testing::run_interactive(host, PLUG_IN_INFO.run_proc, "plug_in_Cellscape", drawable),
            KELO_PDB_SUCCESS);
  // Comparing the whole vector also requires the text to be reported exactly once in the run.
  EXPECT_EQ(host.journal().progress_texts, std::vector<std::string>{"Cellscape: entwickelt sich..."});
}

}  // namespace

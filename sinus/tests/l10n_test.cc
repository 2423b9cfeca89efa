// sinus in German: the dialog's three pages and the progress text come from
// the "kelo-std-plugins" catalogue built from po/de.po.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame.h"
#include "kelo_testing.h"
#include "keloui_testing.h"
#include "sinus.h"

namespace {

namespace ui = keloui_testing;

TEST(SinusGerman, DialogPagesAndProgressText) {
  if (std::getenv("DISPLAY") == nullptr)
    GTEST_SKIP() << "the dialog needs DISPLAY (run under xvfb-run)";
  setenv("LANGUAGE", "de", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  ui::init_gtk();
  svals = sinus_default_vals;  // colours chosen here: the page shows the colour buttons

  kelo_testing::InProcessHost host(16);
  const int32_t drawable = host.add_image(kelo_testing::make_pixels(KELO_RGB_IMAGE, 12, 12));
  ui::when_idle([] {
    GtkWidget *dialog = ui::toplevel_with_title("Sinus");
    if (dialog == nullptr) {
      ADD_FAILURE() << "no Sinus dialog";
      gtk_main_quit();
      return;
    }
    // Every page is built at once, so all their labels are there.
    const std::vector<std::string> shown = ui::label_texts(dialog);
    for (const char *label :
         {"Einstellungen", "Farben", "Überblendung", "Vorschau", "Vorschau zeigen",
          "Zeicheneinstellungen", "X-Skalierung:", "Komplexität:", "Berechnungseinstellungen",
          "Zufallsstartwert:", "Kachelbar machen?", "Verzerrt", "Schwarz & Weiß", "Hier wählen:",
          "Alphakanäle", "Erste Farbe:", "Überblendungseinstellungen", "Verlauf", "Sinusförmig",
          "Exponent:", "Abbrechen"})
      EXPECT_NE(std::find(shown.begin(), shown.end(), label), shown.end()) << label;
    ui::click(ui::find_button(dialog, "OK"));
  });
  const int32_t status =
      kelo_testing::run_interactive(host, PLUG_IN_INFO.run_proc, "plug_in_sinus", drawable);

  EXPECT_EQ(status, KELO_PDB_SUCCESS);
  EXPECT_EQ(host.journal().progress_texts, std::vector<std::string>{"Sinus: Wird gezeichnet..."});
}

}  // namespace

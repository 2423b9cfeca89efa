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

std::vector<std::string> texts(GtkWidget *root) {
  std::vector<std::string> out;
  for (GtkWidget *label : ui::find_all(root, GTK_TYPE_LABEL))
    out.push_back(gtk_label_get_text(GTK_LABEL(label)));
  return out;
}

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
    const std::vector<std::string> shown = texts(dialog);
    for (const char *label :
         {"Einstellungen", "Farben", "Überblendung", "Vorschau", "Vorschau zeigen",
          "Zeicheneinstellungen", "X-Skalierung:", "Komplexität:", "Berechnungseinstellungen",
          "Zufallsstartwert:", "Kachelbar machen?", "Verzerrt", "Schwarz & Weiß", "Hier wählen:",
          "Alphakanäle", "Erste Farbe:", "Überblendungseinstellungen", "Verlauf", "Sinusförmig",
          "Exponent:", "Abbrechen"})
      EXPECT_NE(std::find(shown.begin(), shown.end(), label), shown.end()) << label;
    ui::click(ui::find_button(dialog, "OK"));
  });
  host.attach();
  KeloParam params[3];
  params[0].type = KELO_PDB_INT32, params[0].data.d_int32 = KELO_RUN_INTERACTIVE;
  params[1].type = KELO_PDB_IMAGE, params[1].data.d_image = host.image_of(drawable);
  params[2].type = KELO_PDB_DRAWABLE, params[2].data.d_drawable = drawable;
  gint nret = 0;
  KeloParam *ret = nullptr;
  PLUG_IN_INFO.run_proc("plug_in_sinus", 3, params, &nret, &ret);
  host.detach();

  EXPECT_EQ(ret[0].data.d_status, KELO_PDB_SUCCESS);
  EXPECT_EQ(host.journal().progress_texts, std::vector<std::string>{"Sinus: Wird gezeichnet..."});
}

}  // namespace

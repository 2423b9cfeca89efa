// mosaic in German: the dialog and both progress texts come from the
// "kelo-std-plugins" catalogue built from po/de.po.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frame.h"
#include "kelo_testing.h"
#include "keloui_testing.h"
#include "mosaic.h"

namespace {

namespace ui = keloui_testing;

// Runs the plug-in interactively with German messages, looks up the dialog's widgets by their
// visible labels and presses OK. The inspection is queued beforehand and runs inside the dialog's
// main loop, while run_proc blocks the test. Afterwards the host's journal yields the progress
// texts in order.
TEST(MosaicGerman, DialogAndProgressTexts) {
  if (std::getenv("DISPLAY") == nullptr)
    GTEST_SKIP() << "the dialog needs DISPLAY (run under xvfb-run)";
  // Set before GTK starts, which takes up the locale. gettext ignores LANGUAGE in the plain C
  // locale but honours it in C.UTF-8, so no German locale has to be installed.
  setenv("LANGUAGE", "de", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  ui::init_gtk();

  kelo_testing::InProcessHost host;
  const int32_t drawable = host.add_image(kelo_testing::make_pixels(KELO_GRAY_IMAGE, 12, 12));
  ui::when_idle([] {
    GtkWidget *dialog = ui::toplevel_with_title("Mosaik");
    if (dialog == nullptr) {
      ADD_FAILURE() << "no window titled \"Mosaik\"";
      for (GtkWidget *w : ui::toplevels()) gtk_widget_destroy(w);
      return;
    }
    for (const char *frame : {"Optionen", "Kachelformen", "Parametereinstellungen"})
      EXPECT_NE(ui::find_frame(dialog, frame), nullptr) << frame;
    for (const char *label : {"Kantenglättung", "Farbmittelung", "Narbige Oberflächen",
                              "VG/HG-Beleuchtung", "Quadrate", "Sechsecke",
                              "Achtecke und Quadrate", "Abbrechen"})
      EXPECT_NE(ui::find_button(dialog, label), nullptr) << label;
    for (const char *label : {"Fliesengröße:", "Fliesenhöhe:", "Fliesenabstand:",
                              "Fliesenordnung:", "Lichtrichtung:", "Farbvariation:"})
      EXPECT_NE(ui::find_labelled(dialog, label), nullptr) << label;
    // The callback has to end the dialog even when the button is not found, otherwise run_proc
    // would not return.
    GtkWidget *ok = ui::find_button(dialog, "OK");
    if (ok != nullptr)
      ui::click(ok);
    else
      gtk_widget_destroy(dialog);
  });

  host.attach();
  // Three records are enough here, as the settings come from the dialog.
  KeloParam params[3];
  params[0].type = KELO_PDB_INT32, params[0].data.d_int32 = KELO_RUN_INTERACTIVE;
  params[1].type = KELO_PDB_IMAGE, params[1].data.d_image = host.image_of(drawable);
  params[2].type = KELO_PDB_DRAWABLE, params[2].data.d_drawable = drawable;
  gint nret = 0;
  KeloParam *ret = nullptr;
  PLUG_IN_INFO.run_proc("plug_in_mosaic", 3, params, &nret, &ret);
  host.detach();

  EXPECT_EQ(ret[0].data.d_status, KELO_PDB_SUCCESS);
  EXPECT_EQ(host.journal().progress_texts,
            (std::vector<std::string>{"Kanten werden gesucht...", "Fliesen werden gezeichnet..."}));
}

}  // namespace

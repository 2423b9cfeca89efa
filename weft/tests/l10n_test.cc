// weft in German: the dialog and the progress text come from the
// "kelo-std-plugins" catalogue built from po/de.po.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frame.h"
#include "kelo_testing.h"
#include "keloui_testing.h"
#include "weft.h"

namespace {

namespace ui = keloui_testing;

TEST(WeftGerman, DialogAndProgressText) {
  if (std::getenv("DISPLAY") == nullptr)
    GTEST_SKIP() << "the dialog needs DISPLAY (run under xvfb-run)";
  // gettext honours LANGUAGE under any locale but plain C; the interactive run
  // takes the locale from the environment, and C.UTF-8 needs no locale package.
  setenv("LANGUAGE", "de", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  ui::init_gtk();

  kelo_testing::InProcessHost host;
  const int32_t drawable = host.add_image(kelo_testing::make_pixels(KELO_GRAY_IMAGE, 12, 12));
  ui::when_idle([] {
    GtkWidget *dialog = ui::toplevel_with_title("Leinwand anwenden");
    if (dialog == nullptr) {
      std::string titles;
      for (GtkWidget *w : ui::toplevels()) titles += std::string(" \"") + gtk_window_get_title(GTK_WINDOW(w)) + "\"";
      ADD_FAILURE() << "no window titled \"Leinwand anwenden\"; windows:" << titles;
      for (GtkWidget *w : ui::toplevels()) gtk_widget_destroy(w);
      return;
    }
    EXPECT_NE(ui::find_frame(dialog, "Parametereinstellungen"), nullptr);
    EXPECT_NE(ui::find_frame(dialog, "Richtung"), nullptr);
    for (const char *label : {"Oben rechts", "Oben links", "Unten links", "Unten rechts", "Abbrechen"})
      EXPECT_NE(ui::find_button(dialog, label), nullptr) << label;
    EXPECT_NE(ui::find_labelled(dialog, "Tiefe:"), nullptr);
    GtkWidget *ok = ui::find_button(dialog, "OK");
    if (ok != nullptr)
      ui::click(ok);
    else
      gtk_widget_destroy(dialog);
  });

  const int32_t status =
      kelo_testing::run_interactive(host, PLUG_IN_INFO.run_proc, WEFT_PROCEDURE, drawable);

  EXPECT_EQ(status, KELO_PDB_SUCCESS);
  EXPECT_EQ(host.journal().progress_texts, std::vector<std::string>{"Leinwand wird angewendet..."});
}

}  // namespace

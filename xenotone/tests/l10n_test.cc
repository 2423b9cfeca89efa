// Xenotone and Xenotone2 in German: the dialog, its About window and the
// progress text come from the "kelo-std-plugins" catalogue built from
// po/de.po. Built once per program (XENOTONE_L10N_PROGRAM 1 or 2).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "dialog_support.h"
#include "kelo.h"

namespace {

using namespace xenotone_test;

struct German {
  const char *title, *about_title, *progress;
  std::vector<const char *> labels;  // label texts the dialog shows
};

#if XENOTONE_L10N_PROGRAM == 1
const German kGerman = {"Xenotone", "Info zu Xenotone", "Xenotone: Wird umgewandelt...",
                        {"Rot", "Grün", "Blau", "Sinus", "Kosinus", "Keine", "Rot:", "Grün:",
                         "Blau:", "Info", "Abbrechen"}};
#else
const German kGerman = {"Xenotone2", "Info zu Xenotone2", "Xenotone2: Wird umgewandelt...",
                        {"Modus", "RGB-Farbmodell", "HSL-Farbmodell", "Rot-/Farbtonkanal ändern",
                         "Grün-/Sättigungskanal ändern", "Blau-/Helligkeitskanal ändern",
                         "R/H-Frequenz:", "R/H-Phasenverschiebung:", "B/L-Phasenverschiebung:",
                         "Info", "Abbrechen"}};
#endif

TEST(XenotoneGerman, DialogAboutAndProgressText) {
  if (!have_display()) GTEST_SKIP() << "the dialog needs DISPLAY (run under xvfb-run)";
  // gettext honours LANGUAGE under any locale but plain C; C.UTF-8 needs no
  // locale package.
  setenv("LANGUAGE", "de", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  ui::init_gtk();

  InProcessHost host;
  const int32_t drawable = host.add_image(kelo_testing::make_pixels(KELO_RGB_IMAGE, 16, 12));
  const gint32 status = run_dialog(host, drawable, kGerman.title, [](GtkWidget *dialog) {
    const std::vector<std::string> shown = ui::label_texts(dialog);
    for (const char *label : kGerman.labels)
      EXPECT_NE(std::find(shown.begin(), shown.end(), label), shown.end()) << label;
    GtkWidget *about = ui::find_button(dialog, "Info");
    if (about != nullptr) {
      ui::click(about);
      ui::pump();
      GtkWidget *window = ui::toplevel_with_title(kGerman.about_title);
      bool credits = false;
      if (window != nullptr)
        for (const std::string &text : ui::label_texts(window))
          credits = credits || text.find("Geschrieben für das Kelo-Projekt.") != std::string::npos;
      EXPECT_TRUE(credits) << "no German About window titled \"" << kGerman.about_title << "\"";
    } else {
      ADD_FAILURE() << "no button \"Info\"";
    }
    // OK filters; without it the dialog is closed so the run ends.
    if (GtkWidget *ok = need(ui::find_button(dialog, "OK"), "OK", dialog)) ui::click(ok);
  });
  EXPECT_EQ(status, KELO_PDB_SUCCESS);
  EXPECT_EQ(host.journal().progress_texts, std::vector<std::string>{kGerman.progress});
}

}  // namespace

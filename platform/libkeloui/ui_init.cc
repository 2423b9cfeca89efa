// Starting the toolkit for a plug-in's dialogs.
#include <clocale>
#include <cstdlib>

#include "keloui_private.h"

gboolean kelo_ui_init_check(const gchar *prog_name, gboolean preview) {
  (void)preview;  // every preview draws through cairo; nothing to set up
  static gboolean locale_done = FALSE;
  if (prog_name != nullptr) g_set_prgname(prog_name);
  if (gdk_display_get_default() != nullptr) {
    setlocale(LC_NUMERIC, "C");
    return TRUE;
  }
  if (!locale_done) {
    // GTK would set the whole locale from the environment; do it here so the
    // numeric category stays "C" for every text file the plug-ins write.
    gtk_disable_setlocale();
    setlocale(LC_ALL, "");
    setlocale(LC_NUMERIC, "C");
    locale_done = TRUE;
  }
  // The toolkit may keep argv[0]: it lives as long as the process.
  static gchar *arg0 = g_strdup(prog_name != nullptr ? prog_name : "kelo-plug-in");
  static gchar *args[] = {arg0, nullptr};
  gchar **argv = args;
  int argc = 1;
  return gtk_init_check(&argc, &argv);
}

void kelo_ui_init(const gchar *prog_name, gboolean preview) {
  if (!kelo_ui_init_check(prog_name, preview)) {
    const gchar *display = g_getenv("DISPLAY");
    g_printerr("%s: cannot open the display %s; the dialog needs a graphical session\n",
               prog_name != nullptr ? prog_name : "kelo-plug-in",
               display != nullptr ? display : "(DISPLAY is not set)");
    exit(1);
  }
}

// Starting the toolkit for a plug-in's dialogs.
#include <clocale>
#include <cstdlib>

#include "keloui_private.h"

namespace {

// The session bus a desktop offers: DBUS_SESSION_BUS_ADDRESS, else the
// per-user bus under XDG_RUNTIME_DIR.
gchar *session_bus_address(void) {
  const gchar *address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return g_strdup(address);
  const gchar *runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return nullptr;
  gchar *path = g_build_filename(runtime, "bus", nullptr);
  gchar *out = nullptr;
  if (g_file_test(path, G_FILE_TEST_EXISTS)) {
    gchar *escaped = g_dbus_address_escape_value(path);
    out = g_strconcat("unix:path=", escaped, nullptr);
    g_free(escaped);
  }
  g_free(path);
  return out;
}

gboolean session_bus_reachable(void) {
  gchar *address = session_bus_address();
  if (address == nullptr) return FALSE;
  GDBusConnection *bus = g_dbus_connection_new_for_address_sync(
      address,
      (GDBusConnectionFlags)(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  if (bus == nullptr) return FALSE;
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return TRUE;
}

// Without a session bus, the toolkit's settings store (which writes through
// the bus, as the colour chooser's custom colours do) would warn on every
// write: keep the settings in memory for this process instead. A backend
// chosen in the environment stays.
void settings_without_session_bus(void) {
  const gchar *chosen = g_getenv("GSETTINGS_BACKEND");
  if (chosen != nullptr && *chosen != '\0') return;
  if (!session_bus_reachable()) g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
}

}  // namespace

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
  settings_without_session_bus();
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

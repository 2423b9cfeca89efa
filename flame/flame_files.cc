// "Load Flame" and "Save Flame": one file chooser for both, and the
// control-point text in and out.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "flame.h"
#include "frame.h"
#include "keloui.h"

namespace {

// Loads and saves config.cp through a single chooser window that is built on first use and hidden
// between uses. flame_file_open sets the direction and remembers the caller's two buttons; OK
// passes the chosen path to load_flame or save_flame, and only success hides the window. Loading
// parses into config.cp in place, then repairs the values, stores config and redraws the previews,
// in that order.
#define LOAD_BUFFER 10000

GtkWidget *chooser = nullptr;         // the window
GtkWidget *chooser_widget = nullptr;  // the file chooser in it
gboolean chooser_loading = TRUE;
GtkWidget *load_button = nullptr, *save_button = nullptr;
// The text read; one byte more than the most read, for the terminator.
char load_buffer[LOAD_BUFFER + 1];

void file_failed(const gchar *path) {
  // Saved first, before the calls below can change errno.
  const int e = errno;
  g_message("%s: %s", path, g_strerror(e));
}

void chooser_done(void) {
  gtk_widget_hide(chooser);
  // Both buttons are enabled whichever one was greyed; they are null once flame_file_destroy has
  // run.
  if (load_button) gtk_widget_set_sensitive(load_button, TRUE);
  if (save_button) gtk_widget_set_sensitive(save_button, TRUE);
}

void chooser_ok(GtkWidget *, gpointer) {
  gchar *path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser_widget));
  // Without a selected file GTK returns null, and the window simply stays open.
  if (path == nullptr) return;
  const gboolean ok = chooser_loading ? load_flame(path) : save_flame(path);
  g_free(path);
  if (ok) chooser_done();
}

void chooser_cancel(GtkWidget *, gpointer) { chooser_done(); }

// The renderer's guards, applied to a loaded flame before it is stored.
void make_renderable(control_point *cp) {
  cp->spatial_oversample = std::max(1, cp->spatial_oversample);
  cp->nbatches = std::max(1, cp->nbatches);
  // The negated comparison also catches NaN, which fails every ordered comparison.
  if (!(cp->spatial_filter_radius >= 0.0)) cp->spatial_filter_radius = 0.0;
  cp->white_level = std::clamp(cp->white_level, 0, 32767);
}

}  // namespace

gboolean load_flame(const gchar *path) {
  struct stat st;
  if (stat(path, &st) != 0) {
    file_failed(path);
    return FALSE;
  }
  // Opening a FIFO would wait for a writer and freeze the window, so the type is checked before
  // fopen.
  if (!S_ISREG(st.st_mode)) {
    g_message(_("%s: Is not a regular file"), path);
    return FALSE;
  }
  FILE *f = fopen(path, "r");
  if (f == nullptr) {
    file_failed(path);
    return FALSE;
  }
  int n = 0, c;
  // The count is tested first, so n is at most LOAD_BUFFER and the terminator still fits. c is an
  // int to keep EOF apart from the byte 0xFF.
  while (n < LOAD_BUFFER && (c = getc(f)) != EOF) {
    load_buffer[n++] = (char)c;
    // The semicolon is stored and ends the reading, so later control points in the file are
    // ignored.
    if (c == ';') break;
  }
  load_buffer[n] = '\0';
  fclose(f);
  // Kept now because the parser overwrites config.cp directly.
  const gint32 width = config.cp.width, height = config.cp.height;
  char *s = load_buffer;
  parse_control_point(&s, &config.cp);
  // A size below 1 would divide the previews' scale by zero: keep the old.
  if (config.cp.width < 1) config.cp.width = width;
  if (config.cp.height < 1) config.cp.height = height;
  make_renderable(&config.cp);
  kelo_procedural_db_set_data(FLAME_DATA_KEY, &config, sizeof config);
  set_flame_preview();
  set_edit_preview();
  return TRUE;
}

gboolean save_flame(const gchar *path) {
  FILE *f = fopen(path, "w");
  if (f == nullptr) {
    file_failed(path);
    return FALSE;
  }
  const gboolean written = print_control_point(f, &config.cp, FALSE);
  // Saved because fclose may overwrite errno.
  const int write_error = errno;
  // fclose writes out what is still buffered, so a full disk may show only here.
  const gboolean closed = fclose(f) == 0;
  if (written && closed) return TRUE;
  // The first failure tells why.
  if (!written) errno = write_error;
  file_failed(path);
  return FALSE;
}

void flame_file_open(gboolean loading, GtkWidget *load, GtkWidget *save) {
  // Returning before anything is stored keeps the direction and buttons of the chooser that is
  // already up.
  if (chooser != nullptr && gtk_widget_get_visible(chooser)) {
    gtk_window_present(GTK_WINDOW(chooser));
    return;
  }
  load_button = load, save_button = save;
  if (chooser == nullptr) {
    chooser = kelo_dialog_new(
        _("Load Flame"), "flame", kelo_standard_help_func, "filters/flame.html", GTK_WIN_POS_MOUSE,
        FALSE, TRUE, FALSE,
        _("OK"), G_CALLBACK(chooser_ok), (gpointer) nullptr, (gpointer) nullptr,
        (gpointer) nullptr, TRUE, FALSE,
        _("Cancel"), G_CALLBACK(chooser_cancel), (gpointer) nullptr, (gpointer) nullptr,
        (gpointer) nullptr, FALSE, TRUE,
        nullptr);
    // Resets chooser to null when the window is destroyed, so the next open builds a new one.
    g_signal_connect(chooser, "destroy", G_CALLBACK(gtk_widget_destroyed), &chooser);
    chooser_widget = gtk_file_chooser_widget_new(GTK_FILE_CHOOSER_ACTION_OPEN);
    gtk_widget_set_size_request(chooser_widget, 560, 360);
    gtk_box_pack_start(GTK_BOX(kelo_dialog_get_content_area(chooser)), chooser_widget, TRUE, TRUE, 0);
    gtk_widget_show_all(chooser_widget);
  }
  chooser_loading = loading;
  gtk_window_set_title(GTK_WINDOW(chooser), loading ? _("Load Flame") : _("Save Flame"));
  gtk_file_chooser_set_action(GTK_FILE_CHOOSER(chooser_widget),
                              loading ? GTK_FILE_CHOOSER_ACTION_OPEN : GTK_FILE_CHOOSER_ACTION_SAVE);
  gtk_widget_set_sensitive(loading ? save : load, FALSE);
  gtk_widget_show(chooser);
}

void flame_file_destroy(void) {
  if (chooser != nullptr) gtk_widget_destroy(chooser);
  // The destroy handler resets only chooser; the other pointers are cleared by hand.
  chooser_widget = nullptr;
  load_button = save_button = nullptr;
}

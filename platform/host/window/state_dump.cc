/*
 * Reads a window's live widget tree on a key press and appends it to a file as text. The key
 * handler writes the title and passes the window's child to dump_widget, which recurses through
 * containers. Menus go to dump_menu, which calls dump_widget back for each entry, so the path
 * grows by one label per level. No state is kept between presses.
 */
#include "state_dump.h"

#include <gdk/gdkkeysyms.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelo::host {

namespace {

// "title: T", then "label: TEXT" and "progress: TEXT FRACTION" for what is
// visible, "menu: PATH [insensitive]" for each menu item with its mnemonic
// underscores as set, and "--" to end the block.
void dump_widget(GtkWidget *w, const std::string &menu_path, FILE *out);

void dump_menu(GtkWidget *menu, const std::string &path, FILE *out) {
  // The returned list belongs to the caller but its widgets do not, so only the list is freed.
  GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *i = items; i != nullptr; i = i->next) dump_widget(GTK_WIDGET(i->data), path, out);
  g_list_free(items);
}

void dump_widget(GtkWidget *w, const std::string &menu_path, FILE *out) {
  // A separator is also a menu item to GTK, so it must be ruled out first or it would print as an
  // entry.
  if (GTK_IS_SEPARATOR_MENU_ITEM(w)) return;
  if (GTK_IS_MENU_ITEM(w)) {
    const char *label = gtk_menu_item_get_label(GTK_MENU_ITEM(w));
    const std::string path = menu_path + (label != nullptr ? label : "");
    fprintf(out, "menu: %s%s\n", path.c_str(), gtk_widget_get_sensitive(w) ? "" : " [insensitive]");
    // With "_File" holding "_Open", the inner entry prints as "_File/_Open".
    if (GtkWidget *sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w))) dump_menu(sub, path + "/", out);
    return;
  }
  if (GTK_IS_MENU_SHELL(w)) {
    dump_menu(w, menu_path, out);
    return;
  }
  // Tested after the menu branches, because the entries of a closed menu are not visible and would
  // otherwise be missing.
  if (!gtk_widget_is_visible(w)) return;
  if (GTK_IS_LABEL(w)) {
    const char *text = gtk_label_get_text(GTK_LABEL(w));
    if (text != nullptr && *text != '\0') fprintf(out, "label: %s\n", text);
  } else if (GTK_IS_PROGRESS_BAR(w)) {
    const char *text = gtk_progress_bar_get_text(GTK_PROGRESS_BAR(w));
    fprintf(out, "progress: %s %g\n", text != nullptr ? text : "",
            gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(w)));
  } else if (GTK_IS_CONTAINER(w)) {
    GList *children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList *c = children; c != nullptr; c = c->next) dump_widget(GTK_WIDGET(c->data), menu_path, out);
    g_list_free(children);
  }
}

}  // namespace

void install_state_dump(GtkWidget *window) {
  const char *path = getenv("KELO_WINDOW_DUMP");
  if (path == nullptr || *path == '\0') return;
  g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget *w, GdkEventKey *e, gpointer) {
                     // FALSE lets every other key go on to the window's usual handling.
                     if (e->keyval != GDK_KEY_F12) return gboolean(FALSE);
                     FILE *out = fopen(getenv("KELO_WINDOW_DUMP"), "a");
                     if (out == nullptr) return gboolean(TRUE);
                     fprintf(out, "title: %s\n", gtk_window_get_title(GTK_WINDOW(w)));
                     dump_widget(gtk_bin_get_child(GTK_BIN(w)), "", out);
                     fputs("--\n", out);
                     // Closing after each press flushes the block, so a reader sees it whole while
                     // the window stays open.
                     fclose(out);
                     return gboolean(TRUE);
                   }),
                   nullptr);
}

}  // namespace kelo::host

// Gradient pickers: a GtkMultiOptionMenu of every gradient name, split into
// pages of 20 linked by "More..." items, beside an 80 x 16 preview of the
// chosen gradient.
#ifndef GLAREX_GRADIENT_MENU_H
#define GLAREX_GRADIENT_MENU_H

#include <gtk/gtk.h>

#define GM_PREVIEW_WIDTH 80
#define GM_PREVIEW_HEIGHT 16
#define GM_PAGE_SIZE 20

typedef void (*GradientMenuCallback)(const gchar *gradient_name, gpointer data);

struct GradientPicker {
  GtkWidget *preview;      // 80 x 16 colour preview of the choice
  GtkWidget *option_menu;  // GtkMultiOptionMenu
  GradientMenuCallback callback;
  gpointer callback_data;
  gchar gradient_name[256];  // the current choice
};

// Every selectable name (the built-in ones, then the host's), and the live
// pickers.
extern gchar **gradient_names;
extern gint num_gradient_names;
extern GList *gradient_menus;

// Loads the names and forgets the pickers; once per dialog.
void gradient_menu_init(void);
// A picker showing default_name (or "%white" with a warning when the list
// has no such name); callback runs once now with the name shown and on every
// choice. The caller packs preview and option_menu; the picker lives as long
// as its option menu.
GradientPicker *gradient_menu_new(GradientMenuCallback callback, gpointer callback_data,
                                  const gchar *default_name);
// Reloads the names and rebuilds every picker's menu for its current name.
void gradient_menu_rescan(void);
// Draws the named gradient into an 80 x 16 preview, transparency over a
// checkerboard.
void gm_preview_draw(GtkWidget *preview, const gchar *name);

#endif

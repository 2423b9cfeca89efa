// GtkMultiOptionMenu: a push button that shows the chosen item of a menu and
// pops the menu up on a click, like an option menu, but whose menu may nest
// sub-menus; the item shown is the deepest active one.
#ifndef GLAREX_GTKMULTIOPTIONMENU_H
#define GLAREX_GTKMULTIOPTIONMENU_H

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define GTK_TYPE_MULTI_OPTION_MENU (gtk_multi_option_menu_get_type())
#define GTK_MULTI_OPTION_MENU(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), GTK_TYPE_MULTI_OPTION_MENU, GtkMultiOptionMenu))
#define GTK_IS_MULTI_OPTION_MENU(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), GTK_TYPE_MULTI_OPTION_MENU))

struct GtkMultiOptionMenu {
  GtkButton button;
  GtkWidget *menu;       // the attached menu, or NULL
  GtkWidget *menu_item;  // the item whose label the button shows (one reference held)
  guint16 width;         // widest natural width of the visible items, sub-menus included
  guint16 height;        // tallest natural height of those items
};

struct GtkMultiOptionMenuClass {
  GtkButtonClass parent_class;
};

GType gtk_multi_option_menu_get_type(void);
GtkWidget *gtk_multi_option_menu_new(void);
GtkWidget *gtk_multi_option_menu_get_menu(GtkMultiOptionMenu *option_menu);
void gtk_multi_option_menu_set_menu(GtkMultiOptionMenu *option_menu, GtkWidget *menu);
void gtk_multi_option_menu_remove_menu(GtkMultiOptionMenu *option_menu);
// Makes item `index` of the top menu active and shows the deepest active item.
void gtk_multi_option_menu_set_history(GtkMultiOptionMenu *option_menu, gint index);

// Where the menu pops up, in screen coordinates: (x, y) is the widget's
// origin on the screen, widget_width/height its size, menu_width/height the
// menu's; active_height is the active item's height (0 without one) and
// above_height the heights of the items above it (of all items without one).
void gtk_multi_option_menu_place(gint x, gint y, gint widget_width, gint widget_height,
                                 gint menu_width, gint menu_height, gint active_height,
                                 gint above_height, gint screen_width, gint screen_height,
                                 gint *menu_x, gint *menu_y);

G_END_DECLS

#endif

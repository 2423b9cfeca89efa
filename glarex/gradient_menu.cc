/*
 * Builds gradient pickers, each an option menu with a preview strip, from one shared list of
 * names. gradient_menu_init loads that list and has to run before gradient_menu_new, which builds
 * a menu, settles the starting name and registers the picker. Choosing an item stores its name in
 * the picker, redraws the preview and calls the owner's callback. gradient_menu_rescan reloads the
 * names and rebuilds the menus of all registered pickers; a picker is unregistered and freed when
 * its option menu is destroyed.
 */
#include "gradient_menu.h"

#include <vector>

#include "frame.h"
#include "gradients.h"
#include "gtkmultioptionmenu.h"
#include "keloui.h"
#include "preview_renderer.h"

// Replaced as a whole on each reload, so pointers into it must not be kept across
// gm_gradient_get_list.
gchar **gradient_names = nullptr;
gint num_gradient_names = 0;
GList *gradient_menus = nullptr;

namespace {

constexpr const char kItemName[] = "glarex-gradient-name";

// g_strfreev accepts null, so the first load needs no special case.
void gm_gradient_get_list(void) {
  g_strfreev(gradient_names);
  gradient_names = gradient_get_list(&num_gradient_names);
}

void redraw_if_shown(GtkWidget *preview) {
  if (gtk_widget_get_visible(preview) && gtk_widget_get_mapped(preview))
    kelo_preview_redraw(preview);
}

// The picker now shows `name`: keep it, draw it and tell the owner.
void gm_choose(GradientPicker *picker, const gchar *name) {
  gradient_name_copy(picker->gradient_name, name);
  gm_preview_draw(picker->preview, picker->gradient_name);
  redraw_if_shown(picker->preview);
  if (picker->callback != nullptr) picker->callback(picker->gradient_name, picker->callback_data);
}

void gm_item_callback(GtkWidget *item, gpointer data) {
  const auto *name = static_cast<const gchar *>(g_object_get_data(G_OBJECT(item), kItemName));
  if (name != nullptr) gm_choose(static_cast<GradientPicker *>(data), name);
}

GtkWidget *insensitive_item(const gchar *label) {
  GtkWidget *item = gtk_menu_item_new_with_label(label);
  gtk_widget_set_sensitive(item, FALSE);
  gtk_widget_show(item);
  return item;
}

// The page chain, built front to back: page k holds names 20 k .. 20 k + 19;
// every page but the last starts with "More..." (the next page) and an empty
// item. The active item of a page is the default name where it sits on that
// page, "More..." on the pages before the last page holding it, and the
// page's first name otherwise. *found is the default name from the list, or
// NULL when the list has none.
GtkWidget *gm_menu_create_sub_menus(GradientPicker *picker, const gchar *default_name,
                                    const gchar **found) {
  *found = nullptr;
  std::vector<GtkWidget *> pages;
  std::vector<gint> active;
  gint found_page = -1;
  for (gint start = 0; start < num_gradient_names; start += GM_PAGE_SIZE) {
    GtkWidget *menu = gtk_menu_new();
    gint active_i = 0;
    for (gint i = start; i < num_gradient_names && i < start + GM_PAGE_SIZE; i++) {
      const gchar *name = gradient_names[i];
      GtkWidget *item = gtk_menu_item_new_with_label(name);
      // The item owns a copy of its name, freed along with it, so the callback does not depend on
      // gradient_names.
      g_object_set_data_full(G_OBJECT(item), kItemName, g_strdup(name), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(gm_item_callback), picker);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
      gtk_widget_show(item);
      if (g_strcmp0(name, default_name) == 0) {
        *found = name;
        active_i = i - start;
        found_page = static_cast<gint>(pages.size());
      }
    }
    pages.push_back(menu);
    active.push_back(active_i);
  }
  const gint npages = static_cast<gint>(pages.size());
  for (gint k = 0; k < npages; k++) {
    gint active_i = active[k];
    if (k + 1 < npages) {
      // The shift by 2 makes up for the two items put in front. With 45 names and the default at
      // 25, page 0 activates item 0, page 1 item 5 + 2 = 7, and page 2, which has no extra items,
      // its item 0.
      active_i = k < found_page ? 0 : active_i + 2;
      gtk_menu_shell_prepend(GTK_MENU_SHELL(pages[k]), insensitive_item(""));
      GtkWidget *more = gtk_menu_item_new_with_label(_("More..."));
      // Each page hangs from the one before it, so returning the first page hands over the whole
      // chain.
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(more), pages[k + 1]);
      gtk_menu_shell_prepend(GTK_MENU_SHELL(pages[k]), more);
      gtk_widget_show(more);
    }
    gtk_menu_set_active(GTK_MENU(pages[k]), static_cast<guint>(active_i));
  }
  return npages > 0 ? pages[0] : nullptr;
}

// With no names, the picker keeps its name and the callback is not called. Otherwise gm_choose
// runs during the build, so an owner must expect its callback before gradient_menu_new has
// returned, and again at each rescan.
GtkWidget *gm_menu_new(GradientPicker *picker, const gchar *default_name) {
  if (num_gradient_names <= 0) {
    GtkWidget *menu = gtk_menu_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), insensitive_item(_("none")));
    gtk_menu_set_active(GTK_MENU(menu), 0);
    return menu;
  }
  const gchar *found = nullptr;
  GtkWidget *menu = gm_menu_create_sub_menus(picker, default_name, &found);
  if (found == nullptr) {
    found = gradient_names[0];
    g_warning(_("Not found \"%s\": used \"%s\" instead"), default_name, found);
  }
  // The name may be the picker's own buffer: copy through a temporary.
  gchar *name = g_strdup(found);
  gm_choose(picker, name);
  g_free(name);
  return menu;
}

// Ends the picker's life, so the owner must not use its pointer after the option menu is gone.
void gm_option_menu_destroyed(GtkWidget *, gpointer data) {
  gradient_menus = g_list_remove(gradient_menus, data);
  g_free(data);
}

}  // namespace

void gradient_menu_init(void) {
  gm_gradient_get_list();
  // Frees the links only; the pickers themselves are freed by their menus' destroy handler.
  g_list_free(gradient_menus);
  gradient_menus = nullptr;
}

GradientPicker *gradient_menu_new(GradientMenuCallback callback, gpointer callback_data,
                                  const gchar *default_name) {
  auto *picker = static_cast<GradientPicker *>(g_malloc0(sizeof(GradientPicker)));
  picker->callback = callback;
  picker->callback_data = callback_data;
  gradient_name_copy(picker->gradient_name, default_name);
  // The preview has to exist before the menu is built, because gm_choose draws into it.
  picker->preview = kelo_preview_new(KELO_PREVIEW_COLOR, GM_PREVIEW_WIDTH, GM_PREVIEW_HEIGHT);
  picker->option_menu = gtk_multi_option_menu_new();
  gtk_multi_option_menu_set_menu(GTK_MULTI_OPTION_MENU(picker->option_menu),
                                 gm_menu_new(picker, picker->gradient_name));
  gtk_widget_show(picker->preview);
  gtk_widget_show(picker->option_menu);
  gradient_menus = g_list_append(gradient_menus, picker);
  g_signal_connect(picker->option_menu, "destroy", G_CALLBACK(gm_option_menu_destroyed), picker);
  return picker;
}

void gradient_menu_rescan(void) {
  // The old menus are removed from all pickers before the names are reloaded. Each rebuild asks
  // for the picker's current name, which survives if it is still listed and otherwise gives way to
  // the first name.
  for (GList *l = gradient_menus; l != nullptr; l = l->next)
    gtk_multi_option_menu_remove_menu(
        GTK_MULTI_OPTION_MENU(static_cast<GradientPicker *>(l->data)->option_menu));
  gm_gradient_get_list();
  for (GList *l = gradient_menus; l != nullptr; l = l->next) {
    auto *picker = static_cast<GradientPicker *>(l->data);
    gtk_multi_option_menu_set_menu(GTK_MULTI_OPTION_MENU(picker->option_menu),
                                   gm_menu_new(picker, picker->gradient_name));
  }
}

void gm_preview_draw(GtkWidget *preview, const gchar *name) {
  guchar values[GM_PREVIEW_WIDTH * 4];
  gradient_get_values(name, values, GM_PREVIEW_WIDTH);
  guchar row[GM_PREVIEW_WIDTH * 3];
  // One computed row serves four lines, so the height must be a multiple of 4 for the last band to
  // stay inside the preview.
  for (gint y = 0; y < GM_PREVIEW_HEIGHT; y += 4) {
    for (gint x = 0; x < GM_PREVIEW_WIDTH; x++) preview_rgba_to_rgb(row + 3 * x, x, y, values + 4 * x);
    for (gint j = 0; j < 4; j++) kelo_preview_draw_row(preview, row, 0, y + j, GM_PREVIEW_WIDTH);
  }
}

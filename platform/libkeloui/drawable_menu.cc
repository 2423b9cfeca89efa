// A menu of the drawables of every open image.
#include "keloui_private.h"

namespace {

// Fills an option menu by walking the images and their drawables, keeping those that pass the
// constraint and noting whether the requested one is among them. The starting choice is reported
// to the callback directly, while later choices reach it through drawable_chosen. Both paths
// deliver a drawable id and the caller's data.
constexpr const char kMenuKey[] = "kelo-drawable-menu";

// Owned by the combo box through its object data; the item handlers hold bare pointers to it.
struct DrawableMenu {
  KeloMenuCallback callback;
  gpointer data;
};

void drawable_chosen(GtkWidget *item, gpointer menu) {
  DrawableMenu *m = static_cast<DrawableMenu *>(menu);
  if (m->callback != nullptr)
    m->callback(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), KELOUI_ITEM_DATA)), m->data);
}

// "<file basename>-<image id>/<drawable name>-<drawable id>"
gchar *drawable_label(gint32 image_id, gint32 drawable_id) {
  gchar *filename = kelo_image_get_filename(image_id);
  gchar *base = filename != nullptr ? g_path_get_basename(filename) : g_strdup(_("Untitled"));
  gchar *name = kelo_drawable_name(drawable_id);
  // A file photo.png as image 3 with drawable 7 named Background gives "photo.png-3/Background-7".
  gchar *label = g_strdup_printf("%s-%d/%s-%d", base, image_id,
                                 name != nullptr ? name : _("Untitled"), drawable_id);
  g_free(name);
  g_free(base);
  g_free(filename);
  return label;
}

}  // namespace

GtkWidget *kelo_drawable_menu_new(KeloConstraintFunc constraint, KeloMenuCallback callback,
                                  gpointer data, gint32 active_drawable) {
  GtkWidget *combo = kelo_option_menu_new2(FALSE, nullptr, nullptr, nullptr, nullptr);
  DrawableMenu *menu = g_new0(DrawableMenu, 1);
  menu->callback = callback;
  menu->data = data;
  g_object_set_data_full(G_OBJECT(combo), kMenuKey, menu, g_free);

  gint32 first = -1;
  gboolean any = FALSE, active_found = FALSE;
  gint nimages = 0;
  gint32 *images = kelo_image_list(&nimages);
  for (gint i = 0; images != nullptr && i < nimages; i++) {
    gint ndrawables = 0;
    gint32 *drawables = kelo_image_get_drawables(images[i], &ndrawables);
    for (gint j = 0; drawables != nullptr && j < ndrawables; j++) {
      if (constraint != nullptr && !constraint(images[i], drawables[j], data)) continue;
      gchar *label = drawable_label(images[i], drawables[j]);
      kelo_option_menu_insert(combo, -1, label, GINT_TO_POINTER(drawables[j]),
                              G_CALLBACK(drawable_chosen), menu);
      g_free(label);
      if (!any) first = drawables[j];
      any = TRUE;
      if (drawables[j] == active_drawable) active_found = TRUE;
    }
    g_free(drawables);
  }
  g_free(images);

  // A drawable the constraint rejected counts as not found. With 4, 7 and 9 listed, asking for 7
  // chooses 7 and asking for 12 chooses 4.
  gint32 chosen = active_found ? active_drawable : first;
  if (!any) {
    // Carries -1, the value chosen has when nothing passed, so set_history below can match this
    // item.
    GtkWidget *none = kelo_option_menu_insert(combo, -1, _("(none)"), GINT_TO_POINTER(-1),
                                              nullptr, nullptr);
    gtk_widget_set_sensitive(none, FALSE);
  }
  kelo_option_menu_set_history(combo, GINT_TO_POINTER(chosen));
  // Runs before the combo box is returned, so the callback cannot count on the caller having
  // stored it.
  if (callback != nullptr) callback(chosen, data);
  return combo;
}

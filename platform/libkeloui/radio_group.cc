// A column of radio buttons carrying values, optionally in a titled frame.
#include <cstdarg>

#include "keloui_private.h"

namespace {
// Builds a column of radio buttons from variable arguments: label, value and an optional place to
// store the button, ended by a NULL label. The result is the column or a frame around it, and
// kelo_radio_group_get_box finds the column from either.
constexpr const char kBoxKey[] = "kelo-radio-group-box";
}

GtkWidget *kelo_radio_group_new2(gboolean in_frame, const gchar *frame_title,
                                 GCallback callback, gpointer data, gpointer initial, ...) {
  GtkWidget *vbox = keloui_shown(gtk_box_new(GTK_ORIENTATION_VERTICAL, 1));
  gtk_container_set_border_width(GTK_CONTAINER(vbox), 2);

  GSList *group = nullptr;
  GtkWidget *active = nullptr;
  va_list args;
  va_start(args, initial);
  for (;;) {
    const gchar *label = va_arg(args, const gchar *);
    if (label == nullptr) break;
    gpointer value = va_arg(args, gpointer);
    GtkWidget **widget_ptr = va_arg(args, GtkWidget **);
    GtkWidget *button = keloui_shown(gtk_radio_button_new_with_label(group, label));
    // Adding a button changes the head of the group's list, so it is read again for the next one.
    group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(button));
    gtk_box_pack_start(GTK_BOX(vbox), button, FALSE, FALSE, 0);
    g_object_set_data(G_OBJECT(button), KELOUI_ITEM_DATA, value);
    if (widget_ptr != nullptr) *widget_ptr = button;
    // The first match wins. Without one, GTK's own choice stays, which is the first button.
    if (value == initial && active == nullptr) active = button;
  }
  va_end(args);
  if (active != nullptr) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(active), TRUE);

  // Connected once the initial state is set, so building the group calls
  // nothing of the plug-in's (whose preview may not exist yet).
  if (callback != nullptr) {
    GList *children = gtk_container_get_children(GTK_CONTAINER(vbox));
    // A change of choice toggles two buttons, so the callback runs for the one going off as well
    // as the one going on.
    for (GList *l = children; l != nullptr; l = l->next)
      g_signal_connect(l->data, "toggled", callback, data);
    g_list_free(children);
  }

  GtkWidget *top = vbox;
  if (in_frame) {
    top = keloui_shown(gtk_frame_new(frame_title));
    gtk_container_add(GTK_CONTAINER(top), vbox);
  }
  g_object_set_data(G_OBJECT(top), kBoxKey, vbox);
  return top;
}

// Gives NULL for a widget that was not returned by kelo_radio_group_new2.
GtkWidget *kelo_radio_group_get_box(GtkWidget *group) {
  g_return_val_if_fail(GTK_IS_WIDGET(group), nullptr);
  return static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(group), kBoxKey));
}

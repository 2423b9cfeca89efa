// Update helpers: store a control's value into the plug-in's values record.
#include <cmath>

#include "keloui_private.h"

gint keloui_double_to_int(gdouble value) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  // Both limits are exact in double; anything truncating into range converts.
  if (value >= 2147483648.0) return G_MAXINT32;
  // The cast drops the fraction, so -2147483648.5 still converts, to -2147483648.
  if (value <= -2147483649.0) return G_MININT32;
  return static_cast<gint>(value);
}

void kelo_int_adjustment_update(GtkAdjustment *adjustment, gpointer data) {
  *static_cast<gint *>(data) = keloui_double_to_int(gtk_adjustment_get_value(adjustment));
}

void kelo_double_adjustment_update(GtkAdjustment *adjustment, gpointer data) {
  *static_cast<gdouble *>(data) = gtk_adjustment_get_value(adjustment);
}

void kelo_toggle_button_update(GtkWidget *widget, gpointer data) {
  *static_cast<gint *>(data) = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)) ? 1 : 0;
}

// Switching a radio group toggles two buttons, the old one and the new. Only the active one may
// write, or the old button's value could end up stored.
void kelo_radio_button_update(GtkWidget *widget, gpointer data) {
  if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)))
    *static_cast<gint *>(data) =
        GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), KELOUI_ITEM_DATA));
}

// An item without KELOUI_ITEM_DATA stores 0, since a null pointer converts to that.
void kelo_menu_item_update(GtkWidget *widget, gpointer data) {
  *static_cast<gint *>(data) =
      GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), KELOUI_ITEM_DATA));
}

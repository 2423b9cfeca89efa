// Tooltips. GTK 3 keeps a tooltip per widget and shows it by itself, so there
// is no tooltip group to start or stop: kelo_help_init and kelo_help_free are
// kept for the plug-ins' call order and have nothing to do.
#include "keloui_private.h"

void kelo_help_init(void) {}

void kelo_help_free(void) {}

void kelo_help_set_help_data(GtkWidget *widget, const gchar *tooltip, const gchar *help_id) {
  g_return_if_fail(GTK_IS_WIDGET(widget));
  gtk_widget_set_tooltip_text(widget, tooltip);
  g_object_set_data_full(G_OBJECT(widget), "kelo-help-id", g_strdup(help_id), g_free);
}

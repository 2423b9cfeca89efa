// Pieces shared by the libkeloui modules; not part of the plug-ins' interface.
#ifndef KELOUI_PRIVATE_H
#define KELOUI_PRIVATE_H

#include <libintl.h>

#include "keloui.h"

// The library's texts live in the plug-ins' catalogue.
#define KELOUI_TEXT_DOMAIN "kelo-std-plugins"
#ifndef _
#define _(String) dgettext(KELOUI_TEXT_DOMAIN, String)
#endif

// Object data of every item of a radio group, option menu or drawable menu.
#define KELOUI_ITEM_DATA "kelo-item-data"

// Remembers `target` under `key` on `owner` without keeping it alive: the
// lookup gives NULL once the target is gone.
void keloui_set_object(gpointer owner, const gchar *key, gpointer target);
gpointer keloui_get_object(gpointer owner, const gchar *key);

// Truncates toward zero and clamps to the gint range; NaN gives 0.
gint keloui_double_to_int(gdouble value);

// Shows the widget when the caller builds in the old style (show each widget).
static inline GtkWidget *keloui_shown(GtkWidget *widget) {
  gtk_widget_show(widget);
  return widget;
}

#endif

// Interactive runs until the dialog is part of this program: they fail with
// a message instead of painting with settings nobody chose.
#include "dialog.h"

#include "frame.h"

gint create_brushmill(void) {
  g_message("%s", _("Brushmill: the dialog is not built in this version"));
  return -1;
}

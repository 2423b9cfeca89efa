// Stand-in until the dialogs exist: interactive runs end without rendering.
#include "dialog.h"

#include "frame.h"

gboolean dlg_run(void) {
  g_message("%s", _("Glarex: the dialog is not available in this build"));
  return FALSE;
}

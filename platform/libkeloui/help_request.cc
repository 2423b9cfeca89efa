// The help button and F1 of a dialog ask the host's help system.
#include "keloui_private.h"

void kelo_standard_help_func(const gchar *help_data) {
  if (help_data != nullptr) kelo_help(help_data);
}

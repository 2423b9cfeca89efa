// Saving a flare definition into the user's flare directory.
#ifndef GLAREX_FLARE_SAVE_H
#define GLAREX_FLARE_SAVE_H

#include <glib.h>

#include "flare.h"

// Writes the record to its file; a record without one gets a file in the
// writable directory of glarex_path_list. Without a flare path the user is
// told once per process how to set one up, and nothing is written.
void glarex_save(Glarex *glarex);

// Set once the not-saved message has been shown.
extern gboolean message_ok;

#endif

// Xenotone: the plug-in's values, its filter and its dialog.
#ifndef XENOTONE_XENOTONE_H
#define XENOTONE_XENOTONE_H

#include "colormap.h"
#include "kelo.h"

#define XENOTONE_PROCEDURE "plug_in_xenotone"
#define XENOTONE_DATA_KEY "plug_in_xenotone"

extern XenotoneValues wvals;

// The filter over the drawable's selection.
void xenotone(KeloDrawable *drawable);
// The dialog; 1 after OK, 0 when cancelled or closed.
// An entry of the plug-in's windows (KELO_FRAME_UI_ENTRY).
extern "C" gint xenotone_dialog(void);

#endif

// Xenotone2: the plug-in's values, its filter and its dialog.
#ifndef XENOTONE_XENOTONE2_H
#define XENOTONE_XENOTONE2_H

#include "colormap2.h"
#include "kelo.h"

#define XENOTONE2_PROCEDURE "plug_in_xenotone2"
#define XENOTONE2_DATA_KEY "plug_in_xenotone2"

extern Xenotone2Values wvals;

// The filter over the drawable's selection.
void xenotone2(KeloDrawable *drawable);
// The dialog; 1 after OK, 0 when cancelled or closed.
// An entry of the plug-in's windows (KELO_FRAME_UI_ENTRY).
extern "C" gint xenotone2_dialog(void);

#endif

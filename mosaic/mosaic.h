// The mosaic driver's state, shared with its dialog.
#ifndef MOSAIC_MOSAIC_H
#define MOSAIC_MOSAIC_H

#include "kelo.h"
#include "params.h"

extern MosaicParams mvals;  // the settings, stored under MOSAIC_DATA_KEY

// Runs the dialog on mvals; 1 when the user pressed OK.
// An entry of the plug-in's windows (KELO_FRAME_UI_ENTRY).
extern "C" gint mosaic_dialog(void);
// The filter over drawable's selection.
void mosaic(KeloDrawable *drawable);

#endif

// The sinus driver's state, shared with its dialog.
#ifndef SINUS_SINUS_H
#define SINUS_SINUS_H

#include "kelo.h"
#include "pattern.h"
#include "preview.h"
#include "settings.h"

extern SinusVals svals;                 // the settings, stored under SINUS_DATA_KEY
extern gboolean drawable_is_grayscale;  // interactive run on a gray drawable
extern KeloDrawable *drawable;          // the drawable of the current run
extern SinusPreview thePreview;         // size of the dialog's preview

// prepare_coef with the current settings and the host's palette.
void sinus_prepare_coef(SinusParams *params);
// Renders the selection of drawable.
void sinus(void);

#endif

// The size of the live preview: the whole drawable scaled down to at most
// 100 pixels a side, never less than 1.
#ifndef SINUS_PREVIEW_H
#define SINUS_PREVIEW_H

#include <glib.h>

#define SINUS_PREVIEW_SIZE 100

struct SinusPreview {
  gint width, height;  // pixels
  gint bpp;            // always 3
  gdouble scale;       // drawable pixels per preview pixel
};

// Sizes preview for a drawable of width x height pixels (both positive).
void mw_preview_build_virgin(SinusPreview *preview, guint width, guint height);

#endif

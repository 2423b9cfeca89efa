/*
 * Fits a drawable into the preview square: the longer side becomes 100 pixels, and scale and the
 * shorter side follow from it.
 */
#include "preview.h"

#include <algorithm>
#include <cmath>

namespace {
// The shorter side of a very long drawable would truncate to 0 pixels.
gint preview_side(double pixels) {
  return (gint)std::clamp(std::trunc(pixels), 1.0, (double)SINUS_PREVIEW_SIZE);
}
}  // namespace

void mw_preview_build_virgin(SinusPreview *preview, guint width, guint height) {
  if (width > height) {
    preview->width = SINUS_PREVIEW_SIZE;
    preview->scale = (double)width / SINUS_PREVIEW_SIZE;
    // For 800 x 2, scale is 8 and the height 0.25, which the clamp lifts to 1.
    preview->height = preview_side((double)height / preview->scale);
  } else {
    preview->height = SINUS_PREVIEW_SIZE;
    preview->scale = (double)height / SINUS_PREVIEW_SIZE;
    preview->width = preview_side((double)width / preview->scale);
  }
  preview->bpp = 3;
}

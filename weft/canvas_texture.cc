#include "canvas_texture.h"

void weft_texture_row(gint r, gint32 direction, gint8 texels[kWeftTextureSize]) {
  const gint n = kWeftTextureSize;
  const gint row = ((r % n) + n) % n;
  // Index steps per texture column (xm) and row (ym), and the offset.
  gint xm = 1, ym = n, offs = 0;
  switch (direction) {
    case WEFT_TOP_LEFT:
      xm = -1, ym = n, offs = n - 1;
      break;
    case WEFT_BOTTOM_LEFT:
      xm = n, ym = 1, offs = 0;
      break;
    case WEFT_BOTTOM_RIGHT:
      xm = n, ym = -1, offs = n - 1;
      break;
    default:
      break;
  }
  for (gint c = 0; c < n; c++) texels[c] = sdata[offs + row * ym + c * xm];
}

/*
 * Evaluates the per-channel curve for the 256 byte values once and stores the results in tables,
 * so rendering a row needs lookups only and no sine.
 */
#include "colormap.h"

#include <cmath>

namespace {

// trunc(x) as a 16-bit value: saturated, NaN gives 0.
gint saturate_int16(gdouble x) {
  if (std::isnan(x)) return 0;
  if (x < -32768.0) return -32768;
  if (x > 32767.0) return 32767;
  return (gint)x;
}

}  // namespace

gint xenotone_map_channel(gint v, gdouble stretch, gint32 mode) {
  // v = 128 gives angle 0: with stretch 128 the sine mode yields 128 and the cosine mode 256,
  // which is clipped to 255.
  gdouble angle = (v * 0.0078125 - 1.0) * G_PI;
  gdouble curve;
  if (mode == XENOTONE_SINE)
    curve = std::sin(angle) + 1.0;
  else if (mode == XENOTONE_COSINE)
    curve = std::cos(angle) + 1.0;
  else
    return v;
  gint c = saturate_int16(std::trunc(stretch) * curve);
  return c == 256 ? 255 : c;
}

void transform(gint16 *r, gint16 *g, gint16 *b, const XenotoneValues &vals) {
  *r = (gint16)xenotone_map_channel(*r, vals.redstretch, vals.redmode);
  *g = (gint16)xenotone_map_channel(*g, vals.greenstretch, vals.greenmode);
  *b = (gint16)xenotone_map_channel(*b, vals.bluestretch, vals.bluemode);
}

ChannelTables xenotone_tables(const XenotoneValues &vals) {
  ChannelTables t;
  for (gint v = 0; v < 256; v++) {
    gint16 r = (gint16)v, g = (gint16)v, b = (gint16)v;
    transform(&r, &g, &b, vals);
    // Only exactly 256 was clipped, so larger results wrap: stretch 200 with cosine at v = 128
    // gives 400, stored as 144.
    t.table[0][v] = (guint8)(r & 0xff);
    t.table[1][v] = (guint8)(g & 0xff);
    t.table[2][v] = (guint8)(b & 0xff);
  }
  return t;
}

void xenotone_render_row(const guchar *src, guchar *dest, gsize width, guint bpp,
                         const ChannelTables &tables) {
  map_channels_row(src, dest, width, bpp, tables);
}

// Xenotone's colour map: each of red, green and blue passes through a sine or
// a cosine curve over one period, scaled by the channel's stretch, or is left
// alone. The map of a channel depends only on its own byte, so a whole
// picture is mapped through three 256-entry tables built from `transform`.
#ifndef XENOTONE_COLORMAP_H
#define XENOTONE_COLORMAP_H

#include <glib.h>

#include <cstddef>

#include "channel_tables.h"

// Channel modes.
enum { XENOTONE_SINE = 0, XENOTONE_COSINE = 1, XENOTONE_NONE = 2 };

// The values record, stored byte for byte under "plug_in_xenotone".
struct XenotoneValues {
  gdouble redstretch = 128.0;
  gdouble greenstretch = 128.0;
  gdouble bluestretch = 128.0;
  gint32 redmode = XENOTONE_COSINE;
  gint32 greenmode = XENOTONE_SINE;
  gint32 bluemode = XENOTONE_SINE;
  gint32 unused = 0;  // the tail padding, explicit so that stored records are defined
};
static_assert(sizeof(XenotoneValues) == 40);
static_assert(offsetof(XenotoneValues, greenstretch) == 8);
static_assert(offsetof(XenotoneValues, bluestretch) == 16);
static_assert(offsetof(XenotoneValues, redmode) == 24);
static_assert(offsetof(XenotoneValues, greenmode) == 28);
static_assert(offsetof(XenotoneValues, bluemode) == 32);
static_assert(offsetof(XenotoneValues, unused) == 36);

// One channel value v (0..255) with its stretch and mode: the 16-bit result
// trunc(trunc(stretch) * (curve + 1)), 256 clipped to 255. The product is
// saturated to the 16-bit range before it becomes an integer (NaN gives 0),
// so any stretch from a parameter or the store is safe.
gint xenotone_map_channel(gint v, gdouble stretch, gint32 mode);

// Maps one pixel's three channel values in place with the record's stretches
// and modes.
void transform(gint16 *r, gint16 *g, gint16 *b, const XenotoneValues &vals);

// The low byte of each channel's result for every input byte.
ChannelTables xenotone_tables(const XenotoneValues &vals);

// The row mapper: width pixels of bpp (>= 3) bytes, the first three through
// the tables, the others (alpha) copied. src and dest may be the same buffer.
void xenotone_render_row(const guchar *src, guchar *dest, gsize width, guint bpp,
                         const ChannelTables &tables);

#endif

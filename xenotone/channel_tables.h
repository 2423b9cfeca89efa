// Per-channel byte tables and the row loop that applies them. Where the CPU
// has 64-byte permutes (AVX-512 VBMI) the row goes through them 64 bytes at a
// time; otherwise, and for the tail, byte by byte. Both give the same bytes.
#ifndef XENOTONE_CHANNEL_TABLES_H
#define XENOTONE_CHANNEL_TABLES_H

#include <glib.h>

struct ChannelTables {
  alignas(64) guint8 table[3][256];  // red, green, blue
};

// Maps width pixels of bpp (>= 3) bytes: the first three through the tables,
// the others (alpha) copied. src and dest may be the same buffer.
void map_channels_row(const guchar *src, guchar *dest, gsize width, guint bpp,
                      const ChannelTables &tables);
// The byte-by-byte loop alone (the fallback; exposed for tests and benchmarks).
void map_channels_row_portable(const guchar *src, guchar *dest, gsize width, guint bpp,
                               const ChannelTables &tables);

#endif

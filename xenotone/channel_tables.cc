#include "channel_tables.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define XENOTONE_HAVE_VBMI 1
#endif

void map_channels_row_portable(const guchar *src, guchar *dest, gsize width, guint bpp,
                               const ChannelTables &tables) {
  const guint8 *tr = tables.table[0], *tg = tables.table[1], *tb = tables.table[2];
  if (bpp == 3) {
    for (gsize i = 0; i < width; i++, src += 3, dest += 3) {
      guchar r = tr[src[0]], g = tg[src[1]], b = tb[src[2]];
      dest[0] = r;
      dest[1] = g;
      dest[2] = b;
    }
    return;
  }
  for (gsize i = 0; i < width; i++, src += bpp, dest += bpp) {
    guchar r = tr[src[0]], g = tg[src[1]], b = tb[src[2]];
    for (guint k = 3; k < bpp; k++) dest[k] = src[k];
    dest[0] = r;
    dest[1] = g;
    dest[2] = b;
  }
}

#ifdef XENOTONE_HAVE_VBMI
namespace {

// Lane masks of one 64-byte block: bit l is set when byte l of the block
// belongs to channel `channel` of pixels of bpp bytes, the block starting
// `phase` bytes into a pixel.
guint64 lane_mask(guint bpp, guint phase, guint channel) {
  guint64 mask = 0;
  for (guint l = 0; l < 64; l++)
    if ((phase + l) % bpp == channel) mask |= (guint64)1 << l;
  return mask;
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i lookup(
    const __m512i t[4], __m512i x, __mmask64 high) {
  // Two 128-entry permutes (index bits 0..6), picked by the index's top bit.
  return _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(t[0], x, t[1]),
                                _mm512_permutex2var_epi8(t[2], x, t[3]));
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void map_channels_row_vbmi(
    const guchar *src, guchar *dest, gsize width, guint bpp, const ChannelTables &tables) {
  __m512i t[3][4];
  for (int c = 0; c < 3; c++)
    for (int k = 0; k < 4; k++) t[c][k] = _mm512_load_si512(tables.table[c] + 64 * k);
  // 64 = 1 (mod 3): with 3-byte pixels the lane pattern repeats every three
  // blocks; with 4-byte pixels every block.
  guint phases = bpp == 3 ? 3 : 1;
  __mmask64 green[3], blue[3], rest[3];
  for (guint p = 0; p < phases; p++) {
    guint phase = (64 * p) % bpp;
    green[p] = lane_mask(bpp, phase, 1);
    blue[p] = lane_mask(bpp, phase, 2);
    rest[p] = ~(lane_mask(bpp, phase, 0) | green[p] | blue[p]);
  }
  // Whole groups of blocks, so that the rest starts on a pixel.
  gsize n = width * bpp, group = 64 * phases, i = 0;
  while (i + group <= n)
    for (guint p = 0; p < phases; p++, i += 64) {
      __m512i x = _mm512_loadu_si512(src + i);
      __mmask64 high = _mm512_movepi8_mask(x);
      __m512i out = lookup(t[0], x, high);
      out = _mm512_mask_blend_epi8(green[p], out, lookup(t[1], x, high));
      out = _mm512_mask_blend_epi8(blue[p], out, lookup(t[2], x, high));
      out = _mm512_mask_blend_epi8(rest[p], out, x);
      _mm512_storeu_si512(dest + i, out);
    }
  map_channels_row_portable(src + i, dest + i, (n - i) / bpp, bpp, tables);
}

}  // namespace
#endif

void map_channels_row(const guchar *src, guchar *dest, gsize width, guint bpp,
                      const ChannelTables &tables) {
#ifdef XENOTONE_HAVE_VBMI
  static const bool vbmi = __builtin_cpu_supports("avx512vbmi") &&
                           __builtin_cpu_supports("avx512bw");
  if (vbmi && (bpp == 3 || bpp == 4)) {
    map_channels_row_vbmi(src, dest, width, bpp, tables);
    return;
  }
#endif
  map_channels_row_portable(src, dest, width, bpp, tables);
}

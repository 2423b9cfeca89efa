// The flame's random numbers: GLib's global generator, drawn as
// g_random_int_range (0, 0x7fffffff). The chaos game draws once per step, so
// the draws come from an inline copy of the generator's state (the
// Mersenne Twister GLib uses, seeded the same way) instead of a locked call
// per draw. The copy is checked against GLib at every seeding and stands
// aside (every draw then calls GLib) when they disagree or before the first
// seeding.
#ifndef FLAME_RANDOM_H
#define FLAME_RANDOM_H

#include <glib.h>

#include <cstddef>
#include <cstdint>

struct FlameRandomMirror {
  uint32_t mt[624];
  int index = 624;
  bool active = false;
  void refill();
};
extern FlameRandomMirror flame_random_mirror;

// g_random_set_seed (seed), and the copy seeded alike.
void flame_random_set_seed(guint32 seed);
// Whether draws come from the copy (FALSE: from GLib directly).
gboolean flame_random_mirrored(void);

// The generator's output from a state word.
inline uint32_t flame_random_temper(uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  return y ^ (y >> 18);
}
// GLib rejects the outputs above the last whole multiple of the range
// 0x7fffffff, the two values above 0xfffffffd.
inline bool flame_random_rejected(uint32_t y) { return y > 0xfffffffdu; }
// y mod 0x7fffffff for an output not rejected (below twice the range).
inline gint32 flame_random_reduce(uint32_t y) {
  return (gint32)(y >= 0x7fffffffu ? y - 0x7fffffffu : y);
}

// One draw: the value g_random_int_range (0, 0x7fffffff) gives.
inline gint32 flame_random_draw(void) {
  FlameRandomMirror &m = flame_random_mirror;
  if (G_UNLIKELY(!m.active)) return g_random_int_range(0, 0x7fffffff);
  uint32_t y;
  do {
    if (G_UNLIKELY(m.index >= 624)) m.refill();
    y = flame_random_temper(m.mt[m.index++]);
  } while (flame_random_rejected(y));
  return flame_random_reduce(y);
}

// count draws in order, the same as count calls of flame_random_draw.
void flame_random_draws(gint32 *out, size_t count);

// (r AND 0x0fffffff) / 268435455, in [0, 1].
inline double uniform01_of(gint32 r) { return (double)(r & 0x0fffffff) / 268435455.0; }
// ((r AND 0x0fffffff) - 134217727) / 134217727, in [-1, 1 + 1/134217727].
inline double uniform11_of(gint32 r) {
  return (double)((r & 0x0fffffff) - 134217727) / 134217727.0;
}
inline double random_uniform01(void) { return uniform01_of(flame_random_draw()); }
inline double random_uniform11(void) { return uniform11_of(flame_random_draw()); }

#endif

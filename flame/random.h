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

// One draw: the value g_random_int_range (0, 0x7fffffff) gives.
inline gint32 flame_random_draw(void) {
  FlameRandomMirror &m = flame_random_mirror;
  if (G_UNLIKELY(!m.active)) return g_random_int_range(0, 0x7fffffff);
  uint32_t y;
  do {
    if (G_UNLIKELY(m.index >= 624)) m.refill();
    y = m.mt[m.index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    // GLib rejects the values above the last whole multiple of the range.
  } while (y > 0xfffffffdu);
  return (gint32)(y % 0x7fffffffu);
}

// count draws in order.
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

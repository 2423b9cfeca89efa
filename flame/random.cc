#include "random.h"

#include <algorithm>

FlameRandomMirror flame_random_mirror;

namespace {

void seed_mirror(FlameRandomMirror &m, guint32 seed) {
  m.mt[0] = seed;
  for (int i = 1; i < 624; i++) m.mt[i] = 1812433253u * (m.mt[i - 1] ^ (m.mt[i - 1] >> 30)) + (uint32_t)i;
  m.index = 624;
}

}  // namespace

void FlameRandomMirror::refill() {
  const uint32_t upper = 0x80000000u, lower = 0x7fffffffu, matrix = 0x9908b0dfu;
  int k;
  for (k = 0; k < 624 - 397; k++) {
    const uint32_t y = (mt[k] & upper) | (mt[k + 1] & lower);
    mt[k] = mt[k + 397] ^ (y >> 1) ^ ((y & 1u) ? matrix : 0u);
  }
  for (; k < 623; k++) {
    const uint32_t y = (mt[k] & upper) | (mt[k + 1] & lower);
    mt[k] = mt[k + (397 - 624)] ^ (y >> 1) ^ ((y & 1u) ? matrix : 0u);
  }
  const uint32_t y = (mt[623] & upper) | (mt[0] & lower);
  mt[623] = mt[396] ^ (y >> 1) ^ ((y & 1u) ? matrix : 0u);
  index = 0;
}

void flame_random_set_seed(guint32 seed) {
  FlameRandomMirror &m = flame_random_mirror;
  // Compare the copy with GLib's own first draws, then seed GLib afresh so
  // that both start from the seed.
  g_random_set_seed(seed);
  seed_mirror(m, seed);
  m.active = true;
  bool same = true;
  for (int i = 0; i < 8 && same; i++) {
    const gint32 expected = g_random_int_range(0, 0x7fffffff);
    same = flame_random_draw() == expected;
  }
  g_random_set_seed(seed);
  seed_mirror(m, seed);
  m.active = same;
}

gboolean flame_random_mirrored(void) { return flame_random_mirror.active; }

void flame_random_draws(gint32 *out, size_t count) {
  FlameRandomMirror &m = flame_random_mirror;
  size_t i = 0;
  // Whole runs of the state words at once, in a loop without branches that
  // the compiler vectorises; a run that meets a rejected output (2 in 2^32)
  // is drawn again one by one, which skips it as GLib does.
  while (m.active && i < count) {
    if (m.index >= 624) m.refill();
    const size_t run = std::min((size_t)(624 - m.index), count - i);
    const uint32_t *words = m.mt + m.index;
    gint32 *o = out + i;
    uint32_t rejected = 0;
    for (size_t j = 0; j < run; j++) {
      const uint32_t y = flame_random_temper(words[j]);
      rejected |= (uint32_t)flame_random_rejected(y);
      o[j] = flame_random_reduce(y);
    }
    if (rejected) {
      for (size_t j = 0; j < run; j++) o[j] = flame_random_draw();
    } else {
      m.index += (int)run;
    }
    i += run;
  }
  for (; i < count; i++) out[i] = flame_random_draw();
}

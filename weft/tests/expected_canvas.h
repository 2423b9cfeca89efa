// Expected pixels of the canvas filter, computed from the texture table and
// the documented formula in its plainest double form.
#ifndef WEFT_TESTS_EXPECTED_CANVAS_H
#define WEFT_TESTS_EXPECTED_CANVAS_H

#include "canvas_texture.h"
#include "kelo_testing.h"

namespace weft_test {

// The texel read for texture row r and column c, from the index steps of the
// direction table (xm, ym, offs); any direction but 1..3 reads like 0.
inline int texel_for(int direction, int r, int c) {
  switch (direction) {
    case 1: return sdata[127 + r * 128 - c];
    case 2: return sdata[r + c * 128];
    case 3: return sdata[127 - r + c * 128];
    default: return sdata[r * 128 + c];
  }
}

inline int canvas_channel(int p, int t, int depth) {
  const double mult = depth * 0.25;
  int v = (int)(p + t * mult);
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

// The image after the filter on the selection x1, y1 .. x2, y2 (exclusive).
inline kelo_testing::Pixels expected_canvas(const kelo_testing::Pixels &in, int x1, int y1,
                                            int x2, int y2, int direction, int depth) {
  kelo_testing::Pixels out = in;
  const bool alpha = in.bpp == 2 || in.bpp == 4;
  const int colours = alpha ? in.bpp - 1 : in.bpp;
  for (int y = y1; y < y2; y++) {
    for (int x = x1; x < x2; x++) {
      const int t = texel_for(direction, (y - y1) % 128, (x - x1) % 128);
      for (int k = 0; k < colours; k++)
        out.at(x, y)[k] = (uint8_t)canvas_channel(in.at(x, y)[k], t, depth);
    }
  }
  return out;
}

inline kelo_testing::Pixels expected_canvas(const kelo_testing::Pixels &in, int direction,
                                            int depth) {
  return expected_canvas(in, 0, 0, in.width, in.height, direction, depth);
}

}  // namespace weft_test

#endif

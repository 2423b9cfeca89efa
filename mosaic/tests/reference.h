// The filter's pipeline on a picture in memory, from the core alone: what
// a run through the host must produce inside the selection.
#ifndef MOSAIC_TESTS_REFERENCE_H
#define MOSAIC_TESTS_REFERENCE_H

#include <cstdlib>
#include <vector>

#include "gradients.h"
#include "kelo_testing.h"
#include "render.h"

namespace mosaic_reference {

// The picture after a run on the selection (x, y, w, h), with the C
// generator restarted as in a fresh process.
inline kelo_testing::Pixels render(const kelo_testing::Pixels &in, int x, int y, int w, int h,
                                   const MosaicParams &p, const guchar fg[3] = nullptr,
                                   const guchar bg[3] = nullptr) {
  const int bpp = in.bpp;
  std::vector<guchar> src((size_t)w * h * bpp), dest(src.size());
  for (int row = 0; row < h; row++)
    std::copy_n(in.at(x, y + row), (size_t)w * bpp, &src[(size_t)row * w * bpp]);
  std::srand(1);
  GradientBuffers g;
  find_gradients(src.data(), w, h, bpp, std_dev, &g, nullptr);
  MosaicGrid grid;
  grid_create(&grid, p, x, y, x + w, y + h);
  grid_localize(&grid, p, g.m_grad.data(), x, y, x + w, y + h);
  const guchar none[3] = {0, 0, 0};
  MosaicCanvas c;
  mosaic_canvas_setup(&c, p, fg ? fg : none, bg ? bg : none, bpp == 2 || bpp == 4, bpp);
  c.src = src.data();
  c.dest = dest.data();
  c.x1 = x, c.y1 = y, c.x2 = x + w, c.y2 = y + h;
  grid_render(grid, GradientMaps{g.h_grad.data(), g.v_grad.data(), g.m_grad.data()}, &c, nullptr);
  kelo_testing::Pixels out = in;
  for (int row = 0; row < h; row++)
    std::copy_n(&dest[(size_t)row * w * bpp], (size_t)w * bpp, out.at(x, y + row));
  return out;
}

}  // namespace mosaic_reference

#endif

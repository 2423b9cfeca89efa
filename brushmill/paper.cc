// Paper textures.
#include "paper.h"

#include <cstring>
#include <string>

#include "brush.h"

// Prepares a paper texture and puts it onto a painting in two ways: copied as the ground, or as
// light and shade over pixels already there. load_paper must have filled the paper before the
// other two run, since both repeat it by taking coordinates modulo its width and height. Both
// change the painting in place and keep its size.
void load_paper(ppm_image *paper, const brushmill_vals_t *vals) {
  const std::string name(vals->selectedpaper, strnlen(vals->selectedpaper, 99));
  load_resource_image(name.c_str(), paper);
  resize(paper, trunc_to_int(paper->width * vals->paperscale / 100),
         trunc_to_int(paper->height * vals->paperscale / 100));
  if (vals->paperinvert) ppmgamma(paper, -1, 1, 1, 1);
}

void tile_paper(ppm_image *painting, const ppm_image *paper) {
  for (int y = 0; y < painting->height; y++) {
    const int py = y % paper->height;
    for (int x = 0; x < painting->width; x++)
      std::memcpy(ppm_pixel(painting, x, y), ppm_pixel(paper, x % paper->width, py), 3);
  }
}

void apply_paper_relief(ppm_image *painting, const ppm_image *paper, const brushmill_vals_t *vals) {
  const double relief = vals->paperrelief;
  const int pw = paper->width, ph = paper->height;
  for (int y = 0; y < painting->height; y++) {
    const int py = y % ph;
    for (int x = 0; x < painting->width; x++) {
      const int px = x % pw;
      const int v = ppm_pixel(paper, px, py)[0];
      double h;
      // Overlay measures red against mid gray: v 192 at relief 50 gives h = 32. Embossing takes
      // half the difference to the pixel diagonally below, wrapped at the paper's edges.
      if (vals->paperoverlay)
        h = (v - 128) * relief / 100;
      else
        h = (ppm_pixel(paper, (px + 1) % pw, (py + 1) % ph)[0] - v) * 0.5 * relief / 100;
      guchar *k = ppm_pixel(painting, x, y);
      if (h <= 0) {
        double f = 1 + h / 128;
        f = f < 0 ? 0 : f > 1 ? 1 : f;
        for (int c = 0; c < 3; c++) k[c] = (guchar)(int)(k[c] * f);
      } else {
        // h 32 gives t 0.25, so a channel of 100 becomes 75 + 63.75, cut to 138.
        double t = h / 128;
        if (t > 1) t = 1;
        for (int c = 0; c < 3; c++) k[c] = (guchar)(int)(k[c] * (1 - t) + 255 * t);
      }
    }
  }
}

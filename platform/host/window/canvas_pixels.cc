/*
 * Turns an image's packed pixels into the words cairo paints. One pass picks red, green and blue
 * by image type, multiplies them by alpha and packs them. Source rows follow each other without
 * padding, while target rows start stride bytes apart.
 */
#include "canvas_pixels.h"

#include <cstring>

#include "kelo.h"

namespace kelo::host {

void to_cairo_argb32(const ImageFile &image, uint8_t *data, size_t stride) {
  const bool gray = image.type == KELO_GRAY_IMAGE || image.type == KELO_GRAYA_IMAGE;
  const bool indexed = image.type == KELO_INDEXED_IMAGE || image.type == KELO_INDEXEDA_IMAGE;
  const bool alpha = image.type == KELO_RGBA_IMAGE || image.type == KELO_GRAYA_IMAGE ||
                     image.type == KELO_INDEXEDA_IMAGE;
  const size_t entries = image.colormap.size() / 3;
  for (int y = 0; y < image.height; y++) {
    const uint8_t *src = image.pixels.data() + size_t(y) * size_t(image.width) * size_t(image.bpp);
    uint8_t *row = data + size_t(y) * stride;
    for (int x = 0; x < image.width; x++, src += image.bpp) {
      uint32_t r, g, b;
      if (gray) {
        r = g = b = src[0];
      } else if (indexed) {
        const size_t i = src[0];
        r = i < entries ? image.colormap[3 * i] : 0;
        g = i < entries ? image.colormap[3 * i + 1] : 0;
        b = i < entries ? image.colormap[3 * i + 2] : 0;
      } else {
        r = src[0];
        g = src[1];
        b = src[2];
      }
      // Alpha is the pixel's last byte: src[1] for gray with alpha, where bpp is 2.
      const uint32_t a = alpha ? src[image.bpp - 1] : 255;
      // Premultiplied, rounded to nearest.
      const auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
      // With c = 200 and a = 128, pre gives (25600 + 127) / 255 = 100.
      const uint32_t word = (a << 24) | (pre(r) << 16) | (pre(g) << 8) | pre(b);
      std::memcpy(row + 4 * size_t(x), &word, 4);
    }
  }
}

}  // namespace kelo::host

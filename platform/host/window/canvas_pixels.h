// The image's pixels as the canvas paints them: cairo's ARGB32 (premultiplied
// alpha, native-endian 32-bit words). Free of GTK and cairo.
#ifndef KELO_HOST_WINDOW_CANVAS_PIXELS_H
#define KELO_HOST_WINDOW_CANVAS_PIXELS_H

#include <cstddef>
#include <cstdint>

#include "files/image_file.h"

namespace kelo::host {

// Writes width × height words, stride bytes apart per row. Gray repeats its
// value in red, green and blue; indexed pixels take their colormap entry
// (black past its end); without alpha every pixel is opaque.
void to_cairo_argb32(const ImageFile &image, uint8_t *data, size_t stride);

}  // namespace kelo::host

#endif

// Whatever image the readers make of arbitrary bytes is saved as PNG and
// read back: every pixel keeps its colour and alpha, at any level.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "files/image_file.h"
#include "kelo.h"

namespace {

// The colour and alpha of pixel i, through the colour map when indexed.
void pixel(const kelo::host::ImageFile &img, size_t i, uint8_t out[4]) {
  const uint8_t *p = img.pixels.data() + i * img.bpp;
  out[3] = 255;
  switch (img.type) {
    case KELO_RGBA_IMAGE: out[3] = p[3]; [[fallthrough]];
    case KELO_RGB_IMAGE: memcpy(out, p, 3); break;
    case KELO_GRAYA_IMAGE: out[3] = p[1]; [[fallthrough]];
    case KELO_GRAY_IMAGE: out[0] = out[1] = out[2] = p[0]; break;
    case KELO_INDEXEDA_IMAGE: out[3] = p[1]; [[fallthrough]];
    default: memcpy(out, img.colormap.data() + 3 * p[0], 3);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path =
      std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/png_round_trip_" +
      std::to_string(getpid()) + ".png";
  kelo::host::ImageFile img;
  std::string error;
  if (!kelo::host::load_image_bytes(std::string((const char *)data, size), "fuzz", img, error,
                                    (uint64_t)1 << 20))
    return 0;
  kelo::host::SaveOptions options;
  options.png_compression = size % 10;
  if (!kelo::host::save_image_file(path, img, error, options)) {
    // Only an indexed image whose colours and alpha need more than 256
    // palette entries is refused.
    if (img.type != KELO_INDEXEDA_IMAGE) abort();
    return 0;
  }
  kelo::host::ImageFile back;
  if (!kelo::host::load_image_file(path, back, error) || back.type != img.type ||
      back.width != img.width || back.height != img.height)
    abort();
  for (size_t i = 0; i < (size_t)img.width * img.height; i++) {
    uint8_t a[4], b[4];
    pixel(img, i, a);
    pixel(back, i, b);
    if (memcmp(a, b, 4) != 0) abort();
  }
  unlink(path.c_str());
  return 0;
}

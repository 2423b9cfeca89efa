// Image decoding from arbitrary bytes: never crashes, and a decoded image is
// consistent in size, type and colour map.
#include <cstdlib>

#include "files/image_file.h"
#include "kelo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kelo::host::ImageFile img;
  std::string error;
  // A small cap on decoded bytes keeps each run fast.
  if (!kelo::host::load_image_bytes(std::string((const char *)data, size), "fuzz", img, error,
                                    (uint64_t)16 << 20)) {
    if (error.empty()) abort();
    return 0;
  }
  if (img.width < 1 || img.height < 1 ||
      img.pixels.size() != (size_t)img.width * img.height * img.bpp)
    abort();
  if (img.type == KELO_INDEXED_IMAGE || img.type == KELO_INDEXEDA_IMAGE) {
    const size_t colours = img.colormap.size() / 3;
    for (size_t i = 0; i < img.pixels.size(); i += img.bpp)
      if (img.pixels[i] >= colours) abort();
  }
  return 0;
}

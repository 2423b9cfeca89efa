// The PPM/PGM reader (or, for a ".gbr" name, the brush reader) on arbitrary
// bytes: always an image of at least 1 x 1 whose every byte can be read.
#include <cstdint>
#include <cstdlib>

#include "fuzz_file.h"
#include "ppmtool.h"

#ifndef FUZZ_SUFFIX
#define FUZZ_SUFFIX ".ppm"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ppm_image img;
  loadppm(fuzz_file(data, size, FUZZ_SUFFIX), &img);
  if (img.width < 1 || img.height < 1 || img.pixels == nullptr) abort();
  unsigned sum = 0;
  for (size_t i = 0; i < (size_t)img.width * img.height * 3; i++) sum += img.pixels[i];
  killppm(&img);
  return sum == 0xffffffffu;
}

// A file loaded straight into a drawable's tiles (tiles of 7 pixels, which
// cut rows and columns) holds what the whole-buffer load of the same bytes
// gives, and either both loads fail or neither does.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "files/image_file.h"
#include "session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const int fd = memfd_create("fuzz-image", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != (ssize_t)size) {
    close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // A small cap on decoded bytes keeps each run fast.
  const uint64_t cap = (uint64_t)16 << 20;
  kelo::host::ImageFile whole;
  std::string whole_error;
  const bool whole_ok =
      kelo::host::load_image_bytes(std::string((const char *)data, size), path, whole,
                                   whole_error, cap);
  kelo::host::HostConfig config;
  config.tile_size = 7;
  kelo::host::Host host(config);
  kelo::host::LoadOptions options;
  options.max_pixel_bytes = cap;
  kelo::host::ImageFile header;
  std::string error;
  const int32_t image = host.load_image(path, options, header, error);
  close(fd);
  if ((image != 0) != whole_ok) abort();
  if (image == 0) {
    if (error.empty()) abort();
    return 0;
  }
  const kelo::host::ImageFile &held = host.image_file(image);
  if (held.width != whole.width || held.height != whole.height || held.type != whole.type ||
      held.pixels != whole.pixels || !header.pixels.empty())
    abort();
  return 0;
}

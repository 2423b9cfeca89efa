// Image files the host opens and writes: PNG (gray, gray+alpha, RGB, RGBA,
// paletted as an indexed drawable; 16-bit reduced to 8), JPEG, binary PPM (P6)
// and PGM (P5).
#ifndef KELO_HOST_IMAGE_FILE_H
#define KELO_HOST_IMAGE_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace kelo::host {

struct ImageFile {
  int type = 0;  // KELO_RGB_IMAGE ... KELO_INDEXEDA_IMAGE
  int width = 0, height = 0, bpp = 3;
  std::vector<uint8_t> pixels;    // row-major, bpp bytes per pixel
  std::vector<uint8_t> colormap;  // indexed: 3 bytes per entry
  double xres = 72.0, yres = 72.0;  // dots per inch (from pHYs when present)
  int unit = 1;  // KELO_UNIT_INCH; KELO_UNIT_MM for a JPEG whose density is per centimetre
};

// Loads by content (signature), not by extension. Fails with one clear line
// in error for a missing or unreadable file, a file that is not an image, a
// truncated or corrupt one, or a size whose bytes overflow.
bool load_image_file(const std::string &path, ImageFile &image, std::string &error);

// Limits of what the host opens: each side at most kMaxImageSide pixels and
// the decoded pixels at most kMaxImageBytes bytes.
constexpr int kMaxImageSide = 65535;
constexpr uint64_t kMaxImageBytes = (uint64_t)1 << 32;

// Decodes a file's contents held in memory, as load_image_file does; name is
// the file name used in messages. On failure image is left unchanged.
bool load_image_bytes(const std::string &bytes, const std::string &name, ImageFile &image,
                      std::string &error, uint64_t max_pixel_bytes = kMaxImageBytes);

// Saves in the format of the path's extension (.png, .jpg/.jpeg, .ppm, .pgm),
// keeping the type; a type the format cannot hold is an error. Writes through
// AtomicFile: on any failure the target is left as it was.
bool save_image_file(const std::string &path, const ImageFile &image, std::string &error);

// Whether save_image_file can write an image of this type to the path's
// format (a known extension whose format holds the type); false with the
// message the save would give.
bool image_type_saveable(const std::string &path, int type, std::string &error);

}  // namespace kelo::host

#endif

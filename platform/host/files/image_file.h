// Image files the host opens and writes. One table of formats (image_codecs.h)
// decides by signature what a file is and by extension what to write:
//   read:  PNG, JPEG, netpbm (P1-P7, plain and binary, any maxval), TIFF, WebP, GIF
//   write: PNG, JPEG, PPM/PGM (binary), PAM, TIFF, WebP
// Pixels are 8 bits per channel; deeper samples are reduced to 8 bits.
// Metadata (ICC profile, EXIF, XMP, PNG text, resolution) travels with the
// image and is written wherever the output format holds it.
#ifndef KELO_HOST_IMAGE_FILE_H
#define KELO_HOST_IMAGE_FILE_H

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kelo::host {

// What a file carries besides its pixels, kept as the bytes the file held.
struct ImageMetadata {
  std::string icc;   // ICC colour profile
  std::string exif;  // EXIF as a TIFF structure ("II*\0" or "MM\0*"), no "Exif\0\0" prefix
  std::string xmp;   // XMP packet (UTF-8 XML)
  std::vector<std::pair<std::string, std::string>> text;  // PNG text: keyword, UTF-8 text

  bool empty() const { return icc.empty() && exif.empty() && xmp.empty() && text.empty(); }
};

struct ImageFile {
  int type = 0;  // KELO_RGB_IMAGE ... KELO_INDEXEDA_IMAGE
  int width = 0, height = 0, bpp = 3;
  std::vector<uint8_t> pixels;    // row-major, bpp bytes per pixel
  std::vector<uint8_t> colormap;  // indexed: 3 bytes per entry
  double xres = 72.0, yres = 72.0;  // dots per inch (from the file when it says)
  int unit = 1;  // KELO_UNIT_INCH; KELO_UNIT_MM for a file whose density is per centimetre
  ImageMetadata metadata;
  // Things the reader left out that the user should hear of (one line each),
  // such as the further pages of a multi-page file.
  std::vector<std::string> notes;
};

// Limits of what the host opens: each side at most kMaxImageSide pixels and
// the decoded pixels at most kMaxImageBytes bytes.
constexpr int kMaxImageSide = 65535;
constexpr uint64_t kMaxImageBytes = (uint64_t)1 << 32;

struct LoadOptions {
  // Turn the pixels as the EXIF orientation says and set it to 1 (upright).
  bool auto_orient = false;
  uint64_t max_pixel_bytes = kMaxImageBytes;
};

enum class TiffCompression { kNone, kLzw, kDeflate, kPackBits, kJpeg };

struct SaveOptions {
  int png_compression = -1;  // zlib level 0..9; -1: the PNG codec's default (2)
  int jpeg_quality = 95;     // 1..100
  int webp_quality = 90;     // 0..100, lossy WebP
  bool webp_lossless = false;
  TiffCompression tiff_compression = TiffCompression::kLzw;
  int tiff_jpeg_quality = 90;  // 1..100, for TiffCompression::kJpeg
  bool strip = false;          // write no metadata (resolution stays)
};

// Loads by content (signature), not by extension. Fails with one clear line
// in error for a missing or unreadable file, a file that is not an image, a
// truncated or corrupt one, or a size whose bytes overflow.
bool load_image_file(const std::string &path, ImageFile &image, std::string &error,
                     const LoadOptions &options = {});

// Loads as load_image_file does, with the rows handed to sink
// (image_codecs.h) instead of a buffer: info gets the header, colour map,
// resolution, metadata and notes, and no pixels. The orientation is left as
// stored. A regular file is mapped, not copied.
class PixelSink;
bool load_image_into(const std::string &path, ImageFile &info, PixelSink &sink,
                     std::string &error, uint64_t max_pixel_bytes = kMaxImageBytes);

// Decodes a file's contents held in memory, as load_image_file does; name is
// the file name used in messages. On failure image is left unchanged.
bool load_image_bytes(const std::string &bytes, const std::string &name, ImageFile &image,
                      std::string &error, uint64_t max_pixel_bytes = kMaxImageBytes);

// Saves in the format of the path's extension, keeping the type; a type the
// format cannot hold is an error. Writes through AtomicFile: on any failure
// the target is left as it was.
bool save_image_file(const std::string &path, const ImageFile &image, std::string &error,
                     const SaveOptions &options = {});

// The same with the rows taken from source (one at a time, in any order):
// image gives the type, size, colour map, resolution and metadata, and its
// pixels are not read. encoded, when given, is called once every row is
// encoded and before the file is synced and renamed: the source is not read
// after it.
class PixelSource;
bool save_image_rows(const std::string &path, const ImageFile &image, PixelSource &source,
                     std::string &error, const SaveOptions &options = {},
                     const std::function<void()> &encoded = nullptr);

// Whether save_image_file can write an image of this type to the path's
// format (a known extension whose format holds the type); false with the
// message the save would give.
bool image_type_saveable(const std::string &path, int type, std::string &error);

// The EXIF orientation (1..8) of the metadata, 1 when there is none or it is
// unreadable.
int exif_orientation(const ImageMetadata &metadata);

// Turns the pixels upright as orientation (1..8) says and records
// orientation 1 in the metadata's EXIF.
void apply_orientation(ImageFile &image, int orientation);

// One line per readable and writable format, for help texts.
std::string image_formats_summary();

}  // namespace kelo::host

#endif

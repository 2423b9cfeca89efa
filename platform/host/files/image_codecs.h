// The table of image formats and what each codec shares. A decoder reports
// the header (type, size, colour map, resolution, metadata) into an
// ImageFile and hands its rows to a PixelSink; an encoder takes its rows
// from a PixelSource. Whole-buffer loading and saving (image_file.h) are one
// sink and one source; drawables in shared memory can be others.
#ifndef KELO_HOST_IMAGE_CODECS_H
#define KELO_HOST_IMAGE_CODECS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "files/image_file.h"

namespace kelo::host {

class PixelSink {
 public:
  virtual ~PixelSink() = default;
  // Called once with the header, before any row; false (with error) refuses.
  virtual bool begin(const ImageFile &header, std::string &error) = 0;
  // Where row y (width * bpp bytes) goes. Rows are asked for top to bottom,
  // one at a time: the decoder fills row y, calls row_done (y), then asks
  // for row y + 1, so a sink may keep a single row buffer and place each
  // row when it is done (a drawable's tiles, for one).
  virtual uint8_t *row(int y) = 0;
  // Row y, the one last asked for, is filled.
  virtual void row_done(int y) = 0;
  // The decoder reads no input byte before offset (counted from the start of
  // the bytes it decodes) from now on, so a mapped file's pages there can go.
  virtual void input_consumed(size_t offset) { (void)offset; }
};

class PixelSource {
 public:
  virtual ~PixelSource() = default;
  // Row y, width * bpp bytes, valid until the next call.
  virtual const uint8_t *row(int y) = 0;
};

// Which metadata a format holds.
enum MetadataKind : unsigned { kMetaIcc = 1, kMetaExif = 2, kMetaXmp = 4, kMetaText = 8 };

struct Codec {
  const char *name;                  // "PNG"
  std::vector<const char *> extensions;  // lower case, without the dot; the first is the usual one
  bool (*sniff)(const unsigned char *head, size_t n);  // nullptr: never read
  // Decodes bytes: the header into info (pixels untouched), rows into sink.
  bool (*decode)(std::string_view bytes, const std::string &name, uint64_t max_bytes,
                 ImageFile &info, PixelSink &sink, std::string &error);
  // Encodes info's header and metadata with rows from source; nullptr: never written.
  bool (*encode)(const std::string &path, const ImageFile &info, PixelSource &source,
                 const SaveOptions &options, FILE *fp, std::string &error);
  bool (*holds)(int type, const std::string &extension);
  unsigned metadata;  // MetadataKind bits written
};

const std::vector<const Codec *> &image_codecs();

// The codecs, each defined in its own file.
extern const Codec kPngCodec, kJpegCodec, kPnmCodec, kTiffCodec, kWebpCodec, kGifCodec;

// Bytes a signature needs at most to be judged.
constexpr size_t kSniffBytes = 16;

// ---- Shared helpers -------------------------------------------------------------------------

int bpp_of_type(int type);
const char *type_description(int type);
// The image's sides are within 1..kMaxImageSide.
bool checked_sides(const std::string &name, uint64_t width, uint64_t height, std::string &error);
// Sides as above and the decoded bytes within max_bytes.
bool checked_size(const std::string &name, uint64_t width, uint64_t height, int bpp,
                  uint64_t max_bytes, uint64_t &bytes, std::string &error);
// A sample of maxval reduced to 8 bits, rounding to nearest.
inline uint8_t scale_to_8(uint32_t v, uint32_t maxval) {
  return (uint8_t)((v * 255u + maxval / 2) / maxval);
}
bool valid_resolution(double r);
// The image type for a channel count (1 gray .. 4 RGBA), -1 otherwise.
int type_of_channels(int channels);
// Writes fp's error for path into error; false.
bool write_failed(const std::string &path, std::string &error);
// An indexed image's colour indices checked against its colour map.
bool indices_in_colormap(const std::string &name, const ImageFile &info, PixelSource &source,
                         std::string &error);

}  // namespace kelo::host

#endif

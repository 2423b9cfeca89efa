/*
 * Loads and saves images through one table of codecs and turns loaded pixels upright. Loading
 * picks the codec from the leading bytes, which then hands its header and rows to a PixelSink;
 * saving picks it from the path's extension, checks that the format holds the image type, and lets
 * the codec pull rows from a PixelSource into an AtomicFile that is committed at the end. The
 * whole-buffer calls wrap the row-wise ones with BufferSink and BufferSource. The size, type and
 * colour map checks at the top are shared with the codecs.
 */
#include "files/image_file.h"

#include <glib.h>
#include <libexif/exif-data.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>

#include "files/atomic_file.h"
#include "files/i18n.h"
#include "files/image_codecs.h"
#include "files/mapped_file.h"
#include "kelo.h"

namespace kelo::host {

// ---- Shared helpers -------------------------------------------------------------------------

int bpp_of_type(int type) {
  // Indexed pixels take one byte for the colour index, plus one for alpha. An unknown type gives
  // 0, which save_image_rows treats as a refusal.
  switch (type) {
    case KELO_RGB_IMAGE: return 3;
    case KELO_RGBA_IMAGE: return 4;
    case KELO_GRAY_IMAGE: return 1;
    case KELO_GRAYA_IMAGE: return 2;
    case KELO_INDEXED_IMAGE: return 1;
    case KELO_INDEXEDA_IMAGE: return 2;
    default: return 0;
  }
}

int type_of_channels(int channels) {
  // Slot 0 is a filler so that the channel count indexes the table directly: 3 gives
  // KELO_RGB_IMAGE. Indexed types cannot come out of here, since a channel count does not tell
  // them from gray.
  static const int by_channels[5] = {-1, KELO_GRAY_IMAGE, KELO_GRAYA_IMAGE, KELO_RGB_IMAGE,
                                     KELO_RGBA_IMAGE};
  return channels >= 1 && channels <= 4 ? by_channels[channels] : -1;
}

const char *type_description(int type) {
  switch (type) {
    case KELO_RGB_IMAGE: return _("an RGB image");
    case KELO_RGBA_IMAGE: return _("an RGB image with alpha");
    case KELO_GRAY_IMAGE: return _("a gray image");
    case KELO_GRAYA_IMAGE: return _("a gray image with alpha");
    case KELO_INDEXED_IMAGE: return _("an indexed image");
    case KELO_INDEXEDA_IMAGE: return _("an indexed image with alpha");
    default: return _("an image of unknown type");
  }
}

bool checked_sides(const std::string &name, uint64_t width, uint64_t height,
                   std::string &error) {
  // The sides arrive as 64-bit values and are compared as such, so a huge size claimed by a file
  // is refused here before it can be cut down to an int.
  if (width < 1 || height < 1 || width > (uint64_t)kMaxImageSide ||
      height > (uint64_t)kMaxImageSide) {
    error = format_message(_("%s: image size %llu x %llu is outside 1 x 1 .. %d x %d"),
                           name.c_str(), (unsigned long long)width, (unsigned long long)height,
                           kMaxImageSide, kMaxImageSide);
    return false;
  }
  return true;
}

bool checked_size(const std::string &name, uint64_t width, uint64_t height, int bpp,
                  uint64_t max_bytes, uint64_t &bytes, std::string &error) {
  // The sides must pass first, because their limit is what keeps the product below from
  // overflowing. If they fail, bytes is left as it was. As an example, 1000 x 500 RGBA pixels give
  // 2,000,000 bytes.
  if (!checked_sides(name, width, height, error)) return false;
  bytes = width * height * (uint64_t)bpp;  // at most 65535^2 * 4: no overflow
  if (bytes > max_bytes) {
    error = format_message(_("%s: image of %llu x %llu pixels is too large (more than %llu bytes)"),
                           name.c_str(), (unsigned long long)width, (unsigned long long)height,
                           (unsigned long long)max_bytes);
    return false;
  }
  return true;
}

// Infinity passes the comparison with 0, so it needs the isfinite test; NaN, zero and negative
// values are refused too.
bool valid_resolution(double r) { return std::isfinite(r) && r > 0.0; }

bool write_failed(const std::string &path, std::string &error) {
  // errno is saved before the translation and formatting calls, which may change it. Callers must
  // therefore come here straight after the failed write, and can return this function's false as
  // their own result.
  const int e = errno;
  error = format_message(_("%s: cannot write: %s"), path.c_str(), g_strerror(e));
  return false;
}

bool indices_in_colormap(const std::string &name, const ImageFile &info, PixelSource &source,
                         std::string &error) {
  // The map is packed RGB, three bytes a colour: 30 bytes make 10 colours, so index 9 passes and
  // index 10 is refused. Sizes that are no multiple of 3 are rejected rather than rounded down.
  const size_t ncolors = info.colormap.size() / 3;
  if (info.colormap.size() % 3 != 0 || ncolors < 1 || ncolors > 256) {
    error = format_message(_("%s: an indexed image needs a colour map of 1 to 256 colours"),
                           name.c_str());
    return false;
  }
  // This pass asks the source for every row up to the first bad index, so an encoder that writes
  // the rows afterwards asks for them a second time.
  for (int y = 0; y < info.height; y++) {
    const uint8_t *row = source.row(y);
    for (int x = 0; x < info.width; x++) {
      // Stepping by info.bpp lands on the index byte and skips the alpha byte when bpp is 2.
      const uint8_t index = row[(size_t)x * info.bpp];
      if (index >= ncolors) {
        error = format_message(
            _("%s: pixel colour index %d is outside the colour map of %zu colours"), name.c_str(),
            index, ncolors);
        return false;
      }
    }
  }
  return true;
}

// ---- The table ------------------------------------------------------------------------------

const std::vector<const Codec *> &image_codecs() {
  // The order matters: the first codec whose sniff accepts the bytes wins, and the lists in
  // messages follow the same order.
  static const std::vector<const Codec *> codecs = {&kPngCodec,  &kJpegCodec, &kPnmCodec,
                                                    &kTiffCodec, &kWebpCodec, &kGifCodec};
  return codecs;
}

namespace {

const Codec *codec_of_bytes(const unsigned char *b, size_t n) {
  // n may be smaller than kSniffBytes for a short file, so each sniff gets the real count along
  // with the bytes.
  for (const Codec *c : image_codecs())
    if (c->sniff && c->sniff(b, n)) return c;
  return nullptr;
}

std::string extension_of(const std::string &path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "a.b/photo" has no extension, while
  // "a.b/photo.PNG" gives "png". A trailing dot gives an empty one.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  // Lower case matches the spelling in the codec table, and the ASCII variant does not depend on
  // the user's locale.
  char *ext = g_ascii_strdown(path.c_str() + dot + 1, -1);
  std::string e(ext);
  g_free(ext);
  return e;
}

// The codec of the path's extension; writable_only skips formats kelo only reads.
const Codec *codec_of_path(const std::string &path, std::string &extension,
                           bool writable_only = true) {
  // The extension is handed back even when no codec is found. Callers need it beside the codec,
  // because holds decides by type and extension together.
  extension = extension_of(path);
  for (const Codec *c : image_codecs()) {
    if (writable_only && !c->encode) continue;
    for (const char *e : c->extensions)
      if (extension == e) return c;
  }
  return nullptr;
}

// The format's name for messages: netpbm's formats by their own names.
std::string format_name(const Codec &codec, const std::string &extension) {
  // The codec is recognised by its address in the table. For it the extension in capitals stands
  // in for the name, so "pgm" is reported as "PGM".
  if (&codec != &kPnmCodec) return codec.name;
  char *upper = g_ascii_strup(extension.c_str(), -1);
  std::string name(upper);
  g_free(upper);
  return name;
}

std::string writable_extensions() {
  std::string list;
  for (const Codec *c : image_codecs()) {
    if (!c->encode) continue;
    for (const char *e : c->extensions) {
      if (!list.empty()) list += ", ";
      list += std::string(".") + e;
    }
  }
  return list;
}

// Extensions whose format holds a type, for the message naming what to use.
std::string extensions_for_type(int type) {
  std::string list;
  for (const Codec *c : image_codecs()) {
    if (!c->encode) continue;
    for (const char *e : c->extensions) {
      // Each extension is asked about separately, since one codec may hold a type under one of its
      // extensions and not under another. The list is empty when no writable format holds the
      // type.
      if (!c->holds(type, e)) continue;
      if (!list.empty()) list += ", ";
      list += std::string(".") + e;
    }
  }
  return list;
}

std::string readable_names() {
  std::string list;
  for (const Codec *c : image_codecs()) {
    if (!c->sniff) continue;
    if (!list.empty()) list += ", ";
    list += c->name;
  }
  return list;
}

// Rows into a buffer of the whole image.
class BufferSink : public PixelSink {
 public:
  explicit BufferSink(uint64_t max_bytes) : max_bytes_(max_bytes) {}
  bool begin(const ImageFile &header, std::string &error) override {
    uint64_t bytes = 0;
    // The byte limit is checked before the buffer is allocated, so a small file that claims
    // enormous sides is refused without using the memory.
    if (!checked_size("", header.width, header.height, header.bpp, max_bytes_, bytes, error))
      return false;
    stride_ = (size_t)header.width * header.bpp;
    // Zero filling gives rows that the decoder does not fill a defined value. The buffer keeps its
    // size from here on, so pointers from row stay valid while decoding.
    pixels.assign((size_t)bytes, 0);
    return true;
  }
  uint8_t *row(int y) override { return pixels.data() + (size_t)y * stride_; }
  void row_done(int) override {}
  std::vector<uint8_t> pixels;

 private:
  uint64_t max_bytes_;
  size_t stride_ = 0;
};

class BufferSource : public PixelSource {
 public:
  // Borrows the image's pixels without copying them: the image must outlive this source, and its
  // pixel vector must not be resized meanwhile.
  explicit BufferSource(const ImageFile &image)
      : data_(image.pixels.data()), stride_((size_t)image.width * image.bpp) {}
  const uint8_t *row(int y) override { return data_ + (size_t)y * stride_; }

 private:
  const uint8_t *data_;
  size_t stride_;
};

}  // namespace

std::string image_formats_summary() {
  std::string text = _("reads: ");
  text += readable_names();
  text += "\n";
  text += _("writes: ");
  text += writable_extensions();
  return text;
}

// ---- Loading --------------------------------------------------------------------------------

namespace {

// A file's contents for decoding: a regular file is mapped read-only rather
// than copied; anything else (a pipe, a device) is read whole.
class FileBytes {
 public:
  // Must succeed before view is used. A failed map is no error in itself, as the whole read is
  // tried next and its result is what the caller gets.
  bool open(const std::string &path, size_t max_bytes, std::string &error) {
    if (map_.map(path, max_bytes)) {
      mapped_ = true;
      return true;
    }
    // read_whole_file says what is wrong with a file that cannot be mapped.
    return read_whole_file(path, read_, error, max_bytes);
  }
  // The view points into this object, so it may not outlive it. Data that was read whole stays in
  // memory until the end, which is why release_before and changed do nothing for it.
  std::string_view view() const { return mapped_ ? map_.view() : std::string_view(read_); }
  void release_before(size_t offset) {
    if (mapped_) map_.release_before(offset);
  }
  // The file shrank (or could not be read) while it was decoded.
  bool changed() const { return mapped_ && map_.changed(); }

 private:
  MappedFile map_;
  bool mapped_ = false;
  std::string read_;
};

// Passes rows to the caller's sink, and lets the file's pages go as the
// decoder says it is done with them.
class ReleasingSink : public PixelSink {
 public:
  ReleasingSink(PixelSink &sink, FileBytes &bytes) : sink_(sink), bytes_(bytes) {}
  bool begin(const ImageFile &header, std::string &error) override {
    return sink_.begin(header, error);
  }
  uint8_t *row(int y) override { return sink_.row(y); }
  void row_done(int y) override { sink_.row_done(y); }
  // Handled here and not passed on: the offset concerns the input file, which the caller's sink
  // knows nothing of.
  void input_consumed(size_t offset) override { bytes_.release_before(offset); }

 private:
  PixelSink &sink_;
  FileBytes &bytes_;
};

bool decode_bytes(std::string_view bytes, const std::string &name, ImageFile &info,
                  PixelSink &sink, std::string &error, uint64_t max_pixel_bytes) {
  // The contents alone decide, not the name: a PNG file called photo.jpg is decoded as PNG.
  const Codec *codec = codec_of_bytes((const unsigned char *)bytes.data(), bytes.size());
  if (!codec) {
    error = format_message(_("%s: not an image in a format kelo reads (%s)"), name.c_str(),
                           readable_names().c_str());
    return false;
  }
  std::string why;
  if (!codec->decode(bytes, name, max_pixel_bytes, info, sink, why)) {
    // Sink refusals carry no file name; the codecs' own messages do.
    error = why.rfind(name + ": ", 0) == 0 ? why : name + ": " + why;
    return false;
  }
  return true;
}

}  // namespace

bool load_image_bytes(const std::string &bytes, const std::string &name, ImageFile &image,
                      std::string &error, uint64_t max_pixel_bytes) {
  // Decoding goes into locals, so a failure halfway leaves the caller's image unchanged.
  ImageFile info;
  BufferSink sink(max_pixel_bytes);
  if (!decode_bytes(bytes, name, info, sink, error, max_pixel_bytes)) return false;
  info.pixels = std::move(sink.pixels);
  image = std::move(info);
  return true;
}

bool load_image_into(const std::string &path, ImageFile &info, PixelSink &sink,
                     std::string &error, uint64_t max_pixel_bytes) {
  // Judge the signature before reading the whole file, so that a large file
  // (or a device such as /dev/zero) that is no image fails at once.
  if (FILE *f = fopen(path.c_str(), "rb")) {
    unsigned char head[kSniffBytes];
    const size_t n = fread(head, 1, sizeof head, f);
    const bool read_ok = !ferror(f);
    fclose(f);
    // An unrecognised head goes to decode_bytes just for its error message: it sniffs the same
    // bytes, finds no codec and returns false. A file that cannot be opened or read falls through,
    // so that the error comes from FileBytes.
    if (read_ok && !codec_of_bytes(head, n))
      return decode_bytes(std::string_view((const char *)head, n), path, info, sink, error,
                          max_pixel_bytes);
  }
  FileBytes bytes;
  // Room for 16-bit samples of the largest image, plus headers.
  if (!bytes.open(path, (size_t)(2 * max_pixel_bytes + 65536), error)) return false;
  ReleasingSink releasing(sink, bytes);
  const bool decoded = decode_bytes(bytes.view(), path, info, releasing, error, max_pixel_bytes);
  // Tested before the decoder's result is used, because rows decoded from a file that shrank may
  // be wrong even when the decoder reported success, and its own error would mislead. By now the
  // caller's sink may have received rows, which must be discarded on false.
  if (bytes.changed()) {
    error = format_message(_("%s: the file changed while kelo read it; try again"), path.c_str());
    return false;
  }
  return decoded;
}

bool load_image_file(const std::string &path, ImageFile &image, std::string &error,
                     const LoadOptions &options) {
  ImageFile loaded;
  BufferSink sink(options.max_pixel_bytes);
  if (!load_image_into(path, loaded, sink, error, options.max_pixel_bytes)) return false;
  loaded.pixels = std::move(sink.pixels);
  // Missing or unusable EXIF data yields orientation 1, which apply_orientation ignores, so no
  // check is needed here.
  if (options.auto_orient) apply_orientation(loaded, exif_orientation(loaded.metadata));
  image = std::move(loaded);
  return true;
}

// ---- Saving ---------------------------------------------------------------------------------

bool image_type_saveable(const std::string &path, int type, std::string &error) {
  std::string extension;
  const Codec *codec = codec_of_path(path, extension);
  if (!codec) {
    // A second lookup that includes read-only formats tells a known format that cannot be written
    // from an extension that is not known at all, and each gets its own advice.
    if (const Codec *read_only = codec_of_path(path, extension, false))
      error = format_message(_("%s: kelo reads %s but does not write it; use %s"), path.c_str(),
                             read_only->name, extensions_for_type(type).c_str());
    else
      error = format_message(_("%s: unknown file extension; use %s"), path.c_str(),
                             writable_extensions().c_str());
    return false;
  }
  if (!codec->holds(type, extension)) {
    error = format_message(_("%s: %s cannot hold %s; save it as %s"), path.c_str(),
                           format_name(*codec, extension).c_str(), type_description(type),
                           extensions_for_type(type).c_str());
    return false;
  }
  return true;
}

bool save_image_rows(const std::string &path, const ImageFile &image, PixelSource &source,
                     std::string &error, const SaveOptions &options,
                     const std::function<void()> &encoded) {
  // Done before the output is opened, so a refused save does not touch the destination. It also
  // guarantees that the codec lookup below finds a codec.
  if (!image_type_saveable(path, image.type, error)) return false;
  std::string extension;
  const Codec *codec = codec_of_path(path, extension);
  const int bpp = bpp_of_type(image.type);
  if (bpp == 0 || image.bpp != bpp || image.width < 1 || image.height < 1 ||
      image.width > kMaxImageSide || image.height > kMaxImageSide) {
    error = format_message(_("%s: nothing to save: the image's size, type and pixels disagree"),
                           path.c_str());
    return false;
  }
  // info points at the caller's header unless metadata is to be dropped; then it points at a copy
  // built field by field. The pixels are not copied, as rows come from source. A header field
  // added to ImageFile must be copied here too, or stripped saves lose it.
  const ImageFile *info = &image;
  ImageFile stripped;
  if (options.strip && !image.metadata.empty()) {
    // The header without the metadata.
    stripped.type = image.type;
    stripped.width = image.width;
    stripped.height = image.height;
    stripped.bpp = image.bpp;
    stripped.colormap = image.colormap;
    stripped.xres = image.xres;
    stripped.yres = image.yres;
    stripped.unit = image.unit;
    info = &stripped;
  }
  AtomicFile file;
  if (!file.open(path, error)) return false;
  // An encoder failure returns before commit, so a half-written image is not put in place.
  if (!codec->encode(path, *info, source, options, file.stream(), error)) return false;
  // The hook runs once all rows have been taken from source but before the file is committed, so
  // the caller cannot yet count on the save having succeeded. An empty function is skipped, as
  // calling it would throw.
  if (encoded) encoded();
  return file.commit(error);
}

bool save_image_file(const std::string &path, const ImageFile &image, std::string &error,
                     const SaveOptions &options) {
  const int bpp = bpp_of_type(image.type);
  // Only a wrong buffer length is caught here, since BufferSource would read past the end of a
  // short one. Other header faults are left to save_image_rows, which rejects them before asking
  // for a row.
  if (bpp != 0 && image.bpp == bpp && image.width >= 1 && image.height >= 1 &&
      image.pixels.size() != (size_t)image.width * image.height * bpp) {
    // Tried first so that an unusable extension or type is reported in preference to the length
    // mismatch.
    if (!image_type_saveable(path, image.type, error)) return false;
    error = format_message(_("%s: nothing to save: the image's size, type and pixels disagree"),
                           path.c_str());
    return false;
  }
  BufferSource source(image);
  return save_image_rows(path, image, source, error, options);
}

// ---- Orientation ----------------------------------------------------------------------------

namespace {

constexpr char kExifHeader[] = "Exif\0\0";

// The stored block starts at the TIFF byte-order mark, while libexif expects the six-byte Exif
// header in front, so a framed copy is parsed. Returns nullptr for a block shorter than the
// eight-byte TIFF header; otherwise the caller owns the result and must unref it.
ExifData *load_exif(const std::string &exif) {
  if (exif.size() < 8) return nullptr;
  std::string framed(kExifHeader, 6);
  framed += exif;
  ExifData *data = exif_data_new();
  if (!data) return nullptr;
  // With this option set, libexif would adjust the entries to the specification while loading; the
  // values are wanted as they stand in the file.
  exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(data, (const unsigned char *)framed.data(), (unsigned int)framed.size());
  return data;
}

}  // namespace

int exif_orientation(const ImageMetadata &metadata) {
  ExifData *data = load_exif(metadata.exif);
  if (!data) return 1;
  int orientation = 1;
  if (ExifEntry *e = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)) {
    // exif_get_short reads two bytes, so the entry must be a SHORT with at least that much data.
    // Values outside 1..8 leave the default of 1.
    if (e->format == EXIF_FORMAT_SHORT && e->components >= 1 && e->size >= 2) {
      const int v = exif_get_short(e->data, exif_data_get_byte_order(data));
      if (v >= 1 && v <= 8) orientation = v;
    }
  }
  exif_data_unref(data);
  return orientation;
}

// Sets the EXIF orientation to 1 by rewriting its two bytes in place, so that
// every other byte of the block (maker notes and their offsets included)
// stays as the camera wrote it.
static void set_exif_upright(std::string &exif) {
  // Eight bytes cover the byte-order mark ("II" little-endian, "MM" big-endian) and the directory
  // offset read at byte 4. The lambdas below do no bounds checks, so each use needs one first.
  if (exif.size() < 8 || (exif.compare(0, 2, "II") != 0 && exif.compare(0, 2, "MM") != 0)) return;
  const bool big = exif[0] == 'M';
  auto u16 = [&](size_t at) {
    const auto *p = (const unsigned char *)exif.data() + at;
    return big ? (unsigned)(p[0] << 8 | p[1]) : (unsigned)(p[1] << 8 | p[0]);
  };
  auto u32 = [&](size_t at) {
    return big ? ((size_t)u16(at) << 16 | u16(at + 2)) : ((size_t)u16(at + 2) << 16 | u16(at));
  };
  const size_t ifd = u32(4);
  // Written as a subtraction after the comparison, so that a huge offset cannot wrap around and
  // pass.
  if (ifd > exif.size() || exif.size() - ifd < 2) return;
  const unsigned count = u16(ifd);
  for (unsigned i = 0; i < count; i++) {
    // Entries of 12 bytes follow the two-byte count: with the directory at 8, the first is at 10
    // and the second at 22. The count comes from the file, so each entry is checked against the
    // block's end.
    const size_t at = ifd + 2 + (size_t)i * 12;
    if (at + 12 > exif.size()) return;
    // Tag 0x0112, type SHORT: the value sits in the field's first two bytes.
    if (u16(at) == 0x0112 && u16(at + 2) == 3) {
      // The value 1 is stored in the block's own byte order: 0, 1 for "MM" and 1, 0 for "II".
      exif[at + 8] = big ? 0 : 1;
      exif[at + 9] = big ? 1 : 0;
      return;
    }
  }
}

void apply_orientation(ImageFile &image, int orientation) {
  // Orientation 1 needs no work, and values out of range are treated alike: pixels, sides and EXIF
  // stay as they are.
  if (orientation < 2 || orientation > 8) return;
  const int w = image.width, h = image.height, bpp = image.bpp;
  // Orientations 5..8 swap the sides.
  const bool swap = orientation >= 5;
  const int nw = swap ? h : w, nh = swap ? w : h;
  // Turning moves pixels without changing their number, so the size stays the same. The image must
  // already hold width * height * bpp bytes.
  std::vector<uint8_t> out(image.pixels.size());
  for (int y = 0; y < nh; y++) {
    for (int x = 0; x < nw; x++) {
      // (sx, sy): the stored pixel shown at (x, y).
      int sx = 0, sy = 0;
      // Maps backwards from the shown to the stored pixel, so each output pixel is written exactly
      // once. With orientation 6 and a stored 3 x 2 image, the result is 2 x 3: (0, 0) takes
      // stored (0, 1), the lower left, and (1, 0) takes stored (0, 0), which is a quarter turn
      // clockwise.
      switch (orientation) {
        case 2: sx = w - 1 - x; sy = y; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sx = x; sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
      }
      memcpy(&out[((size_t)y * nw + x) * bpp], &image.pixels[((size_t)sy * w + sx) * bpp], bpp);
    }
  }
  image.pixels = std::move(out);
  image.width = nw;
  image.height = nh;
  // Horizontal and vertical resolution trade places along with the sides.
  if (swap) std::swap(image.xres, image.yres);
  // The pixels are upright now; an old orientation left in the metadata would make a reader of a
  // saved copy turn them again.
  set_exif_upright(image.metadata.exif);
}

}  // namespace kelo::host

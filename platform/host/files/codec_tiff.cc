// TIFF through libtiff: gray (1 to 16 bits, either photometric), RGB (8 and
// 16 bits), each with or without alpha, and palettes (as an indexed image),
// in strips or tiles, with any compression libtiff decodes; other layouts
// (YCbCr, CMYK, separate planes, ...) through libtiff's RGBA reader. The
// first image of a multi-page file. ICC profile, XMP, the description, the
// resolution and the orientation (as EXIF) travel with the image.
#include <glib.h>
#include <libexif/exif-data.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "files/i18n.h"
#include "files/image_codecs.h"
#include "kelo.h"

namespace kelo::host {

namespace {

// Shared by read_metadata and tiff_encode; the description survives a load and save only while
// both use the same key.
constexpr char kDescriptionKey[] = "Description";

// "II" marks little-endian and "MM" big-endian files, so the version number has its bytes the
// other way round. 42 is classic TIFF and 43 is BigTIFF.
bool tiff_sniff(const unsigned char *b, size_t n) {
  return n >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                    (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43)));
}

// libtiff's messages for one file, kept rather than printed.
struct TiffMessages {
  std::string first;
};

// Keeps the first message only, since later ones often just follow from it. Returning 1 tells
// libtiff the message is dealt with, so its global handler does not print it as well.
int tiff_error_cb(TIFF *, void *user, const char *module, const char *fmt, va_list ap) {
  TiffMessages *m = (TiffMessages *)user;
  if (m && m->first.empty()) {
    gchar *text = g_strdup_vprintf(fmt, ap);
    m->first = module && *module ? std::string(module) + ": " + text : text;
    g_free(text);
  }
  return 1;
}

// Drops warnings; the 1 again keeps libtiff's global handler quiet.
int tiff_warning_cb(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// The handle opened with these options keeps the address of messages, so messages must outlive it.
// The options themselves can be freed as soon as the open call returns. A max_alloc of 0 leaves
// libtiff's single allocations unlimited.
TIFFOpenOptions *tiff_options(TiffMessages &messages, tmsize_t max_alloc) {
  TIFFOpenOptions *o = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(o, tiff_error_cb, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(o, tiff_warning_cb, nullptr);
  if (max_alloc > 0) TIFFOpenOptionsSetMaxSingleMemAlloc(o, max_alloc);
  return o;
}

// ---- Reading from memory --------------------------------------------------------------------

struct MemoryFile {
  // Borrowed bytes: the buffer must stay in place until the TIFF handle is closed.
  const unsigned char *data;
  toff_t size, pos = 0;
};

tmsize_t mem_read(thandle_t h, void *buf, tmsize_t n) {
  MemoryFile *f = (MemoryFile *)h;
  // mem_seek may leave pos past the end, so this test has to come before the subtraction below,
  // which is unsigned and would wrap.
  if (n <= 0 || f->pos >= f->size) return 0;
  const toff_t count = std::min<toff_t>((toff_t)n, f->size - f->pos);
  memcpy(buf, f->data + f->pos, (size_t)count);
  f->pos += count;
  return (tmsize_t)count;
}
tmsize_t mem_write(thandle_t, void *, tmsize_t) { return -1; }
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  MemoryFile *f = (MemoryFile *)h;
  // toff_t is unsigned, so a backward step arrives as a huge number and is recognised by its sign
  // as int64_t. From pos 3 a step of -8 is refused instead of wrapping; from the start of the
  // file, where base is 0, any negative offset is refused.
  toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
  // Offsets come from the file: refuse what would wrap.
  if ((int64_t)off < 0 && (toff_t)(-(int64_t)off) > base) return (toff_t)-1;
  f->pos = base + off;
  return f->pos;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return ((MemoryFile *)h)->size; }
// Returning 0 says that mapping is not available, so libtiff uses the read and seek functions
// instead.
int no_map(thandle_t, void **, toff_t *) { return 0; }
void no_unmap(thandle_t, void *, toff_t) {}

// An EXIF block that says only the orientation.
std::string exif_with_orientation(int orientation) {
  ExifData *data = exif_data_new();
  if (!data) return "";
  exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
  ExifEntry *e = exif_entry_new();
  // The entry must join the IFD before it is initialized: libexif finds the byte order through the
  // parent and allocates e->data only then, and exif_set_short writes into that memory. The IFD
  // takes its own reference, so ours is dropped afterwards.
  exif_content_add_entry(data->ifd[EXIF_IFD_0], e);
  exif_entry_initialize(e, EXIF_TAG_ORIENTATION);
  exif_set_short(e->data, EXIF_BYTE_ORDER_INTEL, (ExifShort)orientation);
  exif_entry_unref(e);
  unsigned char *bytes = nullptr;
  unsigned int size = 0;
  exif_data_save_data(data, &bytes, &size);
  exif_data_unref(data);
  std::string out;
  // libexif writes the "Exif\0\0" header first.
  if (bytes && size > 6) out.assign((const char *)bytes + 6, size - 6);
  free(bytes);
  return out;
}

void read_metadata(TIFF *tif, ImageFile &img, bool keep_orientation) {
  uint32_t count = 0;
  void *data = nullptr;
  // The pointers TIFFGetField hands out belong to libtiff and end with the handle, so the contents
  // are copied into img.
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &data) && data && count)
    img.metadata.icc.assign((const char *)data, count);
  if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &count, &data) && data && count)
    img.metadata.xmp.assign((const char *)data, count);
  char *description = nullptr;
  if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) && description && *description)
    img.metadata.text.emplace_back(kDescriptionKey, description);
  float xres = 0, yres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) &&
      TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) && xres > 0 && yres > 0 &&
      std::isfinite(xres) && std::isfinite(yres) &&
      (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)) {
    // img.xres and img.yres are per inch whatever the unit: 100 pixels per centimetre become 254.
    // The unit only records that the file was metric, and tiff_encode divides by 2.54 again. A
    // file with no absolute unit sets no resolution.
    const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    img.xres = xres * scale;
    img.yres = yres * scale;
    img.unit = unit == RESUNIT_CENTIMETER ? KELO_UNIT_MM : KELO_UNIT_INCH;
  }
  // 1 is the normal position and needs no EXIF block; values outside 2..8 are ignored.
  uint16_t orientation = ORIENTATION_TOPLEFT;
  if (keep_orientation && TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) &&
      orientation >= 2 && orientation <= 8)
    img.metadata.exif = exif_with_orientation(orientation);
}

// What the file says about its samples, gathered by tiff_decode and then used by direct_type,
// unpack_row and read_direct.
struct Layout {
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, spp = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
  uint16_t sample_format = SAMPLEFORMAT_UINT;
  bool associated_alpha = false;
};

// Whether the samples can be read as they lie, and the image type they make.
int direct_type(const Layout &l) {
  // -1 sends the image to libtiff's RGBA reader. Separate planes and signed or floating-point
  // samples end here, because unpack_row expects interleaved unsigned ones.
  if (l.planar != PLANARCONFIG_CONTIG || l.sample_format != SAMPLEFORMAT_UINT) return -1;
  switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      if ((l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8 || l.bits == 16) &&
          (l.spp == 1 || l.spp == 2))
        return l.spp == 1 ? KELO_GRAY_IMAGE : KELO_GRAYA_IMAGE;
      return -1;
    case PHOTOMETRIC_RGB:
      if ((l.bits == 8 || l.bits == 16) && (l.spp == 3 || l.spp == 4))
        return l.spp == 3 ? KELO_RGB_IMAGE : KELO_RGBA_IMAGE;
      return -1;
    case PHOTOMETRIC_PALETTE:
      if ((l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8) && l.spp == 1)
        return KELO_INDEXED_IMAGE;
      return -1;
    default: return -1;
  }
}

// One packed row of samples to 8-bit samples.
void unpack_row(const Layout &l, const uint8_t *src, uint8_t *dst) {
  // dst receives width * spp bytes, which matches the image type direct_type chose for this
  // layout.
  const size_t samples = (size_t)l.width * l.spp;
  const uint32_t maxval = (1u << l.bits) - 1;
  const bool palette = l.photometric == PHOTOMETRIC_PALETTE;
  if (l.bits == 8) {
    memcpy(dst, src, samples);
  } else if (l.bits == 16) {
    const uint16_t *s = (const uint16_t *)(const void *)src;  // libtiff gives native order
    for (size_t i = 0; i < samples; i++) dst[i] = scale_to_8(s[i], 65535);
  } else {
    for (size_t i = 0; i < samples; i++) {
      // Samples of 1, 2 or 4 bits never cross a byte and start at the top bit. With 2 bits, sample
      // 1 begins at bit 2 and is shifted right by 8 - 2 - 2 = 4. Palette indices stay unscaled,
      // since scaling would make them point at other colours.
      const size_t bit = i * l.bits;
      const uint32_t v = (src[bit >> 3] >> (8 - l.bits - (bit & 7))) & maxval;
      dst[i] = palette ? (uint8_t)v : scale_to_8(v, maxval);
    }
  }
  if (l.photometric == PHOTOMETRIC_MINISWHITE)
    for (size_t i = 0; i < samples; i += l.spp) dst[i] = (uint8_t)(255 - dst[i]);
  if (l.associated_alpha) {
    // Premultiplied colour back to straight colour.
    for (size_t i = 0; i < (size_t)l.width; i++) {
      uint8_t *p = dst + i * l.spp;
      // Alpha is the last sample. Adding a / 2 rounds to nearest: colour 64 with alpha 128 gives
      // (16320 + 64) / 128 = 128. The min covers files whose colour exceeds its alpha, and alpha 0
      // has no colour to recover.
      const unsigned a = p[l.spp - 1];
      for (int c = 0; c < l.spp - 1; c++)
        p[c] = a == 0 ? 0 : (uint8_t)std::min(255u, (p[c] * 255u + a / 2) / a);
    }
  }
}

// Decodes strips or tiles to packed rows and passes them through unpack_row to the sink from top
// to bottom. The sink must have been started already. On false some rows may have been delivered,
// and tiff_decode builds the error text.
bool read_direct(TIFF *tif, const Layout &l, PixelSink &sink, uint64_t max_bytes) {
  const tmsize_t packed_row = TIFFScanlineSize(tif);
  if (packed_row <= 0) return false;
  std::vector<uint8_t> row_buf;
  if (TIFFIsTiled(tif)) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const tmsize_t tile_bytes = TIFFTileSize(tif);
    const tmsize_t tile_row = TIFFTileRowSize(tif);
    // The factor 2 allows for 16-bit samples, which take twice the room of the 8-bit output; the
    // extra 1 MiB leaves slack for small limits.
    if (tw == 0 || th == 0 || tile_bytes <= 0 || tile_row <= 0 ||
        (uint64_t)packed_row * std::min(th, l.height) > 2 * max_bytes + (1 << 20))
      return false;
    std::vector<uint8_t> tile((size_t)tile_bytes);
    // The sink wants full rows but a tile holds only part of each, so one whole row of tiles is
    // gathered here before any of it is unpacked.
    std::vector<uint8_t> band((size_t)packed_row * std::min(th, l.height));
    const size_t bits_per_pixel = (size_t)l.bits * l.spp;
    for (uint32_t ty = 0; ty < l.height; ty += th) {
      // Tiles at the right and bottom edges are stored at full size with padding, so only the part
      // inside the image is copied.
      const uint32_t rows = std::min(th, l.height - ty);
      for (uint32_t tx = 0; tx < l.width; tx += tw) {
        if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, tx, ty, 0, 0), tile.data(),
                                tile_bytes) < 0)
          return false;
        // Columns of this tile within the image, in whole bytes (tile widths
        // are multiples of 16, so a tile starts on a byte).
        const size_t cols = std::min(tw, l.width - tx);
        // With 1-bit gray, width 100 and tiles 64 wide, the second tile has 36 columns, starts at
        // byte 8 and gives 5 bytes, exactly filling the 13-byte row.
        const size_t start = tx * bits_per_pixel / 8;
        const size_t bytes = (cols * bits_per_pixel + 7) / 8;
        for (uint32_t r = 0; r < rows; r++)
          memcpy(band.data() + (size_t)r * packed_row + start,
                 tile.data() + (size_t)r * tile_row, std::min(bytes, (size_t)packed_row - start));
      }
      for (uint32_t r = 0; r < rows; r++) {
        unpack_row(l, band.data() + (size_t)r * packed_row, sink.row((int)(ty + r)));
        sink.row_done((int)(ty + r));
      }
    }
    return true;
  }
  uint32_t rows_per_strip = l.height;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  // The default for a missing tag is a huge number meaning one strip for the whole image; the
  // clamp turns it into the height. The lower bound of 1 keeps a zero from making the loop below
  // run forever.
  rows_per_strip = std::clamp<uint32_t>(rows_per_strip, 1, l.height);
  const tmsize_t strip_bytes = TIFFStripSize(tif);
  if (strip_bytes <= 0 || (uint64_t)strip_bytes > 2 * max_bytes + (1 << 20)) return false;
  std::vector<uint8_t> strip((size_t)strip_bytes);
  for (uint32_t y = 0; y < l.height; y += rows_per_strip) {
    const uint32_t rows = std::min(rows_per_strip, l.height - y);
    const tmsize_t got =
        TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, 0), strip.data(), strip_bytes);
    // The last strip may be short: height 10 with 4 rows per strip reads 4, 4 and 2. Only the rows
    // inside the image must be there in full.
    if (got < (tmsize_t)((uint64_t)rows * packed_row)) return false;
    for (uint32_t r = 0; r < rows; r++) {
      unpack_row(l, strip.data() + (size_t)r * packed_row, sink.row((int)(y + r)));
      sink.row_done((int)(y + r));
    }
  }
  return true;
}

bool tiff_decode(std::string_view bytes, const std::string &name, uint64_t max_bytes,
                 ImageFile &img, PixelSink &sink, std::string &error) {
  MemoryFile file{(const unsigned char *)bytes.data(), (toff_t)bytes.size()};
  TiffMessages messages;
  // The limit covers 16-bit data at twice the output size plus 64 MiB for small images. INT64_MAX
  // caps it because tmsize_t is signed.
  TIFFOpenOptions *options = tiff_options(messages, (tmsize_t)std::min<uint64_t>(
                                                        2 * max_bytes + (64 << 20), INT64_MAX));
  TIFF *tif = TIFFClientOpenExt(name.c_str(), "rm", &file, mem_read, mem_write, mem_seek,
                                mem_close, mem_size, no_map, no_unmap, options);
  TIFFOpenOptionsFree(options);
  auto damaged = [&] {
    error = format_message(_("%s: damaged TIFF image (%s)"), name.c_str(),
                           messages.first.empty() ? _("unreadable data") : messages.first.c_str());
    return false;
  };
  if (!tif) return damaged();
  // Closes the handle on every return below. It is declared after file and messages and so
  // destroyed before them, which matters because the handle holds pointers to both.
  struct Closer {
    TIFF *t;
    ~Closer() { TIFFClose(t); }
  } closer{tif};

  Layout l;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) ||
      !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height))
    return damaged();
  // Comes before the sides are used in any arithmetic or narrowed to int.
  if (!checked_sides(name, l.width, l.height, error)) return false;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.sample_format);
  // With no photometric tag the sample count decides: three or more are taken as RGB, fewer as
  // gray where 0 is black.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
    l.photometric = l.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  uint16_t extra_count = 0;
  uint16_t *extra = nullptr;
  // Only a single extra sample can be marked as premultiplied alpha here; unpack_row then divides
  // it out.
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count == 1 && extra)
    l.associated_alpha = extra[0] == EXTRASAMPLE_ASSOCALPHA;
  const bool has_alpha_sample = extra_count >= 1;

  int type = direct_type(l);
  // A colour with samples beyond one alpha (or an unmarked extra sample)
  // goes through the RGBA reader.
  if (type >= 0 && (bpp_of_type(type) == 2 || bpp_of_type(type) == 4) && !has_alpha_sample)
    type = -1;
  const bool direct = type >= 0;
  // Any extra sample makes the RGBA reader's result keep its alpha channel; otherwise the alpha is
  // dropped when the raster is copied.
  if (!direct) type = has_alpha_sample ? KELO_RGBA_IMAGE : KELO_RGB_IMAGE;
  img.type = type;
  img.bpp = bpp_of_type(type);
  img.width = (int)l.width;
  img.height = (int)l.height;
  uint64_t out_bytes = 0;
  if (!checked_size(name, l.width, l.height, img.bpp, max_bytes, out_bytes, error)) return false;
  if (type == KELO_INDEXED_IMAGE) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) {
      error = format_message(_("%s: paletted TIFF without a colour map"), name.c_str());
      return false;
    }
    // A 4-bit image has 16 entries, so 48 bytes of RGB triples. libtiff keeps the map as three
    // separate arrays.
    const size_t n = (size_t)1 << l.bits;
    img.colormap.resize(n * 3);
    // Colour maps hold 16-bit entries; some writers put 8-bit values there.
    bool eight = true;
    // One entry of 256 or more proves the map to be 16-bit, and then the high byte is taken:
    // 0x8000 becomes 128. Otherwise the values are used as they are.
    for (size_t i = 0; i < n; i++) eight = eight && r[i] < 256 && g[i] < 256 && b[i] < 256;
    for (size_t i = 0; i < n; i++) {
      img.colormap[3 * i] = (uint8_t)(eight ? r[i] : r[i] >> 8);
      img.colormap[3 * i + 1] = (uint8_t)(eight ? g[i] : g[i] >> 8);
      img.colormap[3 * i + 2] = (uint8_t)(eight ? b[i] : b[i] >> 8);
    }
  }
  // The RGBA reader turns the image upright itself.
  read_metadata(tif, img, direct);
  // Type, size, colour map and metadata are filled in by now, so the sink starts with a complete
  // description.
  if (!sink.begin(img, error)) return false;
  if (direct) {
    if (!read_direct(tif, l, sink, max_bytes)) return damaged();
  } else {
    // This path holds the whole image at four bytes per pixel, because the reader delivers it in
    // one piece. The final 0 asks libtiff to carry on past errors in the data where it can.
    std::vector<uint32_t> raster((size_t)l.width * l.height);
    if (!TIFFReadRGBAImageOriented(tif, l.width, l.height, raster.data(), ORIENTATION_TOPLEFT, 0))
      return damaged();
    for (uint32_t y = 0; y < l.height; y++) {
      uint8_t *row = sink.row((int)y);
      for (uint32_t x = 0; x < l.width; x++) {
        // Each raster value packs four channels into 32 bits; the TIFFGet macros take them apart
        // independently of the machine's byte order.
        const uint32_t p = raster[(size_t)y * l.width + x];
        uint8_t *d = row + (size_t)x * img.bpp;
        d[0] = (uint8_t)TIFFGetR(p);
        d[1] = (uint8_t)TIFFGetG(p);
        d[2] = (uint8_t)TIFFGetB(p);
        if (img.bpp == 4) d[3] = (uint8_t)TIFFGetA(p);
      }
      sink.row_done((int)y);
    }
  }
  // Further pages are left out, and said so.
  const tdir_t pages = TIFFNumberOfDirectories(tif);
  if (pages > 1)
    img.notes.push_back(format_message(
        _("%s: the file holds %u images; only the first was read"), name.c_str(), (unsigned)pages));
  return true;
}

// ---- Writing to the output stream -----------------------------------------------------------

tmsize_t file_read(thandle_t h, void *buf, tmsize_t n) {
  return (tmsize_t)fread(buf, 1, (size_t)n, (FILE *)h);
}
tmsize_t file_write(thandle_t h, void *buf, tmsize_t n) {
  return (tmsize_t)fwrite(buf, 1, (size_t)n, (FILE *)h);
}
toff_t file_seek(thandle_t h, toff_t off, int whence) {
  FILE *f = (FILE *)h;
  // libtiff expects the resulting absolute position, which fseeko does not return, so it is asked
  // for separately.
  if (fseeko(f, (off_t)off, whence) != 0) return (toff_t)-1;
  return (toff_t)ftello(f);
}
int file_close(thandle_t) { return 0; }  // the caller commits the stream
// By seeking, since the stream need not have a descriptor of its own.
toff_t file_size(thandle_t h) {
  FILE *f = (FILE *)h;
  // The old position is restored before returning, since libtiff's next read or write continues
  // from there. Any failure gives 0.
  const off_t at = ftello(f);
  if (at < 0 || fseeko(f, 0, SEEK_END) != 0) return 0;
  const off_t end = ftello(f);
  return fseeko(f, at, SEEK_SET) == 0 && end >= 0 ? (toff_t)end : 0;
}

bool tiff_encode(const std::string &path, const ImageFile &img, PixelSource &source,
                 const SaveOptions &options, FILE *fp, std::string &error) {
  const bool indexed = img.type == KELO_INDEXED_IMAGE;
  const bool alpha = img.type == KELO_RGBA_IMAGE || img.type == KELO_GRAYA_IMAGE;
  const bool color = img.type == KELO_RGB_IMAGE || img.type == KELO_RGBA_IMAGE;
  // This test and the index check below come before the handle is opened, so a refusal writes
  // nothing to fp.
  if (options.tiff_compression == TiffCompression::kJpeg && (indexed || alpha)) {
    error = format_message(
        _("%s: TIFF JPEG compression holds RGB and gray images without alpha; choose another "
          "compression"),
        path.c_str());
    return false;
  }
  if (indexed && !indices_in_colormap(path, img, source, error)) return false;
  TiffMessages messages;
  TIFFOpenOptions *topts = tiff_options(messages, 0);
  // Uncompressed size, as the compressed one is not known yet. Switching at 3 GiB leaves 1 GiB for
  // metadata, strip tables and data that grows under compression.
  const uint64_t bytes = (uint64_t)img.width * img.height * img.bpp;
  // Past 4 GiB of offsets the classic format ends: write BigTIFF.
  TIFF *tif = TIFFClientOpenExt(path.c_str(), bytes > ((uint64_t)3 << 30) ? "w8" : "w", fp,
                                file_read, file_write, file_seek, file_close, file_size, no_map,
                                no_unmap, topts);
  TIFFOpenOptionsFree(topts);
  auto failed = [&] {
    error = format_message(_("%s: cannot write TIFF: %s"), path.c_str(),
                           messages.first.empty() ? g_strerror(errno) : messages.first.c_str());
    return false;
  };
  if (!tif) return failed();
  struct Closer {
    TIFF *t;
    ~Closer() {
      if (t) TIFFClose(t);
    }
  } closer{tif};
  const uint16_t spp = (uint16_t)(indexed ? 1 : img.bpp);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)img.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)img.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // The alpha is stored as straight alpha, the same form unpack_row produces on reading.
  if (alpha) {
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  uint16_t compression = COMPRESSION_NONE;
  switch (options.tiff_compression) {
    case TiffCompression::kNone: compression = COMPRESSION_NONE; break;
    case TiffCompression::kLzw: compression = COMPRESSION_LZW; break;
    case TiffCompression::kDeflate: compression = COMPRESSION_ADOBE_DEFLATE; break;
    case TiffCompression::kPackBits: compression = COMPRESSION_PACKBITS; break;
    case TiffCompression::kJpeg: compression = COMPRESSION_JPEG; break;
  }
  // Must precede the JPEG quality, JPEG colour mode and predictor settings: libtiff knows those
  // tags only once the codec that defines them is selected.
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_JPEG) {
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(options.tiff_jpeg_quality, 1, 100));
    if (color) {
      // The file stores YCbCr, while JPEGCOLORMODE_RGB lets the rows below be handed over as RGB
      // and has libtiff convert them.
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    } else {
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    }
  } else {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 indexed ? PHOTOMETRIC_PALETTE : color ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    // The predictor stores differences between neighbouring pixels, which helps with smooth tones;
    // neighbouring palette indices need not be related. It exists only for LZW and Deflate here.
    if (!indexed && (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE))
      TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  }
  std::vector<uint16_t> map;
  if (indexed) {
    // An 8-bit palette takes 256 entries per channel, all reds first, then greens, then blues;
    // unused ones stay 0. Multiplying by 257 spreads a byte over 16 bits, so 255 becomes 65535 and
    // 128 becomes 32896. Any nonzero value reaches at least 257, so tiff_decode recognises the map
    // as 16-bit and gets the same bytes back.
    map.assign(3 * 256, 0);
    const size_t n = img.colormap.size() / 3;
    for (size_t i = 0; i < n; i++)
      for (int c = 0; c < 3; c++) map[c * 256 + i] = (uint16_t)(img.colormap[3 * i + c] * 257);
    TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
  }
  // Asked for only now because libtiff works out the strip size from the row size and the
  // compression set above.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  if (valid_resolution(img.xres) && valid_resolution(img.yres)) {
    const bool metric = img.unit == KELO_UNIT_MM;
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, metric ? RESUNIT_CENTIMETER : RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, (float)(metric ? img.xres / 2.54 : img.xres));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, (float)(metric ? img.yres / 2.54 : img.yres));
  }
  const ImageMetadata &meta = img.metadata;
  // The tag's length is passed as a 32-bit number, so a larger block is left out instead of being
  // cut.
  if (!meta.icc.empty() && meta.icc.size() < 0xffffffffu)
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, (uint32_t)meta.icc.size(), meta.icc.data());
  if (!meta.xmp.empty() && meta.xmp.size() < 0xffffffffu)
    TIFFSetField(tif, TIFFTAG_XMLPACKET, (uint32_t)meta.xmp.size(), meta.xmp.data());
  // The value goes over as a C string, so one with an embedded zero byte would be cut short; it is
  // skipped instead.
  for (const auto &[key, value] : meta.text)
    if (key == kDescriptionKey && value.find('\0') == std::string::npos)
      TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, value.c_str());
  const int orientation = exif_orientation(meta);
  // 1 is what readers assume when the tag is absent, so it is not written.
  if (orientation != 1) TIFFSetField(tif, TIFFTAG_ORIENTATION, (uint16_t)orientation);

  // Rows go in ascending order, as compressed strips cannot be written at random.
  for (int y = 0; y < img.height; y++)
    if (TIFFWriteScanline(tif, (void *)source.row(y), (uint32_t)y, 0) < 0) return failed();
  if (!TIFFWriteDirectory(tif)) return failed();
  // Closing may still write through fp, so it is done here, ahead of the ferror test, and the
  // closer is disarmed first to prevent a second close. fp itself stays open, since file_close
  // does nothing.
  closer.t = nullptr;
  TIFFClose(tif);
  if (ferror(fp)) return write_failed(path, error);
  return true;
}

// The extension plays no part. Only indexed images with alpha are refused, as tiff_encode writes a
// single sample per indexed pixel.
bool tiff_holds(int type, const std::string &) { return type != KELO_INDEXEDA_IMAGE; }

}  // namespace

const Codec kTiffCodec = {"TIFF",      {"tif", "tiff"}, tiff_sniff,
                          tiff_decode, tiff_encode,     tiff_holds,
                          kMetaIcc | kMetaXmp};

}  // namespace kelo::host

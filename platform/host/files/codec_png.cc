// PNG: gray, gray+alpha, RGB, RGBA and paletted (as an indexed image), any
// bit depth (16 reduced to 8), interlaced or not; iCCP, eXIf, XMP (iTXt
// "XML:com.adobe.xmp") and text chunks; pHYs as the resolution.
#include <glib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "files/i18n.h"
#include "files/image_codecs.h"
#include "files/png_image_data.h"
#include "files/strip_pipeline.h"
#include "kelo.h"

namespace kelo::host {

namespace {

constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";
// The zlib level when the options leave it to us (see the user's guide).
constexpr int kDefaultPngCompression = 2;
const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool png_sniff(const unsigned char *b, size_t n) {
  return n >= 8 && memcmp(b, kPngSignature, 8) == 0;
}

// Resolution: PNG stores pixels per metre. A value that is an integral
// number of dots per inch when written comes back as exactly that number.
double ppm_to_dpi(uint32_t ppm) {
  double dpi = ppm * 0.0254;
  double whole = std::round(dpi);
  if (whole >= 1.0 && std::llround(whole / 0.0254) == (long long)ppm) return whole;
  return dpi;
}

uint32_t dpi_to_ppm(double dpi) {
  double ppm = std::round(dpi / 0.0254);
  if (!(ppm >= 1.0)) return 1;  // NaN too
  if (ppm > 2147483647.0) return 2147483647u;
  return (uint32_t)ppm;
}

// Everything the decoder changes lives here, in the caller's frame, so
// nothing local to the function that calls setjmp changes before a longjmp.
struct PngReader {
  const unsigned char *data = nullptr;
  size_t size = 0, pos = 0;
  bool truncated = false;
  char message[200] = "";
  uint64_t max_bytes = 0;
  std::string name, error;
  ImageFile *info = nullptr;
  PixelSink *sink = nullptr;
  std::vector<uint8_t> raw;  // rows as libpng gives them, when they need converting
  std::vector<png_bytep> rows;
};

void png_error_cb(png_structp png, png_const_charp msg) {
  PngReader *r = (PngReader *)png_get_error_ptr(png);
  if (r) g_strlcpy(r->message, msg ? msg : "", sizeof r->message);
  png_longjmp(png, 1);
}

void png_warning_cb(png_structp, png_const_charp) {}

void png_read_cb(png_structp png, png_bytep out, png_size_t n) {
  PngReader *r = (PngReader *)png_get_io_ptr(png);
  if (n > r->size - r->pos) {
    r->truncated = true;
    png_error(png, "unexpected end of file");
  }
  memcpy(out, r->data + r->pos, n);
  r->pos += n;
}

void read_text(png_structp png, png_infop info, ImageMetadata &meta) {
  png_textp text = nullptr;
  int count = 0;
  if (!info || png_get_text(png, info, &text, &count) <= 0) return;
  for (int i = 0; i < count; i++) {
    const char *key = text[i].key ? text[i].key : "";
    const size_t length =
        text[i].compression >= PNG_ITXT_COMPRESSION_NONE ? text[i].itxt_length : text[i].text_length;
    std::string value(text[i].text ? text[i].text : "", text[i].text ? length : 0);
    if (strcmp(key, kXmpKeyword) == 0) {
      meta.xmp = value;
      continue;
    }
    // tEXt and zTXt hold Latin-1; iTXt UTF-8.
    if (text[i].compression < PNG_ITXT_COMPRESSION_NONE) {
      gchar *utf8 = g_convert(value.data(), (gssize)value.size(), "UTF-8", "ISO-8859-1", nullptr,
                              nullptr, nullptr);
      if (utf8) value = utf8;
      g_free(utf8);
    }
    meta.text.emplace_back(key, value);
  }
}

// Fails with a message in r->error; libpng's own errors come back here
// through longjmp and are described by the caller.
bool png_decode_into(PngReader *r) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r, png_error_cb, png_warning_cb);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  png_infop end_info = png_create_info_struct(png);
  if (!info || !end_info) {
    png_destroy_read_struct(&png, &info, &end_info);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, &end_info);
    return false;
  }
  // Sides are checked below with a message of ours, before any row is
  // allocated; libpng's own limit only keeps it within 31 bits.
  png_set_user_limits(png, 0x7fffffffu, 0x7fffffffu);
  png_set_read_fn(png, r, png_read_cb);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int depth = 0, color_type = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &color_type, nullptr, nullptr, nullptr);
  if (!checked_sides(r->name, width, height, r->error)) {
    png_destroy_read_struct(&png, &info, &end_info);
    return false;
  }
  const bool paletted = color_type == PNG_COLOR_TYPE_PALETTE;
  const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (paletted) {
    if (depth < 8) png_set_packing(png);
  } else {
    if (color_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    // A single transparent colour becomes an alpha channel.
    if (has_trns) png_set_tRNS_to_alpha(png);
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  const int channels = png_get_channels(png, info);
  const int out_depth = png_get_bit_depth(png, info);
  const size_t rowbytes = png_get_rowbytes(png, info);
  ImageFile &img = *r->info;
  if (paletted)
    img.type = has_trns ? KELO_INDEXEDA_IMAGE : KELO_INDEXED_IMAGE;
  else
    img.type = type_of_channels(channels);
  if (img.type < 0 || (out_depth != 8 && out_depth != 16) || (paletted && channels != 1)) {
    r->error = format_message(_("%s: unsupported PNG pixel format"), r->name.c_str());
    png_destroy_read_struct(&png, &info, &end_info);
    return false;
  }
  img.bpp = bpp_of_type(img.type);
  img.width = (int)width;
  img.height = (int)height;
  uint64_t out_bytes = 0;
  if (!checked_size(r->name, width, height, img.bpp, r->max_bytes, out_bytes, r->error) ||
      (uint64_t)rowbytes * height > 2 * r->max_bytes) {
    if (r->error.empty())
      r->error = format_message(_("%s: image is too large"), r->name.c_str());
    png_destroy_read_struct(&png, &info, &end_info);
    return false;
  }

  uint8_t alpha_of[256];
  memset(alpha_of, 255, sizeof alpha_of);
  int num_palette = 0;
  if (paletted) {
    png_colorp palette = nullptr;
    if (!png_get_PLTE(png, info, &palette, &num_palette) || num_palette < 1) {
      r->error = format_message(_("%s: paletted PNG without a palette"), r->name.c_str());
      png_destroy_read_struct(&png, &info, &end_info);
      return false;
    }
    img.colormap.resize((size_t)num_palette * 3);
    for (int i = 0; i < num_palette; i++) {
      img.colormap[3 * i] = palette[i].red;
      img.colormap[3 * i + 1] = palette[i].green;
      img.colormap[3 * i + 2] = palette[i].blue;
    }
    if (has_trns) {
      png_bytep trans = nullptr;
      int num_trans = 0;
      png_get_tRNS(png, info, &trans, &num_trans, nullptr);
      for (int i = 0; i < num_trans && i < 256 && trans; i++) alpha_of[i] = trans[i];
    }
  }
  png_charp icc_name = nullptr;
  int icc_compression = 0;
  png_bytep icc = nullptr;
  png_uint_32 icc_length = 0;
  if (png_get_iCCP(png, info, &icc_name, &icc_compression, &icc, &icc_length) && icc)
    img.metadata.icc.assign((const char *)icc, icc_length);
  png_uint_32 xppm = 0, yppm = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER && xppm > 0 &&
      yppm > 0) {
    img.xres = ppm_to_dpi(xppm);
    img.yres = ppm_to_dpi(yppm);
    img.unit = KELO_UNIT_INCH;
  }
  if (!r->sink->begin(img, r->error)) {
    png_destroy_read_struct(&png, &info, &end_info);
    return false;
  }

  // One row as libpng gives it into the sink's row; false for a bad index.
  const size_t npix = width;
  auto convert = [&](const uint8_t *src, uint8_t *dst) {
    if (paletted) {
      for (size_t i = 0; i < npix; i++) {
        if (src[i] >= num_palette) {
          r->error =
              format_message(_("%s: pixel colour index %d is outside the palette of %d colours"),
                             r->name.c_str(), src[i], num_palette);
          return false;
        }
      }
      if (has_trns) {
        for (size_t i = 0; i < npix; i++) {
          dst[2 * i] = src[i];
          dst[2 * i + 1] = alpha_of[src[i]];
        }
      } else if (src != dst) {
        memcpy(dst, src, npix);
      }
    } else if (out_depth == 16) {
      const size_t samples = npix * img.bpp;
      for (size_t i = 0; i < samples; i++)
        dst[i] = scale_to_8((uint32_t)src[2 * i] << 8 | src[2 * i + 1], 65535);
    } else if (src != dst) {
      memcpy(dst, src, npix * img.bpp);
    }
    return true;
  };
  // Rows go straight into the sink when no conversion follows.
  const bool direct = out_depth == 8 && !(paletted && has_trns);
  bool ok = true;
  if (passes > 1) {
    r->raw.resize(rowbytes * height);
    r->rows.resize(height);
    for (png_uint_32 y = 0; y < height; y++) r->rows[y] = r->raw.data() + (size_t)y * rowbytes;
    png_read_image(png, r->rows.data());
    for (png_uint_32 y = 0; y < height && ok; y++) {
      ok = convert(r->rows[y], r->sink->row((int)y));
      if (ok) r->sink->row_done((int)y);
    }
  } else {
    r->raw.resize(rowbytes);
    for (png_uint_32 y = 0; y < height && ok; y++) {
      uint8_t *dst = r->sink->row((int)y);
      uint8_t *src = direct ? dst : r->raw.data();
      png_read_row(png, src, nullptr);
      ok = convert(src, dst);
      if (ok) r->sink->row_done((int)y);
    }
  }
  if (!ok) {
    png_destroy_read_struct(&png, &info, &end_info);
    return false;
  }
  png_read_end(png, end_info);

  read_text(png, info, img.metadata);
  read_text(png, end_info, img.metadata);
  for (png_infop i : {info, end_info}) {
    png_uint_32 exif_length = 0;
    png_bytep exif = nullptr;
    if (img.metadata.exif.empty() && png_get_eXIf_1(png, i, &exif_length, &exif) && exif)
      img.metadata.exif.assign((const char *)exif, exif_length);
  }
  png_destroy_read_struct(&png, &info, &end_info);
  return true;
}

bool png_decode(std::string_view bytes, const std::string &name, uint64_t max_bytes,
                ImageFile &info, PixelSink &sink, std::string &error) {
  const unsigned char *b = (const unsigned char *)bytes.data();
  const size_t n = bytes.size();
  // The size comes first (IHDR): judge it even when the rest is missing.
  if (n >= 24 && memcmp(b + 12, "IHDR", 4) == 0) {
    auto be32 = [](const unsigned char *p) {
      return (uint64_t)p[0] << 24 | (uint64_t)p[1] << 16 | (uint64_t)p[2] << 8 | p[3];
    };
    if (!checked_sides(name, be32(b + 16), be32(b + 20), error)) return false;
  }
  PngReader r;
  r.data = b;
  r.size = n;
  r.name = name;
  r.max_bytes = max_bytes;
  r.info = &info;
  r.sink = &sink;
  if (png_decode_into(&r)) return true;
  if (!r.error.empty())
    error = r.error;
  else if (r.truncated)
    error = format_message(_("%s: truncated PNG image"), name.c_str());
  else
    error = format_message(_("%s: damaged PNG image (%s)"), name.c_str(),
                           r.message[0] ? r.message : _("out of memory"));
  return false;
}

// ---- Writing --------------------------------------------------------------------------------

struct PngWriter {
  FILE *fp = nullptr;
  const ImageFile *img = nullptr;
  PixelSource *source = nullptr;
  const SaveOptions *options = nullptr;
  int color_type = 0;
  std::vector<png_color> palette;
  std::vector<png_byte> trans;
  // Indexed with alpha: the palette entry of each (index, alpha) pair.
  std::vector<int16_t> slot;
  bool consistent = true;  // each index has one alpha: tRNS per index
  std::vector<std::string> keys, values;
  std::vector<png_text> text;
  char message[200] = "";
};

void png_write_error_cb(png_structp png, png_const_charp msg) {
  PngWriter *w = (PngWriter *)png_get_error_ptr(png);
  if (w) g_strlcpy(w->message, msg ? msg : "", sizeof w->message);
  png_longjmp(png, 1);
}

bool is_ascii(const std::string &s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Keywords are 1..79 printable Latin-1 characters without leading,
// trailing or double spaces; others cannot be written.
bool valid_keyword(const std::string &k) {
  if (k.empty() || k.size() > 79 || k.front() == ' ' || k.back() == ' ') return false;
  for (size_t i = 0; i < k.size(); i++) {
    unsigned char c = (unsigned char)k[i];
    if (c < 32 || (c > 126 && c < 161) || (c == ' ' && i + 1 < k.size() && k[i + 1] == ' '))
      return false;
  }
  return true;
}

void add_text(PngWriter *w, const std::string &key, const std::string &value, bool force_itxt) {
  png_text t{};
  w->keys.push_back(key);
  w->values.push_back(value);
  if (!force_itxt && is_ascii(value))
    t.compression = value.size() > 1024 ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
  else
    t.compression = PNG_ITXT_COMPRESSION_NONE;
  w->text.push_back(t);
}

// The chunks before the image data, through libpng; its error comes back
// here through longjmp.
bool png_write_header(PngWriter *w) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, w, png_write_error_cb, png_warning_cb);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const ImageFile &img = *w->img;
  const ImageMetadata &meta = img.metadata;
  png_init_io(png, w->fp);
  // A profile libpng finds fault with is left out, not a reason to fail.
  png_set_benign_errors(png, 1);
  png_set_IHDR(png, info, (png_uint_32)img.width, (png_uint_32)img.height, 8, w->color_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (w->color_type == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, w->palette.data(), (int)w->palette.size());
    if (!w->trans.empty())
      png_set_tRNS(png, info, w->trans.data(), (int)w->trans.size(), nullptr);
  }
  if (valid_resolution(img.xres) && valid_resolution(img.yres))
    png_set_pHYs(png, info, dpi_to_ppm(img.xres), dpi_to_ppm(img.yres), PNG_RESOLUTION_METER);
  if (!meta.icc.empty() && meta.icc.size() < 0x7fffffffu)
    png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                 (png_const_bytep)meta.icc.data(), (png_uint_32)meta.icc.size());
  if (!meta.exif.empty() && meta.exif.size() < 0x7fffffffu)
    png_set_eXIf_1(png, info, (png_uint_32)meta.exif.size(), (png_bytep)meta.exif.data());
  w->keys.reserve(meta.text.size() + 1);
  w->values.reserve(meta.text.size() + 1);
  for (const auto &[key, value] : meta.text)
    if (valid_keyword(key)) add_text(w, key, value, false);
  if (!meta.xmp.empty()) add_text(w, kXmpKeyword, meta.xmp, true);
  for (size_t i = 0; i < w->text.size(); i++) {
    w->text[i].key = (png_charp)w->keys[i].c_str();
    w->text[i].text = (png_charp)w->values[i].data();
    if (w->text[i].compression >= PNG_ITXT_COMPRESSION_NONE)
      w->text[i].itxt_length = w->values[i].size();
    else
      w->text[i].text_length = w->values[i].size();
  }
  if (!w->text.empty()) png_set_text(png, info, w->text.data(), (int)w->text.size());
  png_write_info(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// One chunk: length, type, data and the CRC of type and data.
bool write_chunk(FILE *fp, const char *type, const uint8_t *data, size_t n) {
  const uint8_t head[8] = {(uint8_t)(n >> 24), (uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n,
                           (uint8_t)type[0],   (uint8_t)type[1],   (uint8_t)type[2],  (uint8_t)type[3]};
  uLong crc = crc32(0, head + 4, 4);
  if (n) crc = crc32(crc, data, (uInt)n);
  const uint8_t tail[4] = {(uint8_t)(crc >> 24), (uint8_t)(crc >> 16), (uint8_t)(crc >> 8),
                           (uint8_t)crc};
  return fwrite(head, 1, 8, fp) == 8 && (n == 0 || fwrite(data, 1, n, fp) == n) &&
         fwrite(tail, 1, 4, fp) == 4;
}

// The image data as IDAT chunks, one per strip, and IEND.
bool png_write_data(const std::string &path, PngWriter *w, std::string &error) {
  const ImageFile &img = *w->img;
  const bool indexed = w->color_type == PNG_COLOR_TYPE_PALETTE;
  const bool indexed_alpha = img.type == KELO_INDEXEDA_IMAGE;
  PngDataLayout layout;
  layout.pixel_bytes = indexed ? 1 : img.bpp;
  layout.rowbytes = (size_t)img.width * layout.pixel_bytes;
  layout.height = img.height;
  PngDataOptions options;
  options.level = w->options->png_compression >= 0 ? w->options->png_compression
                                                   : kDefaultPngCompression;
  options.threads = usable_cores();
  auto fill = [&](int y, uint8_t *dst) {
    const uint8_t *src = w->source->row(y);
    if (!indexed_alpha) {
      memcpy(dst, src, layout.rowbytes);
      return;
    }
    for (int x = 0; x < img.width; x++) {
      const int idx = src[2 * x], a = src[2 * x + 1];
      dst[x] = w->consistent ? (uint8_t)idx : (uint8_t)w->slot[idx * 256 + a];
    }
  };
  auto emit = [&](const uint8_t *data, size_t n) {
    return write_chunk(w->fp, "IDAT", data, n) || write_failed(path, error);
  };
  std::string message;
  if (!write_png_image_data(layout, options, fill, emit, message)) {
    if (error.empty())
      error = format_message(_("%s: cannot write PNG: %s"), path.c_str(), message.c_str());
    return false;
  }
  return write_chunk(w->fp, "IEND", nullptr, 0) || write_failed(path, error);
}

// Palette and transparency of an indexed image. An index whose pixels all
// share one alpha keeps its palette entry (alpha in tRNS); when pixels of one
// index differ in alpha, each (index, alpha) pair becomes an entry of its
// own, which fits while there are at most 256 pairs.
bool prepare_palette(const std::string &path, const ImageFile &img, PngWriter &w,
                     std::string &error) {
  if (!indices_in_colormap(path, img, *w.source, error)) return false;
  const size_t ncolors = img.colormap.size() / 3;
  w.color_type = PNG_COLOR_TYPE_PALETTE;
  auto entry = [&](size_t i) {
    png_color c;
    c.red = img.colormap[3 * i];
    c.green = img.colormap[3 * i + 1];
    c.blue = img.colormap[3 * i + 2];
    return c;
  };
  if (img.type == KELO_INDEXED_IMAGE) {
    for (size_t i = 0; i < ncolors; i++) w.palette.push_back(entry(i));
    return true;
  }
  int alpha_of[256];
  for (int &a : alpha_of) a = -1;
  for (int y = 0; y < img.height && w.consistent; y++) {
    const uint8_t *row = w.source->row(y);
    for (int x = 0; x < img.width && w.consistent; x++) {
      int idx = row[2 * x], a = row[2 * x + 1];
      if (alpha_of[idx] < 0) alpha_of[idx] = a;
      w.consistent = alpha_of[idx] == a;
    }
  }
  if (w.consistent) {
    for (size_t i = 0; i < ncolors; i++) {
      w.palette.push_back(entry(i));
      w.trans.push_back((png_byte)(alpha_of[i] < 0 ? 255 : alpha_of[i]));
    }
  } else {
    // Entry number of each (index, alpha) pair, in order of first use.
    w.slot.assign(256 * 256, -1);
    for (int y = 0; y < img.height; y++) {
      const uint8_t *row = w.source->row(y);
      for (int x = 0; x < img.width; x++) {
        int idx = row[2 * x], a = row[2 * x + 1];
        int16_t &s = w.slot[idx * 256 + a];
        if (s >= 0) continue;
        if (w.palette.size() == 256) {
          error = format_message(
              _("%s: an indexed image whose colours and alpha make more than 256 "
                "combinations cannot be saved as a paletted PNG; use an RGB image with alpha"),
              path.c_str());
          return false;
        }
        s = (int16_t)w.palette.size();
        w.palette.push_back(entry((size_t)idx));
        w.trans.push_back((png_byte)a);
      }
    }
  }
  // Opaque entries at the end need no tRNS entry; one is kept so that the
  // file still reads back as an image with alpha.
  while (w.trans.size() > 1 && w.trans.back() == 255) w.trans.pop_back();
  return true;
}

bool png_encode(const std::string &path, const ImageFile &img, PixelSource &source,
                const SaveOptions &options, FILE *fp, std::string &error) {
  PngWriter w;
  w.fp = fp;
  w.img = &img;
  w.source = &source;
  w.options = &options;
  switch (img.type) {
    case KELO_RGB_IMAGE: w.color_type = PNG_COLOR_TYPE_RGB; break;
    case KELO_RGBA_IMAGE: w.color_type = PNG_COLOR_TYPE_RGB_ALPHA; break;
    case KELO_GRAY_IMAGE: w.color_type = PNG_COLOR_TYPE_GRAY; break;
    case KELO_GRAYA_IMAGE: w.color_type = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    default:
      if (!prepare_palette(path, img, w, error)) return false;
  }
  if (!png_write_header(&w)) {
    error = format_message(_("%s: cannot write PNG: %s"), path.c_str(),
                           w.message[0] ? w.message : _("out of memory"));
    return false;
  }
  return png_write_data(path, &w, error);
}

bool png_holds(int, const std::string &) { return true; }

}  // namespace

const Codec kPngCodec = {"PNG",      {"png"},   png_sniff, png_decode, png_encode, png_holds,
                         kMetaIcc | kMetaExif | kMetaXmp | kMetaText};

}  // namespace kelo::host

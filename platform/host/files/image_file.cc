#include "files/image_file.h"

#include <glib.h>
#include <png.h>
#include <setjmp.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <cstring>
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "files/atomic_file.h"
#include "files/i18n.h"
#include "kelo.h"

namespace kelo::host {

namespace {

// 16-bit and other maxvals are reduced to 8 bits by rounding to nearest.
inline uint8_t scale_to_8(uint32_t v, uint32_t maxval) {
  return (uint8_t)((v * 255u + maxval / 2) / maxval);
}

int bpp_of_type(int type) {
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
  if (width < 1 || height < 1 || width > (uint64_t)kMaxImageSide ||
      height > (uint64_t)kMaxImageSide) {
    error = format_message(_("%s: image size %llu x %llu is outside 1 x 1 .. %d x %d"),
                           name.c_str(), (unsigned long long)width, (unsigned long long)height,
                           kMaxImageSide, kMaxImageSide);
    return false;
  }
  return true;
}

// The pixel bytes of a width x height image, or false when a side is out
// of range or the bytes exceed max_bytes.
bool checked_size(const std::string &name, uint64_t width, uint64_t height, int bpp,
                  uint64_t max_bytes, uint64_t &bytes, std::string &error) {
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

bool valid_resolution(double r) { return std::isfinite(r) && r > 0.0; }

// ---- PNG ------------------------------------------------------------------

// Everything the decoder changes lives here, in the caller's frame, so
// nothing local to the function that calls setjmp changes before a longjmp.
struct PngReader {
  const unsigned char *data = nullptr;
  size_t size = 0, pos = 0;
  bool truncated = false;
  char message[200] = "";
  uint64_t max_bytes = 0;
  std::string name, error;
  ImageFile out;
  std::vector<uint8_t> raw;  // rows as libpng gives them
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

// Fails with a message in r->error; libpng's own errors come back here
// through longjmp and are described by the caller.
bool png_decode(PngReader *r) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r, png_error_cb, png_warning_cb);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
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
    png_destroy_read_struct(&png, &info, nullptr);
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
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  const int channels = png_get_channels(png, info);
  const int out_depth = png_get_bit_depth(png, info);
  const size_t rowbytes = png_get_rowbytes(png, info);
  ImageFile &img = r->out;
  if (paletted) {
    img.type = has_trns ? KELO_INDEXEDA_IMAGE : KELO_INDEXED_IMAGE;
  } else {
    static const int by_channels[5] = {-1, KELO_GRAY_IMAGE, KELO_GRAYA_IMAGE, KELO_RGB_IMAGE,
                                       KELO_RGBA_IMAGE};
    img.type = channels >= 1 && channels <= 4 ? by_channels[channels] : -1;
  }
  if (img.type < 0 || (out_depth != 8 && out_depth != 16) || (paletted && channels != 1)) {
    r->error = format_message(_("%s: unsupported PNG pixel format"), r->name.c_str());
    png_destroy_read_struct(&png, &info, nullptr);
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
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }

  // Rows go straight into the pixels when no conversion follows.
  const bool direct = out_depth == 8 && !(paletted && has_trns);
  uint8_t *base;
  if (direct) {
    img.pixels.resize((size_t)out_bytes);
    base = img.pixels.data();
  } else {
    r->raw.resize(rowbytes * height);
    base = r->raw.data();
  }
  r->rows.resize(height);
  for (png_uint_32 y = 0; y < height; y++) r->rows[y] = base + (size_t)y * rowbytes;
  png_read_image(png, r->rows.data());
  png_read_end(png, nullptr);

  if (paletted) {
    png_colorp palette = nullptr;
    int num_palette = 0;
    if (!png_get_PLTE(png, info, &palette, &num_palette) || num_palette < 1) {
      r->error = format_message(_("%s: paletted PNG without a palette"), r->name.c_str());
      png_destroy_read_struct(&png, &info, nullptr);
      return false;
    }
    img.colormap.resize((size_t)num_palette * 3);
    for (int i = 0; i < num_palette; i++) {
      img.colormap[3 * i] = palette[i].red;
      img.colormap[3 * i + 1] = palette[i].green;
      img.colormap[3 * i + 2] = palette[i].blue;
    }
    uint8_t alpha[256];
    memset(alpha, 255, sizeof alpha);
    if (has_trns) {
      png_bytep trans = nullptr;
      int num_trans = 0;
      png_get_tRNS(png, info, &trans, &num_trans, nullptr);
      for (int i = 0; i < num_trans && i < 256 && trans; i++) alpha[i] = trans[i];
    }
    const size_t npix = (size_t)width * height;
    const uint8_t *idx = direct ? img.pixels.data() : r->raw.data();
    for (size_t i = 0; i < npix; i++) {
      if (idx[i] >= num_palette) {
        r->error = format_message(_("%s: pixel colour index %d is outside the palette of %d colours"),
                                  r->name.c_str(), idx[i], num_palette);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
      }
    }
    if (has_trns) {
      img.pixels.resize((size_t)out_bytes);
      for (size_t i = 0; i < npix; i++) {
        img.pixels[2 * i] = idx[i];
        img.pixels[2 * i + 1] = alpha[idx[i]];
      }
    }
  } else if (out_depth == 16) {
    img.pixels.resize((size_t)out_bytes);
    const size_t samples = out_bytes;
    for (size_t i = 0; i < samples; i++) {
      uint32_t v = (uint32_t)r->raw[2 * i] << 8 | r->raw[2 * i + 1];
      img.pixels[i] = scale_to_8(v, 65535);
    }
  }

  png_uint_32 xppm = 0, yppm = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER && xppm > 0 &&
      yppm > 0) {
    img.xres = ppm_to_dpi(xppm);
    img.yres = ppm_to_dpi(yppm);
    img.unit = KELO_UNIT_INCH;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

struct PngWriter {
  FILE *fp = nullptr;
  const ImageFile *img = nullptr;
  const uint8_t *pixels = nullptr;  // rows to write (indices only for paletted)
  int color_type = 0;
  std::vector<png_color> palette;
  std::vector<png_byte> trans;
  char message[200] = "";
};

void png_write_error_cb(png_structp png, png_const_charp msg) {
  PngWriter *w = (PngWriter *)png_get_error_ptr(png);
  if (w) g_strlcpy(w->message, msg ? msg : "", sizeof w->message);
  png_longjmp(png, 1);
}

bool png_encode(PngWriter *w) {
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
  png_init_io(png, w->fp);
  png_set_IHDR(png, info, (png_uint_32)img.width, (png_uint_32)img.height, 8, w->color_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (w->color_type == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, w->palette.data(), (int)w->palette.size());
    if (!w->trans.empty())
      png_set_tRNS(png, info, w->trans.data(), (int)w->trans.size(), nullptr);
  }
  if (valid_resolution(img.xres) && valid_resolution(img.yres))
    png_set_pHYs(png, info, dpi_to_ppm(img.xres), dpi_to_ppm(img.yres), PNG_RESOLUTION_METER);
  png_write_info(png, info);
  const int row_bpp = w->color_type == PNG_COLOR_TYPE_PALETTE ? 1 : img.bpp;
  const size_t stride = (size_t)img.width * row_bpp;
  for (int y = 0; y < img.height; y++)
    png_write_row(png, (png_const_bytep)(w->pixels + (size_t)y * stride));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Palette, transparency and index rows of an indexed image. An index whose
// pixels all share one alpha keeps its palette entry (alpha in tRNS); when
// pixels of one index differ in alpha, each (index, alpha) pair becomes an
// entry of its own, which fits while there are at most 256 pairs.
bool prepare_palette(const std::string &path, const ImageFile &img, PngWriter &w,
                     std::vector<uint8_t> &indices, std::string &error) {
  const size_t ncolors = img.colormap.size() / 3;
  if (img.colormap.size() % 3 != 0 || ncolors < 1 || ncolors > 256) {
    error = format_message(_("%s: an indexed image needs a colour map of 1 to 256 colours"),
                           path.c_str());
    return false;
  }
  const size_t npix = (size_t)img.width * img.height;
  const int bpp = img.bpp;
  for (size_t i = 0; i < npix; i++) {
    if (img.pixels[i * bpp] >= ncolors) {
      error = format_message(_("%s: pixel colour index %d is outside the colour map of %zu colours"),
                             path.c_str(), img.pixels[i * bpp], ncolors);
      return false;
    }
  }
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
    w.pixels = img.pixels.data();
    return true;
  }
  int alpha_of[256];
  for (int &a : alpha_of) a = -1;
  bool consistent = true;
  for (size_t i = 0; i < npix && consistent; i++) {
    int idx = img.pixels[2 * i], a = img.pixels[2 * i + 1];
    if (alpha_of[idx] < 0) alpha_of[idx] = a;
    consistent = alpha_of[idx] == a;
  }
  indices.resize(npix);
  if (consistent) {
    for (size_t i = 0; i < ncolors; i++) {
      w.palette.push_back(entry(i));
      w.trans.push_back((png_byte)(alpha_of[i] < 0 ? 255 : alpha_of[i]));
    }
    for (size_t i = 0; i < npix; i++) indices[i] = img.pixels[2 * i];
  } else {
    // Entry number of each (index, alpha) pair, in order of first use.
    std::vector<int16_t> slot(256 * 256, -1);
    for (size_t i = 0; i < npix; i++) {
      int idx = img.pixels[2 * i], a = img.pixels[2 * i + 1];
      int16_t &s = slot[idx * 256 + a];
      if (s < 0) {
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
      indices[i] = (uint8_t)s;
    }
  }
  // Opaque entries at the end need no tRNS entry; one is kept so that the
  // file still reads back as an image with alpha.
  while (w.trans.size() > 1 && w.trans.back() == 255) w.trans.pop_back();
  w.pixels = indices.data();
  return true;
}

bool save_png(const std::string &path, const ImageFile &img, FILE *fp, std::string &error) {
  PngWriter w;
  w.fp = fp;
  w.img = &img;
  std::vector<uint8_t> indices;
  switch (img.type) {
    case KELO_RGB_IMAGE: w.color_type = PNG_COLOR_TYPE_RGB; break;
    case KELO_RGBA_IMAGE: w.color_type = PNG_COLOR_TYPE_RGB_ALPHA; break;
    case KELO_GRAY_IMAGE: w.color_type = PNG_COLOR_TYPE_GRAY; break;
    case KELO_GRAYA_IMAGE: w.color_type = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    default:
      if (!prepare_palette(path, img, w, indices, error)) return false;
  }
  if (!w.pixels) w.pixels = img.pixels.data();
  if (!png_encode(&w)) {
    error = format_message(_("%s: cannot write PNG: %s"), path.c_str(),
                           w.message[0] ? w.message : _("out of memory"));
    return false;
  }
  return true;
}

// ---- JPEG -----------------------------------------------------------------

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  bool truncated = false;
  char message[JMSG_LENGTH_MAX] = "";
};

void jpeg_error_exit_cb(j_common_ptr cinfo) {
  JpegError *e = (JpegError *)cinfo->err;
  (*cinfo->err->format_message)(cinfo, e->message);
  longjmp(e->jump, 1);
}

// Warnings about damaged data end the decoding: a truncated or corrupt
// file is an error, not a partial image. Bytes between markers are harmless.
void jpeg_emit_message_cb(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  JpegError *e = (JpegError *)cinfo->err;
  if (cinfo->err->msg_code == JWRN_EXTRANEOUS_DATA) return;
  e->truncated = cinfo->err->msg_code == JWRN_JPEG_EOF;
  (*cinfo->err->format_message)(cinfo, e->message);
  longjmp(e->jump, 1);
}

void jpeg_output_message_cb(j_common_ptr) {}

struct JpegReader {
  jpeg_decompress_struct cinfo;
  JpegError err;
  const unsigned char *data = nullptr;
  size_t size = 0;
  uint64_t max_bytes = 0;
  std::string name, error;
  ImageFile out;
};

bool jpeg_decode(JpegReader *r) {
  jpeg_decompress_struct *cinfo = &r->cinfo;
  cinfo->err = jpeg_std_error(&r->err.mgr);
  r->err.mgr.error_exit = jpeg_error_exit_cb;
  r->err.mgr.emit_message = jpeg_emit_message_cb;
  r->err.mgr.output_message = jpeg_output_message_cb;
  if (setjmp(r->err.jump)) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, r->data, (unsigned long)r->size);
  jpeg_read_header(cinfo, TRUE);
  ImageFile &img = r->out;
  switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
      cinfo->out_color_space = JCS_GRAYSCALE;
      img.type = KELO_GRAY_IMAGE;
      break;
    case JCS_RGB:
    case JCS_YCbCr:
      cinfo->out_color_space = JCS_RGB;
      img.type = KELO_RGB_IMAGE;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      r->error = format_message(
          _("%s: CMYK JPEG images are not supported; convert it to RGB first"), r->name.c_str());
      jpeg_destroy_decompress(cinfo);
      return false;
    default:
      r->error = format_message(_("%s: unsupported JPEG colour space"), r->name.c_str());
      jpeg_destroy_decompress(cinfo);
      return false;
  }
  img.bpp = bpp_of_type(img.type);
  uint64_t bytes = 0;
  if (!checked_size(r->name, cinfo->image_width, cinfo->image_height, img.bpp, r->max_bytes,
                    bytes, r->error)) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  // Progressive files keep every coefficient in memory: bound it as well.
  cinfo->mem->max_memory_to_use = (long)std::min<uint64_t>(4 * r->max_bytes + (64 << 20), LONG_MAX);
  img.width = (int)cinfo->image_width;
  img.height = (int)cinfo->image_height;
  if (cinfo->saw_JFIF_marker && cinfo->X_density > 0 && cinfo->Y_density > 0) {
    if (cinfo->density_unit == 1) {
      img.xres = cinfo->X_density;
      img.yres = cinfo->Y_density;
      img.unit = KELO_UNIT_INCH;
    } else if (cinfo->density_unit == 2) {
      img.xres = cinfo->X_density * 2.54;
      img.yres = cinfo->Y_density * 2.54;
      img.unit = KELO_UNIT_MM;
    }
  }
  jpeg_start_decompress(cinfo);
  if ((int)cinfo->output_components != img.bpp) {
    r->error = format_message(_("%s: unsupported JPEG pixel format"), r->name.c_str());
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  img.pixels.resize((size_t)bytes);
  const size_t stride = (size_t)img.width * img.bpp;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = img.pixels.data() + (size_t)cinfo->output_scanline * stride;
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  jpeg_destroy_decompress(cinfo);
  return true;
}

struct JpegWriter {
  jpeg_compress_struct cinfo;
  JpegError err;
  FILE *fp = nullptr;
  const ImageFile *img = nullptr;
};

bool jpeg_encode(JpegWriter *w) {
  jpeg_compress_struct *cinfo = &w->cinfo;
  cinfo->err = jpeg_std_error(&w->err.mgr);
  w->err.mgr.error_exit = jpeg_error_exit_cb;
  w->err.mgr.output_message = jpeg_output_message_cb;
  if (setjmp(w->err.jump)) {
    jpeg_destroy_compress(cinfo);
    return false;
  }
  const ImageFile &img = *w->img;
  jpeg_create_compress(cinfo);
  jpeg_stdio_dest(cinfo, w->fp);
  cinfo->image_width = (JDIMENSION)img.width;
  cinfo->image_height = (JDIMENSION)img.height;
  cinfo->input_components = img.bpp;
  cinfo->in_color_space = img.type == KELO_GRAY_IMAGE ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, 95, TRUE);
  if (valid_resolution(img.xres) && valid_resolution(img.yres)) {
    const bool metric = img.unit == KELO_UNIT_MM;
    auto density = [&](double dpi) {
      double d = std::round(metric ? dpi / 2.54 : dpi);
      return (UINT16)(d < 1.0 ? 1.0 : d > 65535.0 ? 65535.0 : d);
    };
    cinfo->write_JFIF_header = TRUE;
    cinfo->density_unit = metric ? 2 : 1;
    cinfo->X_density = density(img.xres);
    cinfo->Y_density = density(img.yres);
  }
  jpeg_start_compress(cinfo, TRUE);
  const size_t stride = (size_t)img.width * img.bpp;
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW row = (JSAMPROW)(img.pixels.data() + (size_t)cinfo->next_scanline * stride);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  jpeg_destroy_compress(cinfo);
  return true;
}

// ---- PPM / PGM ------------------------------------------------------------

// Header fields are separated by whitespace and '#' comments that run to
// the end of the line; each number is plain decimal digits.
bool pnm_field(const std::string &bytes, size_t &pos, long &value) {
  bool separated = false;
  while (pos < bytes.size()) {
    char c = bytes[pos];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      separated = true;
      pos++;
    } else if (c == '#') {
      separated = true;
      while (pos < bytes.size() && bytes[pos] != '\n' && bytes[pos] != '\r') pos++;
    } else {
      break;
    }
  }
  if (!separated) return false;
  char digits[12];
  size_t n = 0;
  while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9') {
    if (n == sizeof digits - 1) return false;  // far beyond any allowed value
    digits[n++] = bytes[pos++];
  }
  if (n == 0) return false;
  digits[n] = '\0';
  errno = 0;
  char *end = nullptr;
  long v = strtol(digits, &end, 10);
  if (errno == ERANGE || *end != '\0') return false;
  value = v;
  return true;
}

bool pnm_decode(const std::string &bytes, const std::string &name, bool color,
                uint64_t max_bytes, ImageFile &img, std::string &error) {
  const char *what = color ? "PPM" : "PGM";
  size_t pos = 2;
  long width = 0, height = 0, maxval = 0;
  if (!pnm_field(bytes, pos, width) || !pnm_field(bytes, pos, height) ||
      !pnm_field(bytes, pos, maxval) || pos >= bytes.size() ||
      !g_ascii_isspace(bytes[pos])) {
    error = format_message(_("%s: damaged %s header"), name.c_str(), what);
    return false;
  }
  pos++;  // the single whitespace before the samples
  if (maxval < 1 || maxval > 65535) {
    error = format_message(_("%s: %s maximum value %ld is outside 1..65535"), name.c_str(), what,
                           maxval);
    return false;
  }
  img.type = color ? KELO_RGB_IMAGE : KELO_GRAY_IMAGE;
  img.bpp = color ? 3 : 1;
  uint64_t out_bytes = 0;
  if (!checked_size(name, (uint64_t)width, (uint64_t)height, img.bpp, max_bytes, out_bytes, error))
    return false;
  const int sample_size = maxval > 255 ? 2 : 1;
  const uint64_t need = out_bytes * sample_size;
  if (bytes.size() - pos < need) {
    error = format_message(_("%s: truncated %s image"), name.c_str(), what);
    return false;
  }
  img.width = (int)width;
  img.height = (int)height;
  img.pixels.resize((size_t)out_bytes);
  const unsigned char *src = (const unsigned char *)bytes.data() + pos;
  const uint32_t mv = (uint32_t)maxval;
  for (size_t i = 0; i < out_bytes; i++) {
    uint32_t v = sample_size == 2 ? ((uint32_t)src[2 * i] << 8 | src[2 * i + 1]) : src[i];
    if (v > mv) {
      error = format_message(_("%s: %s sample %u exceeds the maximum value %u"), name.c_str(),
                             what, v, mv);
      return false;
    }
    img.pixels[i] = mv == 255 ? (uint8_t)v : scale_to_8(v, mv);
  }
  return true;
}

bool save_pnm(const std::string &path, const ImageFile &img, FILE *fp, std::string &error) {
  const bool color = img.type == KELO_RGB_IMAGE;
  if (fprintf(fp, "%s\n%d %d\n255\n", color ? "P6" : "P5", img.width, img.height) < 0 ||
      fwrite(img.pixels.data(), 1, img.pixels.size(), fp) != img.pixels.size()) {
    int e = errno;
    error = format_message(_("%s: cannot write: %s"), path.c_str(), g_strerror(e));
    return false;
  }
  return true;
}

enum class Format { kNone, kPng, kJpeg, kPpm, kPgm };

Format format_of_path(const std::string &path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Format::kNone;
  char *ext = g_ascii_strdown(path.c_str() + dot + 1, -1);
  Format f = Format::kNone;
  if (strcmp(ext, "png") == 0) f = Format::kPng;
  else if (strcmp(ext, "jpg") == 0 || strcmp(ext, "jpeg") == 0) f = Format::kJpeg;
  else if (strcmp(ext, "ppm") == 0) f = Format::kPpm;
  else if (strcmp(ext, "pgm") == 0) f = Format::kPgm;
  g_free(ext);
  return f;
}

// Which formats hold a type, for the message naming what to use instead.
const char *formats_for_type(int type) {
  switch (type) {
    case KELO_RGB_IMAGE: return ".png, .jpg or .ppm";
    case KELO_GRAY_IMAGE: return ".png, .jpg or .pgm";
    default: return ".png";
  }
}

bool format_holds(Format f, int type) {
  switch (f) {
    case Format::kPng: return true;
    case Format::kJpeg: return type == KELO_RGB_IMAGE || type == KELO_GRAY_IMAGE;
    case Format::kPpm: return type == KELO_RGB_IMAGE;
    case Format::kPgm: return type == KELO_GRAY_IMAGE;
    default: return false;
  }
}

const char *format_name(Format f) {
  switch (f) {
    case Format::kPng: return "PNG";
    case Format::kJpeg: return "JPEG";
    case Format::kPpm: return "PPM";
    case Format::kPgm: return "PGM";
    default: return "";
  }
}

}  // namespace

bool load_image_bytes(const std::string &bytes, const std::string &name, ImageFile &image,
                      std::string &error, uint64_t max_pixel_bytes) {
  static const unsigned char png_sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const unsigned char *b = (const unsigned char *)bytes.data();
  const size_t n = bytes.size();
  if (n >= 8 && memcmp(b, png_sig, 8) == 0) {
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
    r.max_bytes = max_pixel_bytes;
    if (!png_decode(&r)) {
      if (!r.error.empty())
        error = r.error;
      else if (r.truncated)
        error = format_message(_("%s: truncated PNG image"), name.c_str());
      else
        error = format_message(_("%s: damaged PNG image (%s)"), name.c_str(),
                               r.message[0] ? r.message : _("out of memory"));
      return false;
    }
    image = std::move(r.out);
    return true;
  }
  if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
    JpegReader *r = new JpegReader;  // large: keep it off the stack
    r->data = b;
    r->size = n;
    r->name = name;
    r->max_bytes = max_pixel_bytes;
    bool ok = jpeg_decode(r);
    if (ok) {
      image = std::move(r->out);
    } else if (!r->error.empty()) {
      error = r->error;
    } else if (r->err.truncated) {
      error = format_message(_("%s: truncated JPEG image"), name.c_str());
    } else {
      error = format_message(_("%s: damaged JPEG image (%s)"), name.c_str(), r->err.message);
    }
    delete r;
    return ok;
  }
  if (n >= 2 && b[0] == 'P' && (b[1] == '5' || b[1] == '6')) {
    ImageFile img;
    if (!pnm_decode(bytes, name, b[1] == '6', max_pixel_bytes, img, error)) return false;
    image = std::move(img);
    return true;
  }
  if (n >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '4') {
    error = format_message(
        _("%s: only binary PPM (P6) and PGM (P5) are supported, not plain or bitmap P%c"),
        name.c_str(), b[1]);
    return false;
  }
  error = format_message(_("%s: not a PNG, JPEG, PPM or PGM image"), name.c_str());
  return false;
}

// True when the first bytes name a format this module reads.
static bool has_image_signature(const unsigned char *b, size_t n) {
  static const unsigned char png_sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return (n >= 8 && memcmp(b, png_sig, 8) == 0) ||
         (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) ||
         (n >= 2 && b[0] == 'P' && (b[1] == '5' || b[1] == '6'));
}

bool load_image_file(const std::string &path, ImageFile &image, std::string &error) {
  // Judge the signature before reading the whole file, so that a large file
  // (or a device such as /dev/zero) that is no image fails at once.
  if (FILE *f = fopen(path.c_str(), "rb")) {
    unsigned char head[8];
    const size_t n = fread(head, 1, sizeof head, f);
    const bool read_ok = !ferror(f);
    fclose(f);
    if (read_ok && !has_image_signature(head, n))
      return load_image_bytes(std::string((const char *)head, n), path, image, error);
  }
  std::string bytes;
  // Room for 16-bit PPM samples of the largest image, plus its header.
  if (!read_whole_file(path, bytes, error, (size_t)(2 * kMaxImageBytes + 4096))) return false;
  return load_image_bytes(bytes, path, image, error);
}

bool image_type_saveable(const std::string &path, int type, std::string &error) {
  const Format f = format_of_path(path);
  if (f == Format::kNone) {
    error = format_message(_("%s: unknown file extension; use .png, .jpg, .jpeg, .ppm or .pgm"),
                           path.c_str());
    return false;
  }
  if (!format_holds(f, type)) {
    error = format_message(_("%s: %s cannot hold %s; save it as %s"), path.c_str(), format_name(f),
                           type_description(type), formats_for_type(type));
    return false;
  }
  return true;
}

bool save_image_file(const std::string &path, const ImageFile &image, std::string &error) {
  if (!image_type_saveable(path, image.type, error)) return false;
  const Format f = format_of_path(path);
  const int bpp = bpp_of_type(image.type);
  if (bpp == 0 || image.bpp != bpp || image.width < 1 || image.height < 1 ||
      image.width > kMaxImageSide || image.height > kMaxImageSide ||
      image.pixels.size() != (size_t)image.width * image.height * bpp) {
    error = format_message(_("%s: nothing to save: the image's size, type and pixels disagree"),
                           path.c_str());
    return false;
  }
  AtomicFile file;
  if (!file.open(path, error)) return false;
  bool ok = false;
  switch (f) {
    case Format::kPng: ok = save_png(path, image, file.stream(), error); break;
    case Format::kJpeg: {
      JpegWriter *w = new JpegWriter;
      w->fp = file.stream();
      w->img = &image;
      ok = jpeg_encode(w);
      if (!ok) error = format_message(_("%s: cannot write JPEG: %s"), path.c_str(), w->err.message);
      delete w;
      break;
    }
    default: ok = save_pnm(path, image, file.stream(), error); break;
  }
  return ok && file.commit(error);
}

}  // namespace kelo::host

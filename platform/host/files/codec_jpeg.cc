// JPEG: gray and RGB (YCbCr); the ICC profile (APP2), EXIF and XMP (APP1) and
// a comment (COM, as the text "Comment"); JFIF density as the resolution.
#include <glib.h>
#include <setjmp.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <cstring>
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "files/i18n.h"
#include "files/image_codecs.h"
#include "kelo.h"

namespace kelo::host {

namespace {

constexpr char kExifPrefix[] = "Exif\0\0";  // 6 bytes
constexpr char kXmpPrefix[] = "http://ns.adobe.com/xap/1.0/";  // and a NUL: 29 bytes
constexpr size_t kMaxMarkerData = 65533;
constexpr char kCommentKey[] = "Comment";

bool jpeg_sniff(const unsigned char *b, size_t n) {
  return n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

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
  ImageFile *info = nullptr;
  PixelSink *sink = nullptr;
};

void read_markers(jpeg_decompress_struct *cinfo, ImageMetadata &meta) {
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
    const char *d = (const char *)m->data;
    const size_t n = m->data_length;
    if (m->marker == JPEG_APP0 + 1 && n > 6 && memcmp(d, kExifPrefix, 6) == 0 &&
        meta.exif.empty()) {
      meta.exif.assign(d + 6, n - 6);
    } else if (m->marker == JPEG_APP0 + 1 && n > sizeof kXmpPrefix &&
               memcmp(d, kXmpPrefix, sizeof kXmpPrefix) == 0 && meta.xmp.empty()) {
      meta.xmp.assign(d + sizeof kXmpPrefix, n - sizeof kXmpPrefix);
    } else if (m->marker == JPEG_COM && n > 0) {
      meta.text.emplace_back(kCommentKey, std::string(d, n));
    }
  }
  JOCTET *icc = nullptr;
  unsigned int icc_length = 0;
  if (jpeg_read_icc_profile(cinfo, &icc, &icc_length) && icc) {
    meta.icc.assign((const char *)icc, icc_length);
    free(icc);
  }
}

bool jpeg_decode_into(JpegReader *r) {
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
  jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
  jpeg_read_header(cinfo, TRUE);
  ImageFile &img = *r->info;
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
  read_markers(cinfo, img.metadata);
  jpeg_start_decompress(cinfo);
  if ((int)cinfo->output_components != img.bpp) {
    r->error = format_message(_("%s: unsupported JPEG pixel format"), r->name.c_str());
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  if (!r->sink->begin(img, r->error)) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  while (cinfo->output_scanline < cinfo->output_height) {
    const int y = (int)cinfo->output_scanline;
    JSAMPROW row = r->sink->row(y);
    if (jpeg_read_scanlines(cinfo, &row, 1) == 1) r->sink->row_done(y);
  }
  jpeg_finish_decompress(cinfo);
  jpeg_destroy_decompress(cinfo);
  return true;
}

bool jpeg_decode(std::string_view bytes, const std::string &name, uint64_t max_bytes,
                 ImageFile &info, PixelSink &sink, std::string &error) {
  JpegReader *r = new JpegReader;  // large: keep it off the stack
  r->data = (const unsigned char *)bytes.data();
  r->size = bytes.size();
  r->name = name;
  r->max_bytes = max_bytes;
  r->info = &info;
  r->sink = &sink;
  const bool ok = jpeg_decode_into(r);
  if (!ok && !r->error.empty())
    error = r->error;
  else if (!ok && r->err.truncated)
    error = format_message(_("%s: truncated JPEG image"), name.c_str());
  else if (!ok)
    error = format_message(_("%s: damaged JPEG image (%s)"), name.c_str(), r->err.message);
  delete r;
  return ok;
}

struct JpegWriter {
  jpeg_compress_struct cinfo;
  JpegError err;
  FILE *fp = nullptr;
  const ImageFile *img = nullptr;
  PixelSource *source = nullptr;
  int quality = 95;
  std::string marker;  // the APP1 being written
};

bool jpeg_encode_rows(JpegWriter *w) {
  jpeg_compress_struct *cinfo = &w->cinfo;
  cinfo->err = jpeg_std_error(&w->err.mgr);
  w->err.mgr.error_exit = jpeg_error_exit_cb;
  w->err.mgr.output_message = jpeg_output_message_cb;
  if (setjmp(w->err.jump)) {
    jpeg_destroy_compress(cinfo);
    return false;
  }
  const ImageFile &img = *w->img;
  const ImageMetadata &meta = img.metadata;
  jpeg_create_compress(cinfo);
  jpeg_stdio_dest(cinfo, w->fp);
  cinfo->image_width = (JDIMENSION)img.width;
  cinfo->image_height = (JDIMENSION)img.height;
  cinfo->input_components = img.bpp;
  cinfo->in_color_space = img.type == KELO_GRAY_IMAGE ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, std::clamp(w->quality, 1, 100), TRUE);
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
  // EXIF comes first after JFIF, as readers expect; blocks larger than one
  // marker holds are left out.
  if (!meta.exif.empty() && meta.exif.size() + 6 <= kMaxMarkerData) {
    w->marker.assign(kExifPrefix, 6);
    w->marker += meta.exif;
    jpeg_write_marker(cinfo, JPEG_APP0 + 1, (const JOCTET *)w->marker.data(),
                      (unsigned)w->marker.size());
  }
  if (!meta.xmp.empty() && meta.xmp.size() + sizeof kXmpPrefix <= kMaxMarkerData) {
    w->marker.assign(kXmpPrefix, sizeof kXmpPrefix);
    w->marker += meta.xmp;
    jpeg_write_marker(cinfo, JPEG_APP0 + 1, (const JOCTET *)w->marker.data(),
                      (unsigned)w->marker.size());
  }
  if (!meta.icc.empty() && meta.icc.size() < 0xffffffu)
    jpeg_write_icc_profile(cinfo, (const JOCTET *)meta.icc.data(), (unsigned)meta.icc.size());
  for (const auto &[key, value] : meta.text)
    if (key == kCommentKey && !value.empty() && value.size() <= kMaxMarkerData)
      jpeg_write_marker(cinfo, JPEG_COM, (const JOCTET *)value.data(), (unsigned)value.size());
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW row = (JSAMPROW)w->source->row((int)cinfo->next_scanline);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  jpeg_destroy_compress(cinfo);
  return true;
}

bool jpeg_encode(const std::string &path, const ImageFile &img, PixelSource &source,
                 const SaveOptions &options, FILE *fp, std::string &error) {
  JpegWriter *w = new JpegWriter;
  w->fp = fp;
  w->img = &img;
  w->source = &source;
  w->quality = options.jpeg_quality;
  const bool ok = jpeg_encode_rows(w);
  if (!ok) error = format_message(_("%s: cannot write JPEG: %s"), path.c_str(), w->err.message);
  delete w;
  return ok;
}

bool jpeg_holds(int type, const std::string &) {
  return type == KELO_RGB_IMAGE || type == KELO_GRAY_IMAGE;
}

}  // namespace

const Codec kJpegCodec = {"JPEG",      {"jpg", "jpeg"}, jpeg_sniff,
                          jpeg_decode, jpeg_encode,     jpeg_holds,
                          kMetaIcc | kMetaExif | kMetaXmp};

}  // namespace kelo::host

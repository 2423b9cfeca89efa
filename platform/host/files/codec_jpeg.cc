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
#include <memory>
#include <new>
#include <vector>

#include "files/i18n.h"
#include "files/image_codecs.h"
#include "files/strip_pipeline.h"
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

// ---- Writing --------------------------------------------------------------------------------
//
// The image is encoded in strips of whole MCU rows on several threads, each
// strip a JPEG of its own with the same tables, and the strips' scan data
// joined with restart markers: the first strip's headers, with the whole
// height and a restart interval of one strip, then each further strip's
// data after RSTn. A restart resets the DC predictions as a new strip
// begins, and the encoder samples no row across MCU rows, so the
// coefficients are those of encoding the image in one piece.

constexpr size_t kJpegStripBytes = 1 << 20;
// Encoding takes about 3 ns a pixel: past a few threads the calling thread's
// copying of the rows and the threads' own cost outweigh what more would save.
constexpr unsigned kJpegThreads = 4;

struct JpegStrip {
  int first = 0, rows = 0;
  std::vector<uint8_t> input;  // the strip's rows
  unsigned char *out = nullptr;  // the strip as a JPEG file, from jpeg_mem_dest
  unsigned long out_size = 0;
  char message[JMSG_LENGTH_MAX] = "";  // libjpeg's error, empty when it went well
};

struct JpegSettings {
  const ImageFile *img = nullptr;
  int quality = 95;
  int strip_rows = 0;   // a multiple of the MCU height
  int mcu_height = 16;  // rows of an MCU: 8 for gray, 16 for subsampled colour
};

// The settings every strip shares, so that their tables agree.
void jpeg_configure(jpeg_compress_struct *cinfo, const JpegSettings &set, int rows) {
  const ImageFile &img = *set.img;
  cinfo->image_width = (JDIMENSION)img.width;
  cinfo->image_height = (JDIMENSION)rows;
  cinfo->input_components = img.bpp;
  cinfo->in_color_space = img.type == KELO_GRAY_IMAGE ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, std::clamp(set.quality, 1, 100), TRUE);
}

// The first strip carries the density and the metadata.
void jpeg_write_metadata(jpeg_compress_struct *cinfo, const ImageFile &img, std::string &marker) {
  const ImageMetadata &meta = img.metadata;
  // EXIF comes first after JFIF, as readers expect; blocks larger than one
  // marker holds are left out.
  if (!meta.exif.empty() && meta.exif.size() + 6 <= kMaxMarkerData) {
    marker.assign(kExifPrefix, 6);
    marker += meta.exif;
    jpeg_write_marker(cinfo, JPEG_APP0 + 1, (const JOCTET *)marker.data(), (unsigned)marker.size());
  }
  if (!meta.xmp.empty() && meta.xmp.size() + sizeof kXmpPrefix <= kMaxMarkerData) {
    marker.assign(kXmpPrefix, sizeof kXmpPrefix);
    marker += meta.xmp;
    jpeg_write_marker(cinfo, JPEG_APP0 + 1, (const JOCTET *)marker.data(), (unsigned)marker.size());
  }
  if (!meta.icc.empty() && meta.icc.size() < 0xffffffu)
    jpeg_write_icc_profile(cinfo, (const JOCTET *)meta.icc.data(), (unsigned)meta.icc.size());
  for (const auto &[key, value] : meta.text)
    if (key == kCommentKey && !value.empty() && value.size() <= kMaxMarkerData)
      jpeg_write_marker(cinfo, JPEG_COM, (const JOCTET *)value.data(), (unsigned)value.size());
}

void jpeg_set_density(jpeg_compress_struct *cinfo, const ImageFile &img) {
  if (!valid_resolution(img.xres) || !valid_resolution(img.yres)) return;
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

// Encodes strips, one per thread.
class JpegStripEncoder : public StripWorker {
 public:
  JpegStripEncoder(const JpegSettings &set, std::vector<JpegStrip> &strips)
      : set_(set), strips_(strips) {}

  bool process(int slot) override {
    JpegStrip &s = strips_[slot];
    s.message[0] = '\0';
    free(s.out);
    s.out = nullptr;
    s.out_size = 0;
    if (!encode(s)) g_strlcpy(s.message, err_.message, sizeof s.message);
    return true;
  }

 private:
  // False with libjpeg's message in err_.
  bool encode(JpegStrip &s) {
    jpeg_compress_struct *cinfo = &cinfo_;
    cinfo->err = jpeg_std_error(&err_.mgr);
    err_.mgr.error_exit = jpeg_error_exit_cb;
    err_.mgr.output_message = jpeg_output_message_cb;
    if (setjmp(err_.jump)) {
      jpeg_destroy_compress(cinfo);
      return false;
    }
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, &s.out, &s.out_size);
    jpeg_configure(cinfo, set_, s.rows);
    const bool first = s.first == 0;
    if (first) jpeg_set_density(cinfo, *set_.img);
    else cinfo->write_JFIF_header = FALSE;
    jpeg_start_compress(cinfo, TRUE);
    if (first) jpeg_write_metadata(cinfo, *set_.img, marker_);
    const size_t rowbytes = (size_t)set_.img->width * set_.img->bpp;
    while (cinfo->next_scanline < cinfo->image_height) {
      JSAMPROW row = s.input.data() + cinfo->next_scanline * rowbytes;
      jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    return true;
  }

  const JpegSettings &set_;
  std::vector<JpegStrip> &strips_;
  jpeg_compress_struct cinfo_{};
  JpegError err_;
  std::string marker_;
};

// Where a strip's frame height is and where its scan header and scan data
// begin, walking the marker segments libjpeg wrote; false if not found.
bool find_scan(const unsigned char *d, size_t n, size_t &height_at, size_t &sos_at,
               size_t &data_at) {
  height_at = 0;
  size_t p = 2;  // past SOI
  while (p + 4 <= n && d[p] == 0xFF) {
    const unsigned marker = d[p + 1];
    const size_t length = (size_t)d[p + 2] << 8 | d[p + 3];
    if (marker == 0xC0 && p + 7 <= n) height_at = p + 5;
    if (marker == 0xDA) {
      sos_at = p;
      data_at = p + 2 + length;
      return height_at != 0 && data_at + 2 <= n;
    }
    p += 2 + length;
  }
  return false;
}

bool jpeg_encode(const std::string &path, const ImageFile &img, PixelSource &source,
                 const SaveOptions &options, FILE *fp, std::string &error) {
  JpegSettings set;
  set.img = &img;
  set.quality = options.jpeg_quality;
  set.mcu_height = img.type == KELO_GRAY_IMAGE ? 8 : 16;
  const size_t rowbytes = (size_t)img.width * img.bpp;
  // About kJpegStripBytes of rows, in whole MCU rows, within the 16 bits
  // of a restart interval.
  const int mcu_width = set.mcu_height;
  const int mcus_per_row = (img.width + mcu_width - 1) / mcu_width;
  const int mcu_rows_by_size = (int)(kJpegStripBytes / (rowbytes * set.mcu_height)) + 1;
  const int mcu_rows = std::min(mcu_rows_by_size, 65535 / mcus_per_row);
  set.strip_rows = mcu_rows * set.mcu_height;
  const int strips = (img.height + set.strip_rows - 1) / set.strip_rows;
  const unsigned threads = std::min(usable_cores(), kJpegThreads);

  std::vector<JpegStrip> slot;
  auto prepare = [&](int k, int i) {
    JpegStrip &s = slot[i];
    s.first = k * set.strip_rows;
    s.rows = std::min(set.strip_rows, img.height - s.first);
    s.input.resize((size_t)s.rows * rowbytes);
    for (int r = 0; r < s.rows; r++)
      memcpy(s.input.data() + r * rowbytes, source.row(s.first + r), rowbytes);
  };
  auto make_worker = [&] { return std::make_unique<JpegStripEncoder>(set, slot); };
  auto put = [&](const void *data, size_t n) {
    return fwrite(data, 1, n, fp) == n || write_failed(path, error);
  };
  auto finish = [&](int k, int i) {
    JpegStrip &s = slot[i];
    if (s.message[0]) {
      error = format_message(_("%s: cannot write JPEG: %s"), path.c_str(), s.message);
      return false;
    }
    if (strips == 1) return put(s.out, s.out_size);
    size_t height_at = 0, sos_at = 0, data_at = 0;
    if (!find_scan(s.out, s.out_size, height_at, sos_at, data_at)) {
      error = format_message(_("%s: cannot write JPEG: %s"), path.c_str(), "no scan");
      return false;
    }
    const size_t data_end = s.out_size - 2;  // before EOI
    if (k == 0) {
      s.out[height_at] = (unsigned char)(img.height >> 8);
      s.out[height_at + 1] = (unsigned char)img.height;
      const unsigned interval = (unsigned)(mcus_per_row * mcu_rows);
      const unsigned char dri[6] = {0xFF, 0xDD, 0, 4, (unsigned char)(interval >> 8),
                                    (unsigned char)interval};
      return put(s.out, sos_at) && put(dri, 6) && put(s.out + sos_at, data_end - sos_at);
    }
    const unsigned char rst[2] = {0xFF, (unsigned char)(0xD0 + (k - 1) % 8)};
    if (!put(rst, 2) || !put(s.out + data_at, data_end - data_at)) return false;
    static const unsigned char eoi[2] = {0xFF, 0xD9};
    return k + 1 < strips || put(eoi, 2);
  };
  bool failed = false;
  bool ok = false;
  try {
    slot.resize(strip_slots(strips, threads));
    ok = run_strips(strips, threads, prepare, make_worker, finish, failed);
  } catch (const std::bad_alloc &) {
    failed = true;
  }
  for (JpegStrip &s : slot) free(s.out);
  if (!ok && failed)
    error = format_message(_("%s: cannot write JPEG: %s"), path.c_str(), _("out of memory"));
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

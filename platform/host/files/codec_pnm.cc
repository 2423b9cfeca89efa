// netpbm: bitmaps (P1 plain, P4 binary) and gray maps (P2, P5) as gray
// images, pixmaps (P3, P6) as RGB, any maxval up to 65535 reduced to 8 bits,
// comments wherever the header allows; PAM (P7) with the gray, gray-alpha,
// RGB and RGB-alpha tuple types. Writes P5, P6 and P7.
//
// netpbm's own library ends the process on a bad file, so the formats, which
// are small, are read here.
#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/i18n.h"
#include "files/image_codecs.h"
#include "kelo.h"

namespace kelo::host {

namespace {

// Tests n first, so input shorter than the two magic bytes is never indexed. read_header reads
// bytes[1] without a length test and therefore needs input that would pass here.
bool pnm_sniff(const unsigned char *b, size_t n) {
  return n >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7';
}

// Direct comparisons keep the result independent of the locale and valid for bytes above 127,
// which may be negative as char and are not allowed in isspace().
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips whitespace and '#' comments that run to the end of the line; true
// when at least one was skipped.
bool skip_separators(std::string_view bytes, size_t &pos) {
  bool separated = false;
  while (pos < bytes.size()) {
    char c = bytes[pos];
    if (is_space(c)) {
      separated = true;
      pos++;
    } else if (c == '#') {
      // The inner loop stops on the line break itself, which the next turn takes as whitespace. A
      // comment that runs to the end of the data leaves pos at bytes.size().
      separated = true;
      while (pos < bytes.size() && bytes[pos] != '\n' && bytes[pos] != '\r') pos++;
    } else {
      break;
    }
  }
  return separated;
}

// A plain decimal number of at most 10 digits.
bool read_number(std::string_view bytes, size_t &pos, long &value) {
  // On failure value is untouched, though pos may have moved past some digits. The character after
  // the number is not judged here: "12x" gives 12 with pos on 'x', so what follows is the caller's
  // to check.
  char digits[12];
  size_t n = 0;
  while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9') {
    if (n == sizeof digits - 2) return false;  // far beyond any allowed value
    digits[n++] = bytes[pos++];
  }
  if (n == 0) return false;
  digits[n] = '\0';
  // Ten digits reach 9999999999, too much for a 32-bit long. strtol reports that through errno,
  // which it does not clear on success, hence the reset.
  errno = 0;
  char *end = nullptr;
  long v = strtol(digits, &end, 10);
  if (errno == ERANGE || *end != '\0') return false;
  value = v;
  return true;
}

// A header field: separators, then a number.
bool pnm_field(std::string_view bytes, size_t &pos, long &value) {
  // The separator is compulsory: "P65 4" fails because the width touches the magic number.
  return skip_separators(bytes, pos) && read_number(bytes, pos, value);
}

// The numbers stay long until pnm_decode has checked their ranges. maxval keeps its 1 for P1 and
// P4, whose headers have no such field, so the range check still passes for them.
struct PnmHeader {
  char kind = 0;  // '1' .. '7'
  long width = 0, height = 0, maxval = 1, depth = 1;
  int type = KELO_GRAY_IMAGE;
  size_t data = 0;  // where the samples start
};

const char *kind_name(char kind) {
  switch (kind) {
    case '1': case '4': return "PBM";
    case '2': case '5': return "PGM";
    case '3': case '6': return "PPM";
    default: return "PAM";
  }
}

// The P7 header: "KEY value" lines up to ENDHDR.
bool read_pam_header(std::string_view bytes, const std::string &name, PnmHeader &h,
                     std::string &error) {
  size_t pos = 2;
  bool have_width = false, have_height = false, have_depth = false, have_maxval = false;
  std::string tupltype;
  auto damaged = [&] {
    error = format_message(_("%s: damaged PAM header"), name.c_str());
    return false;
  };
  if (pos >= bytes.size() || (bytes[pos] != '\n' && bytes[pos] != '\r')) return damaged();
  for (;;) {
    // The start of a line: skip blank lines and comments.
    while (pos < bytes.size() && (is_space(bytes[pos]) || bytes[pos] == '#')) {
      if (bytes[pos] == '#')
        while (pos < bytes.size() && bytes[pos] != '\n') pos++;
      else
        pos++;
    }
    // A key line must end in '\n', ENDHDR included. After the break pos is therefore the first
    // sample byte, and nothing more is skipped even if that sample looks like whitespace or '#'.
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos || end - pos > 1024) return damaged();
    std::string line(bytes.substr(pos, end - pos));
    pos = end + 1;
    while (!line.empty() && is_space(line.back())) line.pop_back();
    size_t gap = line.find_first_of(" \t");
    std::string key = line.substr(0, gap);
    std::string value = gap == std::string::npos ? "" : line.substr(gap + 1);
    while (!value.empty() && is_space(value.front())) value.erase(0, 1);
    if (key == "ENDHDR") break;
    // Refuses a repeated key and anything left after the digits: "12x" stops at p = 2 of 3. An
    // empty value fails in read_number.
    auto number = [&](long &v, bool &seen) {
      size_t p = 0;
      if (seen || !read_number(value, p, v) || p != value.size()) return false;
      seen = true;
      return true;
    };
    if (key == "WIDTH") {
      if (!number(h.width, have_width)) return damaged();
    } else if (key == "HEIGHT") {
      if (!number(h.height, have_height)) return damaged();
    } else if (key == "DEPTH") {
      if (!number(h.depth, have_depth)) return damaged();
    } else if (key == "MAXVAL") {
      if (!number(h.maxval, have_maxval)) return damaged();
    } else if (key == "TUPLTYPE") {
      // Repeated TUPLTYPE lines are joined by a space, so "RGB" followed by "ALPHA" becomes "RGB
      // ALPHA", which matches no entry in the table below.
      if (!tupltype.empty()) tupltype += ' ';
      tupltype += value;
    } else {
      return damaged();
    }
  }
  if (!have_width || !have_height || !have_depth || !have_maxval) return damaged();
  h.data = pos;
  struct Tuple {
    const char *name;
    long depth;
    int type;
  };
  static const Tuple tuples[] = {
      {"BLACKANDWHITE", 1, KELO_GRAY_IMAGE}, {"GRAYSCALE", 1, KELO_GRAY_IMAGE},
      {"RGB", 3, KELO_RGB_IMAGE},            {"BLACKANDWHITE_ALPHA", 2, KELO_GRAYA_IMAGE},
      {"GRAYSCALE_ALPHA", 2, KELO_GRAYA_IMAGE}, {"RGB_ALPHA", 4, KELO_RGBA_IMAGE},
  };
  h.type = -1;
  if (tupltype.empty()) {
    // Without a tuple type the depth alone decides. Clamping before the cast stops a depth such as
    // 4294967297 from wrapping to 1 and passing as gray.
    h.type = type_of_channels((int)std::min(h.depth, 5L));
  } else {
    // Name and depth must agree: "RGB" with depth 4 leaves the type at -1 and is refused.
    for (const Tuple &t : tuples)
      if (tupltype == t.name && h.depth == t.depth) h.type = t.type;
  }
  if (h.type < 0) {
    error = format_message(_("%s: PAM tuple type '%s' with depth %ld is not supported"),
                           name.c_str(), tupltype.c_str(), h.depth);
    return false;
  }
  return true;
}

bool read_header(std::string_view bytes, const std::string &name, PnmHeader &h,
                 std::string &error) {
  h.kind = bytes[1];
  if (h.kind == '7') return read_pam_header(bytes, name, h, error);
  size_t pos = 2;
  // For "P5 2 1 255" and a newline, the maxval ends at pos 10 and the samples start at 11. Plain
  // kinds keep data at pos, because pnm_decode skips separators before each sample and accepts a
  // comment there. A file that ends right after its last number counts as damaged.
  const bool bitmap = h.kind == '1' || h.kind == '4';
  if (!pnm_field(bytes, pos, h.width) || !pnm_field(bytes, pos, h.height) ||
      (!bitmap && !pnm_field(bytes, pos, h.maxval)) || pos >= bytes.size() ||
      !(is_space(bytes[pos]) || (bytes[pos] == '#' && h.kind <= '3'))) {
    error = format_message(_("%s: damaged %s header"), name.c_str(), kind_name(h.kind));
    return false;
  }
  // Binary samples start after exactly one whitespace character.
  h.data = h.kind >= '4' ? pos + 1 : pos;
  h.type = h.kind == '3' || h.kind == '6' ? KELO_RGB_IMAGE : KELO_GRAY_IMAGE;
  h.depth = h.type == KELO_RGB_IMAGE ? 3 : 1;
  return true;
}

bool pnm_decode(std::string_view bytes, const std::string &name, uint64_t max_bytes,
                ImageFile &info, PixelSink &sink, std::string &error) {
  PnmHeader h;
  if (!read_header(bytes, name, h, error)) return false;
  const char *what = kind_name(h.kind);
  // The upper bound guarantees that a binary sample fits in two bytes.
  if (h.maxval < 1 || h.maxval > 65535) {
    error = format_message(_("%s: %s maximum value %ld is outside 1..65535"), name.c_str(), what,
                           h.maxval);
    return false;
  }
  info.type = h.type;
  info.bpp = bpp_of_type(h.type);
  uint64_t out_bytes = 0;
  // read_number accepts no sign, so the casts to unsigned keep the values. Width and height are
  // narrowed to int only after this check has passed.
  if (!checked_size(name, (uint64_t)h.width, (uint64_t)h.height, info.bpp, max_bytes, out_bytes,
                    error))
    return false;
  info.width = (int)h.width;
  info.height = (int)h.height;
  const size_t stride = (size_t)info.width * info.bpp;
  const uint32_t mv = (uint32_t)h.maxval;
  auto truncated = [&] {
    error = format_message(_("%s: truncated %s image"), name.c_str(), what);
    return false;
  };
  auto too_big = [&](uint32_t v) {
    error = format_message(_("%s: %s sample %u exceeds the maximum value %u"), name.c_str(), what,
                           v, mv);
    return false;
  };
  // The min keeps the subtraction from wrapping if data were ever past the end.
  const size_t avail = bytes.size() - std::min(h.data, bytes.size());
  const unsigned char *src = (const unsigned char *)bytes.data() + h.data;

  if (h.kind == '4') {
    // Rows are padded to whole bytes: width 10 takes (10 + 7) / 8 = 2. Dividing avail avoids an
    // overflowing product; 5 bytes hold 2 such rows, so height 3 is truncated. The leftmost pixel
    // is the top bit: x = 9 reads byte 1 shifted right by 6.
    const size_t row_bytes = ((size_t)info.width + 7) / 8;
    if (avail / row_bytes < (size_t)info.height) return truncated();
    if (!sink.begin(info, error)) return false;
    for (int y = 0; y < info.height; y++) {
      uint8_t *row = sink.row(y);
      const unsigned char *bits = src + (size_t)y * row_bytes;
      // 1 is black.
      for (int x = 0; x < info.width; x++) row[x] = (bits[x >> 3] >> (7 - (x & 7)) & 1) ? 0 : 255;
      sink.row_done(y);
      // The offset counts from the start of the file, header included, and marks the first byte
      // that later rows still need.
      sink.input_consumed(h.data + (size_t)(y + 1) * row_bytes);
    }
    return true;
  }
  if (h.kind >= '5') {
    // Above maxval 255 a sample is two bytes, high byte first: 0x01 0x2C is 300. The length is
    // tested before sink.begin, so a short file fails before the sink is started.
    const int sample_size = mv > 255 ? 2 : 1;
    if (avail / sample_size < out_bytes) return truncated();
    if (!sink.begin(info, error)) return false;
    for (int y = 0; y < info.height; y++) {
      uint8_t *row = sink.row(y);
      const unsigned char *s = src + (size_t)y * stride * sample_size;
      if (sample_size == 1 && mv == 255) {
        memcpy(row, s, stride);  // bytes at maxval 255 are the samples themselves
      } else {
        for (size_t i = 0; i < stride; i++) {
          uint32_t v = sample_size == 2 ? ((uint32_t)s[2 * i] << 8 | s[2 * i + 1]) : s[i];
          // With maxval 100 a byte of 101 ends the decoding here, possibly after earlier rows have
          // already gone to the sink.
          if (v > mv) return too_big(v);
          row[i] = mv == 255 ? (uint8_t)v : scale_to_8(v, mv);
        }
      }
      sink.row_done(y);
      sink.input_consumed(h.data + (size_t)(y + 1) * stride * sample_size);
    }
    return true;
  }
  // Plain formats: decimal samples between separators; P1's digits may touch.
  if (!sink.begin(info, error)) return false;
  // The length of plain text does not tell how many samples it holds, so truncation shows only on
  // the way, after the sink has been started.
  size_t pos = h.data;
  for (int y = 0; y < info.height; y++) {
    uint8_t *row = sink.row(y);
    for (size_t i = 0; i < stride; i++) {
      skip_separators(bytes, pos);
      if (pos >= bytes.size()) return truncated();
      // One character is one sample, so "0110" gives four pixels where read_number would take a
      // single number. 1 is black, as in P4.
      if (h.kind == '1') {
        const char c = bytes[pos++];
        if (c != '0' && c != '1') {
          error = format_message(_("%s: damaged PBM sample"), name.c_str());
          return false;
        }
        row[i] = c == '1' ? 0 : 255;
        continue;
      }
      long v = 0;
      if (!read_number(bytes, pos, v)) {
        error = format_message(_("%s: damaged %s sample"), name.c_str(), what);
        return false;
      }
      // The min keeps a value beyond 32 bits from wrapping in the message.
      if (v > (long)mv) return too_big((uint32_t)std::min(v, 0xffffffffL));
      row[i] = mv == 255 ? (uint8_t)v : scale_to_8((uint32_t)v, mv);
    }
    sink.row_done(y);
  }
  return true;
}

bool pnm_encode(const std::string &path, const ImageFile &img, PixelSource &source,
                const SaveOptions &, FILE *fp, std::string &error) {
  const size_t stride = (size_t)img.width * img.bpp;
  // The extension selects PAM; otherwise the image type, not the extension, chooses between P6 and
  // P5.
  const bool pam = path.size() >= 4 && g_ascii_strcasecmp(path.c_str() + path.size() - 4, ".pam") == 0;
  int ok;
  if (pam) {
    // Indexed by img.type, so the order must follow the values of the KELO_*_IMAGE constants.
    static const char *tuple[] = {"RGB", "RGB_ALPHA", "GRAYSCALE", "GRAYSCALE_ALPHA"};
    ok = fprintf(fp, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n",
                 img.width, img.height, img.bpp, tuple[img.type]);
  } else {
    ok = fprintf(fp, "%s\n%d %d\n255\n", img.type == KELO_RGB_IMAGE ? "P6" : "P5", img.width,
                 img.height);
  }
  if (ok < 0) return write_failed(path, error);
  for (int y = 0; y < img.height; y++)
    if (fwrite(source.row(y), 1, stride, fp) != stride) return write_failed(path, error);
  return true;
}

// Must stay in step with pnm_encode: alpha needs PAM, and indexed images fit none of the
// extensions.
bool pnm_holds(int type, const std::string &extension) {
  if (extension == "pam")
    return type == KELO_RGB_IMAGE || type == KELO_RGBA_IMAGE || type == KELO_GRAY_IMAGE ||
           type == KELO_GRAYA_IMAGE;
  if (extension == "ppm") return type == KELO_RGB_IMAGE;
  if (extension == "pgm") return type == KELO_GRAY_IMAGE;
  return type == KELO_RGB_IMAGE || type == KELO_GRAY_IMAGE;  // .pnm
}

}  // namespace

const Codec kPnmCodec = {"netpbm",   {"ppm", "pgm", "pnm", "pam"}, pnm_sniff, pnm_decode,
                         pnm_encode, pnm_holds,                      0};

}  // namespace kelo::host

// GIF through giflib: the first frame on the logical screen, as an indexed
// image (with alpha when the frame has a transparent colour). Read only.
#include <gif_lib.h>
#include <glib.h>

#include <algorithm>
#include <cstring>

#include "files/i18n.h"
#include "files/image_codecs.h"
#include "kelo.h"

namespace kelo::host {

namespace {

bool gif_sniff(const unsigned char *b, size_t n) {
  return n >= 6 && (memcmp(b, "GIF87a", 6) == 0 || memcmp(b, "GIF89a", 6) == 0);
}

// The state behind giflib's reads: gif_read_cb advances pos, and gif_decode looks at it to tell a
// truncated file from a damaged one.
struct GifInput {
  const unsigned char *data;
  size_t size, pos = 0;
};

int gif_read_cb(GifFileType *gif, GifByteType *buf, int n) {
  GifInput *in = (GifInput *)gif->UserData;
  // A negative n counts as 0, and the rest of the input is the upper limit: with 3 bytes left, a
  // request for 10 returns 3. pos therefore never passes size, and the subtraction cannot wrap.
  const size_t count = std::min((size_t)std::max(n, 0), in->size - in->pos);
  memcpy(buf, in->data + in->pos, count);
  in->pos += count;
  return (int)count;
}

// Skips the code blocks of an image that is not read.
bool skip_image(GifFileType *gif) {
  // giflib reads a file strictly in sequence, so the compressed data has to be consumed before the
  // next record can be asked for. A null block marks the end of the data.
  int code_size = 0;
  GifByteType *block = nullptr;
  if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) return false;
  while (block)
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
  return true;
}

// Walks all records first, keeping the first frame's indices in a buffer and merely counting later
// frames. Only when the size, type, palette and indices have passed their checks does the sink
// begin, and the frame is then placed on the screen row by row. A false return comes with error
// set.
bool gif_decode(std::string_view bytes, const std::string &name, uint64_t max_bytes,
                ImageFile &img, PixelSink &sink, std::string &error) {
  GifInput in{(const unsigned char *)bytes.data(), bytes.size()};
  int code = 0;
  GifFileType *gif = DGifOpen(&in, gif_read_cb, &code);
  // Once all input has been consumed, the failure is put down to missing bytes; otherwise giflib's
  // own reason is given.
  auto damaged = [&](int c) {
    const char *why = GifErrorString(c);
    error = in.pos >= in.size ? format_message(_("%s: truncated GIF image"), name.c_str())
                              : format_message(_("%s: damaged GIF image (%s)"), name.c_str(),
                                               why ? why : _("unreadable data"));
    return false;
  };
  // Without a GifFileType there is no Error field to read, so the code from DGifOpen is used.
  if (!gif) return damaged(code);
  struct Closer {
    GifFileType *g;
    ~Closer() { DGifCloseFile(g, nullptr); }
  } closer{gif};

  int transparent = -1;  // from the graphic control block before the first frame
  int frames = 0;
  std::vector<GifByteType> frame;
  GifImageDesc desc{};
  ColorMapObject *map = nullptr;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
      // Damage after the first frame costs only what follows it.
      if (frames > 0) break;
      return damaged(gif->Error);
    }
    if (record == TERMINATE_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      int ext_code = 0;
      GifByteType *ext = nullptr;
      if (DGifGetExtension(gif, &ext_code, &ext) == GIF_ERROR) {
        if (frames > 0) break;
        return damaged(gif->Error);
      }
      // ext[0] is the block's length and its data starts at ext + 1, hence the test for at least 4
      // bytes. Blocks after the first frame belong to later images and are ignored.
      if (frames == 0 && ext_code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK)
          transparent = gcb.TransparentColor;
      }
      while (ext)
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
          if (frames > 0) break;
          return damaged(gif->Error);
        }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
      if (frames > 0) break;
      return damaged(gif->Error);
    }
    // The count goes up before the image is skipped, so an image whose data turns out damaged is
    // still included in the final note.
    if (frames++ > 0) {
      if (!skip_image(gif)) break;
      continue;
    }
    desc = gif->Image;
    map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount < 1) {
      error = format_message(_("%s: GIF frame without a colour map"), name.c_str());
      return false;
    }
    // One byte per index. Negative sides become 0 before the cast, which would otherwise turn them
    // into huge unsigned values, and the size is checked before the buffer is allocated.
    uint64_t frame_bytes = 0;
    if (!checked_size(name, (uint64_t)std::max(desc.Width, 0), (uint64_t)std::max(desc.Height, 0),
                      1, max_bytes, frame_bytes, error))
      return false;
    frame.resize((size_t)frame_bytes);
    // Interlaced frames store rows in four passes.
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    // For an interlaced frame of 10 rows the passes fill rows 0 and 8, then 4, then 2 and 6, then
    // 1, 3, 5, 7 and 9. Other frames take a single pass from top to bottom.
    for (int p = 0; p < passes; p++) {
      for (int y = desc.Interlace ? start[p] : 0; y < desc.Height; y += desc.Interlace ? step[p] : 1)
        if (DGifGetLine(gif, &frame[(size_t)y * desc.Width], desc.Width) == GIF_ERROR)
          return damaged(gif->Error);
    }
  }
  if (frames == 0) {
    error = format_message(_("%s: GIF file without an image"), name.c_str());
    return false;
  }
  // The logical screen, or the frame where the screen is empty.
  const int screen_w = gif->SWidth > 0 ? gif->SWidth : desc.Left + desc.Width;
  const int screen_h = gif->SHeight > 0 ? gif->SHeight : desc.Top + desc.Height;
  // A transparent index outside the palette can match no valid pixel, so the image then stays
  // without alpha.
  const bool has_alpha = transparent >= 0 && transparent < map->ColorCount;
  img.type = has_alpha ? KELO_INDEXEDA_IMAGE : KELO_INDEXED_IMAGE;
  img.bpp = bpp_of_type(img.type);
  uint64_t out_bytes = 0;
  // Checked again because the screen can be larger than the frame and alpha doubles the bytes: 100
  // by 50 pixels take 5000 bytes as plain indices and 10000 with alpha.
  if (!checked_size(name, (uint64_t)screen_w, (uint64_t)screen_h, img.bpp, max_bytes, out_bytes,
                    error))
    return false;
  img.width = screen_w;
  img.height = screen_h;
  const int colours = std::min(map->ColorCount, 256);
  img.colormap.resize((size_t)colours * 3);
  for (int i = 0; i < colours; i++) {
    img.colormap[3 * i] = map->Colors[i].Red;
    img.colormap[3 * i + 1] = map->Colors[i].Green;
    img.colormap[3 * i + 2] = map->Colors[i].Blue;
  }
  // With 4 colours the indices 0 to 3 pass and 4 is refused. Testing before sink.begin means that
  // a bad index stops the decoding before any output has started.
  for (GifByteType index : frame) {
    if (index >= colours) {
      error = format_message(_("%s: pixel colour index %d is outside the palette of %d colours"),
                             name.c_str(), index, colours);
      return false;
    }
  }
  if (!sink.begin(img, error)) return false;
  // Around the frame: transparent where the frame has transparency, else
  // the screen's background colour.
  const int background =
      has_alpha ? transparent : (gif->SBackGroundColor < colours ? gif->SBackGroundColor : 0);
  for (int y = 0; y < screen_h; y++) {
    uint8_t *row = sink.row(y);
    for (int x = 0; x < screen_w; x++) {
      // Position within the frame: with Left 10 and Width 20, x = 9 gives -1 and x = 30 gives 20,
      // both outside. Frame parts beyond the screen are never visited and so are cut off.
      const int fx = x - desc.Left, fy = y - desc.Top;
      const bool inside = fx >= 0 && fy >= 0 && fx < desc.Width && fy < desc.Height;
      const int index = inside ? frame[(size_t)fy * desc.Width + fx] : background;
      if (has_alpha) {
        // Index and alpha alternate; alpha is either 0 or 255, as GIF has no partial transparency.
        row[2 * x] = (uint8_t)index;
        row[2 * x + 1] = index == transparent ? 0 : 255;
      } else {
        row[x] = (uint8_t)index;
      }
    }
    sink.row_done(y);
  }
  if (frames > 1)
    img.notes.push_back(format_message(_("%s: the animation has %d frames; only the first was read"),
                                       name.c_str(), frames));
  return true;
}

}  // namespace

// The null entries are the encoder and the test for what it can hold; the 0 declares no metadata
// kinds.
const Codec kGifCodec = {"GIF", {"gif"}, gif_sniff, gif_decode, nullptr, nullptr, 0};

}  // namespace kelo::host

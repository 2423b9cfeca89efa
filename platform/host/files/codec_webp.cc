// WebP through libwebp: lossy and lossless, with or without alpha (RGB or
// RGBA images); the first frame of an animation. ICC profile, EXIF and XMP
// chunks travel with the image.
#include <glib.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>

#include "files/i18n.h"
#include "files/image_codecs.h"
#include "kelo.h"

namespace kelo::host {

namespace {

// The two halves of one codec: decoding turns a WebP byte string into rows pushed to a PixelSink,
// and encoding pulls rows from a PixelSource into a finished file written through a FILE. Decoding
// reads the header first, settles type and size, gathers metadata, fills one pixel buffer, and
// only then calls the sink's begin, row and row_done. Encoding collects the image in memory,
// compresses it into a string, wraps metadata around that when there is any, and writes last. The
// table at the end hands these functions to the rest of the program.
constexpr int kMaxWebpSide = WEBP_MAX_DIMENSION;  // 16383

// Bytes 4 to 7 lie between the two tags and are not compared. The length test must come first,
// since the second memcmp reads up to byte 11.
bool webp_sniff(const unsigned char *b, size_t n) {
  return n >= 12 && memcmp(b, "RIFF", 4) == 0 && memcmp(b + 8, "WEBP", 4) == 0;
}

// Takes the first chunk with this tag, or returns an empty string when there is none. The iterator
// points at memory it does not own, so the bytes are copied out before it is released.
std::string chunk_of(WebPDemuxer *demux, const char *fourcc) {
  WebPChunkIterator it;
  std::string out;
  if (WebPDemuxGetChunk(demux, fourcc, 1, &it)) {
    out.assign((const char *)it.chunk.bytes, it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
  }
  return out;
}

bool webp_decode(std::string_view bytes, const std::string &name, uint64_t max_bytes,
                 ImageFile &img, PixelSink &sink, std::string &error) {
  const uint8_t *data = (const uint8_t *)bytes.data();
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(data, bytes.size(), &features);
  if (status != VP8_STATUS_OK) {
    error = status == VP8_STATUS_NOT_ENOUGH_DATA
                ? format_message(_("%s: truncated WebP image"), name.c_str())
                : format_message(_("%s: damaged WebP image"), name.c_str());
    return false;
  }
  img.type = features.has_alpha ? KELO_RGBA_IMAGE : KELO_RGB_IMAGE;
  img.bpp = bpp_of_type(img.type);
  // The size check runs on header values alone, before any pixel memory is allocated. Its
  // out_bytes result later sizes the buffer for still images.
  uint64_t out_bytes = 0;
  if (!checked_size(name, (uint64_t)std::max(features.width, 0),
                    (uint64_t)std::max(features.height, 0), img.bpp, max_bytes, out_bytes, error))
    return false;
  img.width = features.width;
  img.height = features.height;

  WebPData whole = {data, bytes.size()};
  WebPDemuxer *demux = WebPDemux(&whole);
  // A failed demux is not an error here: the metadata simply stays empty and pixel decoding goes
  // on.
  if (demux) {
    img.metadata.icc = chunk_of(demux, "ICCP");
    img.metadata.exif = chunk_of(demux, "EXIF");
    img.metadata.xmp = chunk_of(demux, "XMP ");
    // Some writers keep the JPEG marker's "Exif\0\0" in front.
    if (img.metadata.exif.compare(0, 6, std::string("Exif\0\0", 6)) == 0)
      img.metadata.exif.erase(0, 6);
    WebPDemuxDelete(demux);
  }

  std::vector<uint8_t> pixels;
  if (features.has_animation) {
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder *dec = WebPAnimDecoderNew(&whole, &options);
    WebPAnimInfo info;
    uint8_t *frame = nullptr;
    int timestamp = 0;
    // The order matters: info is read only after GetInfo has filled it. The canvas must match the
    // header size because the copy below takes width * height * 4 bytes from the frame.
    if (!dec || !WebPAnimDecoderGetInfo(dec, &info) ||
        !WebPAnimDecoderGetNext(dec, &frame, &timestamp) || info.canvas_width != (uint32_t)img.width ||
        info.canvas_height != (uint32_t)img.height) {
      WebPAnimDecoderDelete(dec);
      error = format_message(_("%s: damaged WebP animation"), name.c_str());
      return false;
    }
    // The animation decoder delivers RGBA even when the header reports no alpha, so the type
    // chosen earlier is replaced before the sink sees it.
    img.type = KELO_RGBA_IMAGE;
    img.bpp = 4;
    // The frame buffer belongs to the decoder, so it is copied before the decoder is deleted.
    pixels.assign(frame, frame + (size_t)img.width * img.height * 4);
    if (info.frame_count > 1)
      img.notes.push_back(format_message(_("%s: the animation has %u frames; only the first was read"),
                                         name.c_str(), info.frame_count));
    WebPAnimDecoderDelete(dec);
  } else {
    pixels.resize((size_t)out_bytes);
    const size_t stride = (size_t)img.width * img.bpp;
    uint8_t *ok = features.has_alpha
                      ? WebPDecodeRGBAInto(data, bytes.size(), pixels.data(), pixels.size(), (int)stride)
                      : WebPDecodeRGBInto(data, bytes.size(), pixels.data(), pixels.size(), (int)stride);
    if (!ok) {
      error = format_message(_("%s: damaged WebP image"), name.c_str());
      return false;
    }
  }
  if (!sink.begin(img, error)) return false;
  // Worked out from the final bpp: a row 100 pixels wide takes 300 bytes as RGB and 400 as RGBA.
  const size_t stride = (size_t)img.width * img.bpp;
  for (int y = 0; y < img.height; y++) {
    memcpy(sink.row(y), pixels.data() + (size_t)y * stride, stride);
    sink.row_done(y);
  }
  return true;
}

// Called by the encoder with successive pieces of output; custom_ptr carries the string to append
// to. Returning 1 tells the encoder to go on, while 0 would abort it.
int webp_write_cb(const uint8_t *data, size_t size, const WebPPicture *picture) {
  std::string *out = (std::string *)picture->custom_ptr;
  out->append((const char *)data, size);
  return 1;
}

bool webp_encode(const std::string &path, const ImageFile &img, PixelSource &source,
                 const SaveOptions &options, FILE *fp, std::string &error) {
  if (img.width > kMaxWebpSide || img.height > kMaxWebpSide) {
    error = format_message(_("%s: WebP holds at most %d x %d pixels"), path.c_str(), kMaxWebpSide,
                           kMaxWebpSide);
    return false;
  }
  WebPConfig config;
  WebPPicture picture;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
    error = format_message(_("%s: cannot write WebP: the library does not match"), path.c_str());
    return false;
  }
  config.lossless = options.webp_lossless ? 1 : 0;
  config.quality = (float)std::clamp(options.webp_quality, 0, 100);
  if (options.webp_lossless) config.exact = 1;  // keep colour under transparent pixels
  // Must be set before the import, which then fills the ARGB buffer instead of converting to YUV;
  // lossless coding works from ARGB.
  picture.use_argb = 1;
  picture.width = img.width;
  picture.height = img.height;
  const size_t stride = (size_t)img.width * img.bpp;
  std::vector<uint8_t> pixels((size_t)img.height * stride);
  for (int y = 0; y < img.height; y++) memcpy(&pixels[(size_t)y * stride], source.row(y), stride);
  const bool imported = img.bpp == 4 ? WebPPictureImportRGBA(&picture, pixels.data(), (int)stride)
                                     : WebPPictureImportRGB(&picture, pixels.data(), (int)stride);
  // The picture holds its own copy after the import. Swapping with an empty vector really frees
  // the memory before encoding, which clear() would not.
  std::vector<uint8_t>().swap(pixels);
  std::string encoded;
  picture.writer = webp_write_cb;
  picture.custom_ptr = &encoded;
  const bool ok = imported && WebPEncode(&config, &picture);
  // Read the code before the picture is freed, because the message below needs it.
  const int code = picture.error_code;
  WebPPictureFree(&picture);
  if (!ok) {
    error = format_message(_("%s: cannot write WebP (encoder error %d)"), path.c_str(), code);
    return false;
  }
  const ImageMetadata &meta = img.metadata;
  std::string out;
  if (meta.icc.empty() && meta.exif.empty() && meta.xmp.empty()) {
    out = std::move(encoded);
  } else {
    WebPData image = {(const uint8_t *)encoded.data(), encoded.size()};
    // The 0 means the mux borrows the data instead of copying it, so encoded must stay alive and
    // unchanged until assembly is done. The same holds for the chunks set below.
    WebPMux *mux = WebPMuxCreate(&image, 0);
    bool muxed = mux != nullptr;
    // Skips empty metadata, and does nothing once a step has failed, so a null mux is never used
    // and the first failure carries through to the check after assembly.
    auto set = [&](const char *fourcc, const std::string &bytes) {
      if (!muxed || bytes.empty()) return;
      WebPData chunk = {(const uint8_t *)bytes.data(), bytes.size()};
      muxed = WebPMuxSetChunk(mux, fourcc, &chunk, 0) == WEBP_MUX_OK;
    };
    set("ICCP", meta.icc);
    set("EXIF", meta.exif);
    set("XMP ", meta.xmp);
    WebPData assembled = {nullptr, 0};
    muxed = muxed && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    if (!muxed) {
      WebPDataClear(&assembled);
      error = format_message(_("%s: cannot write WebP metadata"), path.c_str());
      return false;
    }
    out.assign((const char *)assembled.bytes, assembled.size);
    WebPDataClear(&assembled);
  }
  // The file receives its first byte here, after encoding and muxing have both succeeded, so their
  // failures leave fp untouched.
  if (fwrite(out.data(), 1, out.size(), fp) != out.size()) return write_failed(path, error);
  return true;
}

bool webp_holds(int type, const std::string &) {
  return type == KELO_RGB_IMAGE || type == KELO_RGBA_IMAGE;
}

}  // namespace

const Codec kWebpCodec = {"WebP",      {"webp"},    webp_sniff, webp_decode,
                          webp_encode, webp_holds, kMetaIcc | kMetaExif | kMetaXmp};

}  // namespace kelo::host

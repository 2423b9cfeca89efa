// The formats beyond PNG and JPEG (netpbm complete, TIFF, WebP, GIF), the
// metadata that travels with an image, orientation, and files made and read
// by the formats' own command-line tools.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>

#include "files/image_file.h"
#include "kelo.h"
#include "kelo_testing.h"

using kelo::host::apply_orientation;
using kelo::host::exif_orientation;
using kelo::host::ImageFile;
using kelo::host::ImageMetadata;
using kelo::host::load_image_bytes;
using kelo::host::load_image_file;
using kelo::host::LoadOptions;
using kelo::host::save_image_file;
using kelo::host::SaveOptions;
using kelo::host::TiffCompression;
using kelo_testing::TempDir;

namespace {


// Reads a file that must load. The check is EXPECT because ASSERT needs a void function, so after
// a failure the caller goes on with whatever img holds. Tests therefore assert sizes before they
// index into the result.
ImageFile load(const std::string &path, const LoadOptions &options = {}) {
  ImageFile img;
  std::string error;
  EXPECT_TRUE(load_image_file(path, img, error, options)) << error;
  return img;
}

// Runs a shell command line; true when it exited with status 0.
bool sh(const std::string &command) {
  // The redirection is appended to the text, so in a pipeline it binds to the last command. The
  // shell also reports that last command's status for the whole pipeline.
  const int status = system((command + " 2>/dev/null").c_str());
  // system gives -1 when no child could be started. WEXITSTATUS means something only after
  // WIFEXITED, so a shell killed by a signal counts as false too.
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// command -v looks the tool up in the shell without running it, so a tool that would wait for
// input can be asked about.
bool have(const char *tool) { return sh(std::string("command -v ") + tool + " >/dev/null"); }

// EXIF made by libexif, saying the orientation and a camera model.
std::string exif_block(int orientation, ExifByteOrder order = EXIF_BYTE_ORDER_INTEL) {
  // The byte order is set before any entry is made, since exif_entry_initialize lays out its
  // default values in the order of the data it belongs to.
  ExifData *data = exif_data_new();
  exif_data_set_byte_order(data, order);
  ExifEntry *e = exif_entry_new();
  // The entry has to be in its directory before it is initialized: libexif finds the byte order
  // through the parent and does nothing for an entry without one.
  exif_content_add_entry(data->ifd[EXIF_IFD_0], e);
  exif_entry_initialize(e, EXIF_TAG_ORIENTATION);
  // Initializing allocates the value, so only now is there room to write the orientation. It must
  // use the same order as the block, or 6 would read back as 0x0600.
  exif_set_short(e->data, order, (ExifShort)orientation);
  // The directory holds its own reference, so this gives up only the one from exif_entry_new.
  exif_entry_unref(e);
  // A second entry, the X resolution, means the block holds more than the orientation, so a reader
  // has to find the tag and a byte comparison covers other data too.
  ExifEntry *make = exif_entry_new();
  exif_content_add_entry(data->ifd[EXIF_IFD_0], make);
  exif_entry_initialize(make, EXIF_TAG_X_RESOLUTION);
  exif_entry_unref(make);
  unsigned char *bytes = nullptr;
  unsigned int size = 0;
  exif_data_save_data(data, &bytes, &size);
  exif_data_unref(data);
  // The result starts at the TIFF header inside the block, which is the form ImageMetadata::exif
  // is compared in. A JPEG APP1 marker needs the six bytes put back in front.
  std::string out((const char *)bytes + 6, size - 6);  // past "Exif\0\0"
  free(bytes);
  return out;
}

// Compared only as bytes. The Ö takes two bytes in UTF-8, so a change of encoding on the way would
// show.
const char kXmp[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/"
    "22-rdf-syntax-ns#\"><rdf:Description dc:title=\"Ölberg\"/></rdf:RDF></x:xmpmeta>";

}  // namespace

// Every netpbm variant: plain and binary, bitmaps, any maxval, comments,
// PAM tuple types.
TEST(ImageFormats, NetpbmVariants) {
  // want holds the samples after scaling to 0..255, row by row, with the channels of a pixel side
  // by side.
  struct Case {
    std::string bytes;
    int type;
    std::vector<uint8_t> want;
  };
  // In P1 and P4 a 1 is black, and P1 digits may stand without spaces. P4 pads rows to whole
  // bytes: a5 40 is 10100101 01000000, of which ten bits count. In PAM a 1 is white instead. Other
  // maxvals scale with rounding: 2 of 4 is 127.5 and gives 128, and 0x8000 of 65535 gives 128 as
  // well. Binary strings carry an explicit length so that a zero byte does not end them.
  const Case cases[] = {
      {"P1\n# bits\n3 1\n1 0 1\n", KELO_GRAY_IMAGE, {0, 255, 0}},
      {"P1 3 1 101", KELO_GRAY_IMAGE, {0, 255, 0}},
      {"P4 10 1\n" + std::string("\xa5\x40", 2), KELO_GRAY_IMAGE, {0, 255, 0, 255, 255, 0, 255, 0, 255, 0}},
      {"P2 3 1 # comment\n 4\n0 2\n4\n", KELO_GRAY_IMAGE, {0, 128, 255}},
      {"P2 2 1 65535 65535 0", KELO_GRAY_IMAGE, {255, 0}},
      {"P3\n1 1\n255\n10 20\n#x\n30\n", KELO_RGB_IMAGE, {10, 20, 30}},
      {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
           std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8),
       KELO_RGBA_IMAGE, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"P7\n# a comment\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\n"
       "ENDHDR\n" + std::string("\x01\x00", 2),
       KELO_GRAYA_IMAGE, {255, 0}},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 65535\nTUPLTYPE GRAYSCALE\nENDHDR\n" +
           std::string("\x80\x00", 2),
       KELO_GRAY_IMAGE, {128}},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\nabc", KELO_RGB_IMAGE, {'a', 'b', 'c'}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 20));
    ImageFile img;
    std::string error;
    // The name is the same for all cases, so what tells the variants apart is in the bytes.
    ASSERT_TRUE(load_image_bytes(c.bytes, "x.pnm", img, error)) << error;
    EXPECT_EQ(img.type, c.type);
    EXPECT_EQ(img.pixels, c.want);
  }
}

// The new formats write every type they hold and read it back: exactly
// where lossless, close where not.
TEST(ImageFormats, RoundTrips) {
  struct Case {
    int type;
    const char *name;
    SaveOptions options;
    int tolerance;  // 0: exact
  };
  // Builds options that differ from the defaults in the compression alone, so a table row can name
  // it inline.
  auto tiff = [](TiffCompression c) {
    SaveOptions o;
    o.tiff_compression = c;
    return o;
  };
  SaveOptions lossless;
  lossless.webp_lossless = true;
  SaveOptions lossy;
  lossy.webp_quality = 100;
  // Tolerance 8 goes with the lossy codings, JPEG inside TIFF and WebP without the lossless flag.
  // The other rows must come back bit for bit.
  const Case cases[] = {
      {KELO_RGB_IMAGE, "a.tif", {}, 0},
      {KELO_RGBA_IMAGE, "b.tiff", {}, 0},
      {KELO_GRAY_IMAGE, "c.tif", tiff(TiffCompression::kNone), 0},
      {KELO_GRAYA_IMAGE, "d.tif", tiff(TiffCompression::kDeflate), 0},
      {KELO_INDEXED_IMAGE, "e.tif", tiff(TiffCompression::kPackBits), 0},
      {KELO_RGB_IMAGE, "f.tif", tiff(TiffCompression::kJpeg), 8},
      {KELO_GRAY_IMAGE, "g.tif", tiff(TiffCompression::kJpeg), 8},
      {KELO_RGB_IMAGE, "h.webp", lossless, 0},
      {KELO_RGBA_IMAGE, "i.webp", lossless, 0},
      {KELO_RGB_IMAGE, "j.webp", lossy, 8},
      {KELO_RGB_IMAGE, "k.pam", {}, 0},
      {KELO_RGBA_IMAGE, "l.pam", {}, 0},
      {KELO_GRAYA_IMAGE, "m.pam", {}, 0},
      {KELO_GRAY_IMAGE, "n.pnm", {}, 0},
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // 37 by 23 is a multiple of neither 8 nor 16, so block coders have to deal with partial blocks
    // at the right and bottom edges.
    kelo_testing::Pixels p = kelo_testing::make_pixels(c.type, 37, 23, 5);
    // The gradient peaks at 30 + 2*36 + 3*22 + 20*2 = 208 for RGB, so no sample wraps around and
    // makes a hard edge that lossy coding would smear.
    if (c.tolerance) {
      // Lossy coding is judged on a smooth picture.
      for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++)
          for (int k = 0; k < p.bpp; k++) p.at(x, y)[k] = (uint8_t)(30 + 2 * x + 3 * y + 20 * k);
    }
    std::string error;
    ASSERT_TRUE(save_image_file(dir.file(c.name), kelo_testing::to_image_file(p), error, c.options)) << error;
    ImageFile back = load(dir.file(c.name));
    EXPECT_EQ(back.type, c.type);
    ASSERT_EQ(back.width, 37);
    ASSERT_EQ(back.height, 23);
    // The comparisons below index both buffers with one counter, so differing sizes must end the
    // test here.
    ASSERT_EQ(back.pixels.size(), p.data.size());
    if (c.tolerance == 0) {
      EXPECT_EQ(back.pixels, p.data);
      // A TIFF palette has a fixed 2^bits entries, so the one read back may be longer than the one
      // saved. Only the leading entries are compared.
      EXPECT_EQ(back.colormap.size() >= p.colormap.size(), true);
      EXPECT_TRUE(std::equal(p.colormap.begin(), p.colormap.end(), back.colormap.begin()));
    } else {
      // The largest difference of any single sample decides, not an average, so one bad block is
      // enough to fail.
      int worst = 0;
      for (size_t i = 0; i < p.data.size(); i++)
        worst = std::max(worst, std::abs(back.pixels[i] - p.data[i]));
      EXPECT_LE(worst, c.tolerance);
    }
  }
}

// ICC, EXIF, XMP and text through every format that holds them, byte for
// byte; --strip writes none of it.
TEST(ImageFormats, MetadataTravelsAndStrips) {
  ImageMetadata meta;
  meta.icc = kelo_testing::icc_profile("RGB ");
  // Orientation 6 rather than 1, so that a reader falling back to the upright default is noticed.
  meta.exif = exif_block(6);
  meta.xmp = kXmp;
  meta.text = {{"Title", "Harbour at dawn"}, {"Author", "Zoë"}};
  // Each flag says whether that part comes back equal. False demands a difference, so a format
  // that starts to keep a part fails here until its row is changed.
  struct Case {
    const char *name;
    bool icc, exif, xmp, text;
  };
  const Case cases[] = {
      {"m.png", true, true, true, true},
      {"m.jpg", true, true, true, false},
      {"m.webp", true, true, true, false},
      {"m.tif", true, false, true, false},
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ImageFile img = kelo_testing::to_image_file(kelo_testing::make_pixels(KELO_RGB_IMAGE, 16, 8));
    img.metadata = meta;
    std::string error;
    ASSERT_TRUE(save_image_file(dir.file(c.name), img, error)) << error;
    const ImageFile back = load(dir.file(c.name));
    EXPECT_EQ(back.metadata.icc == meta.icc, c.icc);
    EXPECT_EQ(back.metadata.exif == meta.exif, c.exif);
    EXPECT_EQ(back.metadata.xmp == meta.xmp, c.xmp);
    EXPECT_EQ(back.metadata.text == meta.text, c.text);
    // TIFF keeps the orientation as its own tag, which reads back as EXIF.
    EXPECT_EQ(exif_orientation(back.metadata), 6);

    // The same image, metadata still attached, is saved again. The prefix goes before the name, as
    // in sm.png, so the extension stays. The result must be wholly empty, which for TIFF includes
    // the orientation tag.
    SaveOptions strip;
    strip.strip = true;
    const std::string stripped = dir.file(std::string("s") + c.name);
    ASSERT_TRUE(save_image_file(stripped, img, error, strip)) << error;
    EXPECT_TRUE(load(stripped).metadata.empty());
  }
}

// A profile and text written by libpng itself, and one JPEG's markers
// written by libjpeg itself, reach the metadata.
TEST(ImageFormats, MetadataFromOtherWriters) {
  TempDir dir;
  // The profile is a gray one because libpng refuses an RGB profile on a grayscale PNG.
  const std::string icc = kelo_testing::icc_profile("GRAY");
  {
    FILE *fp = fopen(dir.file("p.png").c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_iCCP(png, info, "x", 0, (png_const_bytep)icc.data(), (png_uint_32)icc.size());
    png_text t[1] = {};
    // zTXt text is Latin-1 by the PNG standard, while the metadata is expected in UTF-8: the byte
    // e9 has to come back as c3 a9. The hex escape ends at the t, which is no hex digit.
    t[0].compression = PNG_TEXT_COMPRESSION_zTXt;
    t[0].key = (png_charp) "Comment";
    t[0].text = (png_charp) "\xe9t\xe9";  // Latin-1
    png_set_text(png, info, t, 1);
    // Writes the header, the profile and the text set so far, so the compressed comment lands
    // ahead of the pixels.
    png_write_info(png, info);
    png_byte row[2] = {1, 2};
    png_write_row(png, row);
    // Text after the pixels counts as well.
    png_text late[1] = {};
    late[0].compression = PNG_TEXT_COMPRESSION_NONE;
    late[0].key = (png_charp) "Software";
    late[0].text = (png_charp) "test";
    png_set_text(png, info, late, 1);
    // Passing info makes libpng write the text added since png_write_info. It follows the image
    // data, so a reader that stops at the last row would miss it.
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    fclose(fp);
  }
  const ImageFile png = load(dir.file("p.png"));
  EXPECT_EQ(png.metadata.icc, icc);
  ASSERT_EQ(png.metadata.text.size(), 2u);
  EXPECT_EQ(png.metadata.text[0], (std::pair<std::string, std::string>("Comment", "été")));
  EXPECT_EQ(png.metadata.text[1].first, "Software");

  const std::string exif = exif_block(3, EXIF_BYTE_ORDER_MOTOROLA);
  {
    FILE *fp = fopen(dir.file("j.jpg").c_str(), "wb");
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager must be in place before jpeg_create_compress, which may already report
    // errors through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, fp);
    c.image_width = 8;
    c.image_height = 8;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    // Puts back the prefix that exif_block cut off. The length of 6 is given because the literal
    // holds two zero bytes.
    std::string app1 = std::string("Exif\0\0", 6) + exif;
    // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline.
    jpeg_write_marker(&c, JPEG_APP0 + 1, (const JOCTET *)app1.data(), (unsigned)app1.size());
    jpeg_write_marker(&c, JPEG_COM, (const JOCTET *)"hello", 5);
    // One row of 8 pixels with 3 samples each, reused for all rows. libjpeg advances
    // next_scanline, which ends the loop.
    std::vector<uint8_t> row(24, 100);
    while (c.next_scanline < 8) {
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    fclose(fp);
  }
  const ImageFile jpg = load(dir.file("j.jpg"));
  // Equality with the block without its prefix shows that the loader takes the prefix off again.
  EXPECT_EQ(jpg.metadata.exif, exif);
  EXPECT_EQ(exif_orientation(jpg.metadata), 3);
  ASSERT_EQ(jpg.metadata.text.size(), 1u);
  EXPECT_EQ(jpg.metadata.text[0].second, "hello");
}

// Each of the eight orientations turns the stored pixels upright, and
// --auto-orient leaves orientation 1 in the EXIF, in both byte orders.
TEST(ImageFormats, Orientation) {
  // Stored 3 x 2: values 0..5 row by row.
  //   0 1 2
  //   3 4 5
  const std::vector<std::vector<uint8_t>> upright = {
      {},
      {0, 1, 2, 3, 4, 5},  // 1: as stored
      {2, 1, 0, 5, 4, 3},  // 2: mirrored
      {5, 4, 3, 2, 1, 0},  // 3: turned 180
      {3, 4, 5, 0, 1, 2},  // 4: flipped
      {0, 3, 1, 4, 2, 5},  // 5: transposed (2 x 3)
      {3, 0, 4, 1, 5, 2},  // 6: turned 90 clockwise
      {5, 2, 4, 1, 3, 0},  // 7: transversed
      {2, 5, 1, 4, 0, 3},  // 8: turned 90 counter-clockwise
  };
  // Orientations count from 1, which is why upright[0] is empty. For 6 the left column 3, 0, read
  // from the bottom up, becomes the first row, then 4, 1 and 5, 2.
  for (int o = 1; o <= 8; o++) {
    SCOPED_TRACE(o);
    ImageFile img;
    img.type = KELO_GRAY_IMAGE;
    // The image is put together by hand, so bpp and the size must agree with the six bytes in
    // pixels.
    img.bpp = 1;
    img.width = 3;
    img.height = 2;
    img.pixels = {0, 1, 2, 3, 4, 5};
    apply_orientation(img, o);
    EXPECT_EQ(img.pixels, upright[o]);
    // The pixel list alone does not tell 2 x 3 from 3 x 2. Orientations 5 to 8 swap the sides.
    EXPECT_EQ(img.width, o >= 5 ? 2 : 3);
  }
  TempDir dir;
  for (ExifByteOrder order : {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA}) {
    ImageFile img = kelo_testing::to_image_file(kelo_testing::make_pixels(KELO_RGB_IMAGE, 5, 3));
    img.metadata.exif = exif_block(6, order);
    std::string error;
    ASSERT_TRUE(save_image_file(dir.file("o.png"), img, error)) << error;
    LoadOptions orient;
    orient.auto_orient = true;
    // A stored 5 x 3 image turned by orientation 6 becomes 3 x 5. Its first pixel comes from the
    // start of stored row 2, byte 2*5*3 = 30.
    const ImageFile back = load(dir.file("o.png"), orient);
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 5);
    // Once the pixels are upright the tag has to say 1, or the next reader would turn them again.
    // The equal size below fits a value changed in place, with the other entries kept.
    EXPECT_EQ(exif_orientation(back.metadata), 1);
    EXPECT_EQ(back.metadata.exif.size(), img.metadata.exif.size());
    // The top-left pixel shown is the stored bottom-left one.
    EXPECT_TRUE(std::equal(back.pixels.begin(), back.pixels.begin() + 3,
                           img.pixels.begin() + 2 * 5 * 3));
    EXPECT_EQ(load(dir.file("o.png")).width, 5);  // without the option, as stored
  }
}

// A GIF with two frames, a transparent colour and an interlaced first frame
// smaller than the screen, written with giflib.
TEST(ImageFormats, GifFirstFrameOnItsScreen) {
  TempDir dir;
  const std::string path = dir.file("a.gif");
  int err = 0;
  GifFileType *gif = EGifOpenFileName(path.c_str(), false, &err);
  ASSERT_NE(gif, nullptr);
  GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject *map = GifMakeMapObject(4, colours);
  // Asks for GIF89a, the version that defines the graphics control extension used for
  // transparency.
  EGifSetGifVersion(gif, true);
  // The background index is 3, blue, on purpose different from the transparent 2: the pixels
  // outside the first frame are expected as 2, not as the background.
  ASSERT_EQ(EGifPutScreenDesc(gif, 4, 9, 2, 3, map), GIF_OK);
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = 2;
  GifByteType ext[4];
  EGifGCBToExtension(&gcb, ext);
  // A graphics control extension applies to the image that follows it, so it has to come before
  // the first frame's descriptor.
  ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext), GIF_OK);
  // Frame 2 x 9 at (1, 0), interlaced: rows go in the order 0 8, 4, 2 6, 1 3 5 7.
  ASSERT_EQ(EGifPutImageDesc(gif, 1, 0, 2, 9, true, nullptr), GIF_OK);
  // giflib writes lines in the order it is given and does not interlace them itself. The passes
  // start at rows 0, 4, 2 and 1 with steps of 8, 8, 4 and 2.
  const int order[9] = {0, 8, 4, 2, 6, 1, 3, 5, 7};
  for (int y : order) {
    // Each line is made from its real row number, not its place in the file: row 6 is {2, 0} and
    // row 5 is {1, 2}. A loader that ignores interlacing puts them in the wrong rows.
    GifPixelType line[2] = {(GifPixelType)(y % 2 ? 1 : 2), (GifPixelType)(y % 3)};
    ASSERT_EQ(EGifPutLine(gif, line, 2), GIF_OK);
  }
  // The second frame covers the whole screen with index 1, so drawing it over the first would
  // change the result visibly.
  ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, 4, 9, false, nullptr), GIF_OK);
  GifPixelType line[4] = {1, 1, 1, 1};
  for (int y = 0; y < 9; y++) ASSERT_EQ(EGifPutLine(gif, line, 4), GIF_OK);
  ASSERT_EQ(EGifCloseFile(gif, &err), GIF_OK);
  // giflib made its own copy of the map for the screen, so this one is still ours to free.
  GifFreeMapObject(map);

  const ImageFile img = load(path);
  ASSERT_EQ(img.type, KELO_INDEXEDA_IMAGE);
  ASSERT_EQ(img.width, 4);
  ASSERT_EQ(img.height, 9);
  EXPECT_EQ(img.colormap, (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
  for (int y = 0; y < 9; y++) {
    for (int x = 0; x < 4; x++) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      // Column 1 holds the frame's first pixel and column 2 its second. Columns 0 and 3 lie
      // outside the frame and get the transparent index.
      const int index = x == 1 ? (y % 2 ? 1 : 2) : x == 2 ? y % 3 : 2;
      // A pixel is two bytes, index then alpha. At (2, 5) the index is 5 % 3 = 2, so alpha is 0;
      // at (2, 6) it is 0, an opaque black.
      EXPECT_EQ(img.pixels[(y * 4 + x) * 2], index);
      EXPECT_EQ(img.pixels[(y * 4 + x) * 2 + 1], index == 2 ? 0 : 255);
    }
  }
  ASSERT_EQ(img.notes.size(), 1u);
  EXPECT_NE(img.notes[0].find("2 frames"), std::string::npos) << img.notes[0];
}

// Files made by the formats' own tools read as the pixels they came from,
// and files kelo writes read back in those tools.
TEST(ImageFormats, FilesOfOtherTools) {
  for (const char *tool : {"pnmtotiff", "tifftopnm", "tiffcp", "cwebp", "dwebp", "pamtogif",
                           "pnmtoplainpnm", "pamtopam"})
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
  TempDir dir;
  const kelo_testing::Pixels rgb = kelo_testing::make_pixels(KELO_RGB_IMAGE, 40, 30, 3);
  std::string error;
  ASSERT_TRUE(save_image_file(dir.file("src.ppm"), kelo_testing::to_image_file(rgb), error)) << error;
  const std::string src = dir.file("src.ppm");
  auto d = [&](const char *name) { return dir.file(name); };

  // In a command SRC stands for the PPM, SRCPNG for the PNG, TMP for the TIFF and OUT for the file
  // to make.
  struct Made {
    const char *name, *command;
  };
  // The sizes leave remainders: 40 x 30 in 16 x 16 tiles needs 3 x 2 tiles with padding at the
  // edges, and strips of 7 rows give four full ones and one of 2. The separate layout stores each
  // channel in its own plane.
  const Made made[] = {
      {"plain.ppm", "pnmtoplainpnm SRC > OUT"},
      {"pam.pam", "pamtopam < SRC > OUT"},
      {"none.tif", "pnmtotiff -none SRC > OUT"},
      {"lzw.tif", "pnmtotiff -lzw SRC > OUT"},
      {"tiled.tif", "tiffcp -t -w 16 -l 16 -c zip TMP OUT"},
      {"strips.tif", "tiffcp -r 7 -c packbits TMP OUT"},
      {"sep.tif", "tiffcp -p separate TMP OUT"},
      {"lossless.webp", "cwebp -quiet -lossless -exact SRCPNG -o OUT"},
  };
  // tiffcp reads only TIFF, so its input is made once before the loop. The PNG likewise has to
  // exist before the cwebp row runs.
  ASSERT_TRUE(sh("pnmtotiff -none " + src + " > " + d("tmp.tif")));
  ASSERT_TRUE(save_image_file(d("src.png"), kelo_testing::to_image_file(rgb), error)) << error;
  for (const Made &m : made) {
    SCOPED_TRACE(m.name);
    std::string cmd = m.command;
    // Searches from the start until the key is gone, so a value must not contain its own key or
    // the loop would not end.
    auto replace = [&](const std::string &key, const std::string &value) {
      for (size_t at; (at = cmd.find(key)) != std::string::npos;) cmd.replace(at, key.size(), value);
    };
    // SRCPNG goes first. Were SRC replaced before it, the match inside SRCPNG would leave the
    // PPM's path with PNG stuck to its end.
    replace("SRCPNG", d("src.png"));
    replace("SRC", src);
    replace("TMP", d("tmp.tif"));
    replace("OUT", d(m.name));
    ASSERT_TRUE(sh(cmd)) << cmd;
    const ImageFile img = load(d(m.name));
    EXPECT_EQ(img.type, KELO_RGB_IMAGE);
    EXPECT_EQ(img.pixels, rgb.data);
  }

  // 16-bit gray and a palette, from netpbm.
  ASSERT_TRUE(sh("pamdepth 65535 " + src + " | ppmtopgm | pnmtotiff -none > " + d("g16.tif")));
  ImageFile g16 = load(d("g16.tif"));
  EXPECT_EQ(g16.type, KELO_GRAY_IMAGE);
  // The same gray picture reduced to 8 bits by netpbm is the reference, so the loader's step from
  // 16 to 8 bits must round as pamdepth does.
  ASSERT_TRUE(sh("pamdepth 65535 " + src + " | ppmtopgm | pamdepth 255 > " + d("g8.pgm")));
  EXPECT_EQ(g16.pixels, load(d("g8.pgm")).pixels);

  kelo_testing::Pixels few = kelo_testing::make_pixels(KELO_INDEXED_IMAGE, 20, 10, 2);
  ImageFile indexed = kelo_testing::to_image_file(few);
  ASSERT_TRUE(save_image_file(d("few.tif"), indexed, error)) << error;
  // Our palette TIFF through netpbm, and netpbm's GIF of it back here.
  ASSERT_TRUE(sh("tifftopnm " + d("few.tif") + " > " + d("few.ppm")));
  ASSERT_TRUE(sh("pamtogif " + d("few.ppm") + " > " + d("few.gif")));
  const ImageFile from_tool = load(d("few.ppm"));
  const ImageFile gif = load(d("few.gif"));
  ASSERT_EQ(gif.type, KELO_INDEXED_IMAGE);
  for (size_t i = 0; i < few.data.size(); i++) {
    // Compared as colours, not indices, since the GIF writer may order its palette differently.
    // The PPM checks the TIFF written here, and the GIF checks the reader on a foreign file.
    const uint8_t *want = &few.colormap[few.data[i] * 3];
    EXPECT_TRUE(std::equal(want, want + 3, &from_tool.pixels[i * 3])) << i;
    EXPECT_TRUE(std::equal(want, want + 3, &gif.colormap[gif.pixels[i] * 3])) << i;
  }

  // Our TIFF (every compression) and lossless WebP read by the tools.
  for (TiffCompression c : {TiffCompression::kNone, TiffCompression::kLzw,
                            TiffCompression::kDeflate, TiffCompression::kPackBits}) {
    // JPEG is left out of these compressions because the comparison is exact. Both files are
    // overwritten on every pass.
    SaveOptions o;
    o.tiff_compression = c;
    ASSERT_TRUE(save_image_file(d("ours.tif"), kelo_testing::to_image_file(rgb), error, o)) << error;
    ASSERT_TRUE(sh("tifftopnm " + d("ours.tif") + " > " + d("back.ppm")));
    EXPECT_EQ(load(d("back.ppm")).pixels, rgb.data);
  }
  SaveOptions lossless;
  lossless.webp_lossless = true;
  ASSERT_TRUE(save_image_file(d("ours.webp"), kelo_testing::to_image_file(rgb), error, lossless)) << error;
  ASSERT_TRUE(sh("dwebp -quiet " + d("ours.webp") + " -ppm -o " + d("webp.ppm")));
  EXPECT_EQ(load(d("webp.ppm")).pixels, rgb.data);

  // A multi-page file: the first page, and a note.
  ASSERT_TRUE(sh("tiffcp " + d("tmp.tif") + " " + d("few.tif") + " " + d("pages.tif")));
  const ImageFile pages = load(d("pages.tif"));
  EXPECT_EQ(pages.pixels, rgb.data);
  // Leaving out the second page must not be silent: exactly one note is expected, and it gives the
  // count.
  ASSERT_EQ(pages.notes.size(), 1u);
  EXPECT_NE(pages.notes[0].find("2 images"), std::string::npos) << pages.notes[0];
}

// Image files through the real `kelo`: metadata kept by run and convert,
// --strip, --auto-orient, the formats' options and their errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "files/image_file.h"
#include "kelo.h"
#include "kelo_testing.h"

using kelo::host::exif_orientation;
using kelo::host::ImageFile;
using kelo::host::load_image_file;
using kelo::host::save_image_file;
using kelo_testing::KeloResult;
using kelo_testing::run_kelo;
using kelo_testing::TempDir;

namespace {

// EXIF whose IFD0 holds the orientation and nothing else (little-endian).
std::string exif_with(int orientation) {
  // The lengths are passed explicitly because the bytes contain NULs, at which a plain C string
  // would end. The 8 in the header is the offset of IFD0, which starts right after these eight
  // bytes.
  std::string e("II*\0\x08\0\0\0", 8);
  e += std::string("\x01\0", 2);                        // one entry
  e += std::string("\x12\x01\x03\0\x01\0\0\0", 8);      // 0x0112, SHORT, count 1
  // A SHORT fills only the first two bytes of the entry's four-byte value field, so the
  // orientation goes in the low byte and three zeros pad the rest.
  e += std::string(1, (char)orientation) + std::string("\0\0\0", 3);
  e += std::string("\0\0\0\0", 4);                      // no next IFD
  return e;
}

ImageFile photo(int width, int height) {
  ImageFile img;
  img.type = KELO_RGB_IMAGE;
  img.bpp = 3;
  img.width = width;
  img.height = height;
  img.pixels.resize((size_t)width * height * 3);
  // The gradient makes neighbouring pixels and channels differ. The cast wraps above 255: in a 40
  // x 24 photo the last pixel's third channel is 40 + 117 + 46 + 60 = 263, stored as 7.
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      for (int c = 0; c < 3; c++)
        img.pixels[((size_t)y * width + x) * 3 + c] = (uint8_t)(40 + 3 * x + 2 * y + 30 * c);
  img.metadata.icc = kelo_testing::icc_profile("RGB ");
  img.metadata.exif = exif_with(6);
  return img;
}

// A failed load is recorded with EXPECT, since the ASSERT macros need a function returning void.
// The caller therefore carries on with whatever the image holds.
ImageFile load(const std::string &path) {
  ImageFile img;
  std::string error;
  EXPECT_TRUE(load_image_file(path, img, error)) << error;
  return img;
}

// Returns -1 when stat fails, which the last test uses to show that a file does not exist.
off_t size_of(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

const std::vector<std::string> kWeft = {"run", "plug_in_apply_canvas", "direction=0", "depth=4"};

// Works on a copy of kWeft, so the shared arguments stay the same for each call. The extra options
// go last, after the input and output.
std::vector<std::string> weft_run(const std::string &in, const std::string &out,
                                  std::vector<std::string> extra = {}) {
  std::vector<std::string> args = kWeft;
  args.insert(args.end(), {"-i", in, "-o", out});
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

}  // namespace

// A phone photo (ICC profile, EXIF orientation 6) keeps both through a
// filter run and a conversion; --strip drops them; --auto-orient turns the
// pixels and leaves orientation 1.
TEST(FileOptions, MetadataSurvivesRunsAndConversions) {
  TempDir home, dir;
  std::string error;
  // The sides differ so that a quarter turn shows in the width alone: 40 becomes 24. This image
  // also stays in memory as the reference for the ICC comparison.
  const ImageFile in = photo(40, 24);
  ASSERT_TRUE(save_image_file(dir.file("phone.jpg"), in, error)) << error;
  ASSERT_TRUE(save_image_file(dir.file("managed.png"), in, error)) << error;

  struct Case {
    std::vector<std::string> args;
    const char *out;
    bool kept;
    int width;
  };
  const Case cases[] = {
      {weft_run(dir.file("phone.jpg"), dir.file("a.jpg")), "a.jpg", true, 40},
      {weft_run(dir.file("managed.png"), dir.file("b.png")), "b.png", true, 40},
      {{"convert", dir.file("phone.jpg"), dir.file("c.png")}, "c.png", true, 40},
      {{"convert", dir.file("phone.jpg"), dir.file("d.webp")}, "d.webp", true, 40},
      {weft_run(dir.file("phone.jpg"), dir.file("e.jpg"), {"--strip"}), "e.jpg", false, 40},
      {{"convert", "--strip", dir.file("managed.png"), dir.file("f.tif")}, "f.tif", false, 40},
      {weft_run(dir.file("phone.jpg"), dir.file("g.jpg"), {"--auto-orient"}), "g.jpg", true, 24},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.out);
    const KeloResult r = run_kelo(c.args, home.path);
    ASSERT_EQ(r.status, 0) << r.err;
    const ImageFile out = load(dir.file(c.out));
    EXPECT_EQ(out.width, c.width);
    // Comparing with the flag tests both directions: a kept profile must match byte for byte, and
    // a stripped one must not match.
    EXPECT_EQ(out.metadata.icc == in.metadata.icc, c.kept);
    EXPECT_EQ(!out.metadata.exif.empty(), c.kept);
    if (c.kept) {
      // Width 24 marks the --auto-orient case. Its pixels are already turned, so a remaining 6
      // would make viewers turn them again.
      EXPECT_EQ(exif_orientation(out.metadata), c.width == 40 ? 6 : 1);
    }
  }
}

// Quality and compression options change the file, bad values are calling
// errors with one line, and formats that cannot be written say so.
TEST(FileOptions, FormatOptionsAndTheirErrors) {
  TempDir home, dir;
  std::string error;
  ASSERT_TRUE(save_image_file(dir.file("in.png"), photo(64, 64), error)) << error;
  const std::string in = dir.file("in.png");
  // The two JPEG runs also cover both spellings of an option, with the value as the next argument
  // and after an equals sign.
  ASSERT_EQ(run_kelo({"convert", "--jpeg-quality", "20", in, dir.file("low.jpg")}, home.path).status, 0);
  ASSERT_EQ(run_kelo({"convert", "--jpeg-quality=100", in, dir.file("high.jpg")}, home.path).status, 0);
  EXPECT_LT(size_of(dir.file("low.jpg")), size_of(dir.file("high.jpg")));
  ASSERT_EQ(run_kelo({"convert", "--png-compression", "0", in, dir.file("raw.png")}, home.path).status, 0);
  ASSERT_EQ(run_kelo({"convert", "--png-compression", "9", in, dir.file("small.png")}, home.path).status, 0);
  EXPECT_LT(size_of(dir.file("small.png")), size_of(dir.file("raw.png")));
  ASSERT_EQ(run_kelo({"convert", "--webp-lossless", in, dir.file("exact.webp")}, home.path).status, 0);
  EXPECT_EQ(load(dir.file("exact.webp")).pixels, load(in).pixels);
  ASSERT_EQ(run_kelo(weft_run(in, dir.file("t.tif"), {"--tiff-compression", "deflate"}), home.path)
                .status,
            0);
  EXPECT_EQ(load(dir.file("t.tif")).width, 64);

  struct Bad {
    std::vector<std::string> args;
    int status;
    const char *needle;
  };
  // Status 2 is for bad option values and 1 for the unwritable format. Where --png-compression has
  // no value, the input path follows it directly, so the needle asks only for the option's name.
  // The last row must succeed.
  const Bad bad[] = {
      {{"convert", "--jpeg-quality", "0", in, dir.file("x.jpg")}, 2, "--jpeg-quality: '0'"},
      {{"convert", "--webp-quality=101", in, dir.file("x.webp")}, 2, "from 0 to 100"},
      {{"convert", "--png-compression", in, dir.file("x.png")}, 2, "--png-compression"},
      {{"convert", "--png-compression=10", in, dir.file("x.png")}, 2, "'10' is not an integer from 0 to 9"},
      {{"convert", "--png-compression", "-1", in, dir.file("x.png")}, 2, "from 0 to 9"},
      {{"convert", "--jpeg-quality", "101", in, dir.file("x.jpg")}, 2, "from 1 to 100"},
      {{"convert", "--strip=yes", in, dir.file("x.png")}, 2, "takes no value"},
      {weft_run(in, dir.file("x.tif"), {"--tiff-compression", "zstd"}), 2, "none, lzw, deflate"},
      {{"convert", in, dir.file("x.gif")}, 1, "kelo reads GIF but does not write it"},
      {{"convert", "--tiff-compression", "jpeg", dir.file("in.png"), dir.file("x.tif")}, 0, ""},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.needle);
    const KeloResult r = run_kelo(b.args, home.path);
    EXPECT_EQ(r.status, b.status) << r.err;
    if (b.status == 0) continue;
    EXPECT_NE(r.err.find(b.needle), std::string::npos) << r.err;
    // The first newline must be the last character, so exactly one line is allowed. With empty
    // stderr both sides would be npos and agree, but the needle check above fails in that case.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  // Refused conversions must leave no output behind. x.tif is not in the list because the accepted
  // row writes it.
  for (const char *name : {"x.jpg", "x.webp", "x.png", "x.gif"})
    EXPECT_EQ(size_of(dir.file(name)), -1) << name;
}

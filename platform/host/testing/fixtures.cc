// Image fixtures and temporary folders for tests.
//
// make_pixels fills every byte from a hash of (seed, byte offset), so each
// byte differs from its neighbours and the same arguments give the same
// picture. Indexed pictures get a 256-entry colour map from the same hash,
// and in an indexed picture with alpha the alpha of a pixel depends on its
// index only, so the picture survives a paletted PNG unchanged.
// solid_pixels gives indexed pictures the gray ramp (i, i, i) as colour map.
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <filesystem>

#include "files/image_file.h"
#include "files/last_values.h"
#include "kelo.h"
#include "kelo_testing.h"

namespace kelo_testing {

namespace {

// Bytes per pixel for a type. Throwing on an unknown type keeps blank from sizing a buffer with a
// meaningless factor.
int bpp_of(int type) {
  switch (type) {
    case KELO_RGB_IMAGE: return 3;
    case KELO_RGBA_IMAGE: return 4;
    case KELO_GRAY_IMAGE:
    case KELO_INDEXED_IMAGE: return 1;
    case KELO_GRAYA_IMAGE:
    case KELO_INDEXEDA_IMAGE: return 2;
    default: throw std::invalid_argument("unknown image type " + std::to_string(type));
  }
}

bool indexed(int type) { return type == KELO_INDEXED_IMAGE || type == KELO_INDEXEDA_IMAGE; }

// The low 24 bits of the seed land in bits 40 to 63, away from small offsets. The multiply and
// shift rounds then spread each input bit over the word, and bits 24 to 31 of the result are
// returned. Unsigned overflow wraps, so the value is the same on every platform.
uint8_t hash_byte(uint32_t seed, uint64_t i) {
  uint64_t z = ((uint64_t)seed << 40) ^ (i + 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return (uint8_t)((z ^ (z >> 31)) >> 24);
}

// Checks the sides before they are cast to size_t, where a negative one would turn into a huge
// size. The pixels start as zero and the colour map stays empty for the caller to fill.
Pixels blank(int type, int width, int height) {
  if (width < 1 || height < 1) throw std::invalid_argument("image sides must be positive");
  Pixels p;
  p.type = type;
  p.width = width;
  p.height = height;
  p.bpp = bpp_of(type);
  p.data.resize((size_t)width * height * p.bpp);
  return p;
}

// Returning 0 keeps nftw walking, so an entry that cannot be removed does not stop the rest from
// being deleted.
int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
  remove(path);
  return 0;
}

}  // namespace

// Compresses tightly packed rows (no padding) in memory. One component means gray; any other count
// is declared as RGB, so callers pass 1 or 3. libjpeg's standard error handler is in place, which
// prints and exits the process on a fatal error instead of returning.
std::vector<uint8_t> jpeg_in_one_piece(const uint8_t *rows, int width, int height, int components,
                                       int quality) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char *out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = (JDIMENSION)width;
  cinfo.image_height = (JDIMENSION)height;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Needs in_color_space to be set already, as the defaults derive from it, and must come before
  // jpeg_set_quality, whose tables it would otherwise reset.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline itself, which is why the loop has no counter of
  // its own.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t *>(rows) + (size_t)cinfo.next_scanline * width * components;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // out and size are final only after jpeg_finish_compress. The buffer was allocated by the memory
  // destination and is not freed by jpeg_destroy_compress, hence the free below.
  std::vector<uint8_t> bytes(out, out + size);
  free(out);
  return bytes;
}

Pixels make_pixels(int type, int width, int height, uint32_t seed) {
  Pixels p = blank(type, width, height);
  if (!indexed(type)) {
    for (size_t i = 0; i < p.data.size(); i++) p.data[i] = hash_byte(seed, i);
    return p;
  }
  p.colormap.resize(256 * 3);
  // A changed seed keeps the colour map from repeating the bytes used for the pixels.
  for (size_t i = 0; i < p.colormap.size(); i++) p.colormap[i] = hash_byte(seed ^ 0x5a5a5a5au, i);
  const size_t npix = (size_t)width * height;
  for (size_t i = 0; i < npix; i++) {
    // Hashed by pixel number, not byte offset, so the indexed types with and without alpha get the
    // same indexes for one seed.
    uint8_t index = hash_byte(seed, i);
    p.data[i * p.bpp] = index;
    // Hashing the index instead of the position gives, say, every pixel of index 7 the same alpha,
    // so one alpha per colour map entry is enough.
    if (p.bpp == 2) p.data[i * 2 + 1] = hash_byte(seed ^ 0xa5a5a5a5u, index);
  }
  return p;
}

Pixels solid_pixels(int type, int width, int height, const std::vector<uint8_t> &pixel) {
  Pixels p = blank(type, width, height);
  if ((int)pixel.size() != p.bpp)
    throw std::invalid_argument("solid_pixels: pixel has " + std::to_string(pixel.size()) +
                                " bytes, the type needs " + std::to_string(p.bpp));
  // Repeats the pixel's bytes: with an RGB pixel {5, 6, 7}, byte 4 takes entry 4 % 3 = 1, which is
  // 6.
  for (size_t i = 0; i < p.data.size(); i++) p.data[i] = pixel[i % p.bpp];
  if (indexed(type)) {
    p.colormap.resize(256 * 3);
    // Bytes 3, 4 and 5 all become 1, so entry 1 is (1, 1, 1).
    for (size_t i = 0; i < p.colormap.size(); i++) p.colormap[i] = (uint8_t)(i / 3);
  }
  return p;
}

kelo::host::ImageFile to_image_file(const Pixels &p) {
  kelo::host::ImageFile f;
  f.type = p.type;
  f.width = p.width;
  f.height = p.height;
  f.bpp = p.bpp;
  f.pixels = p.data;
  f.colormap = p.colormap;
  return f;
}

void write_png(const std::string &path, const Pixels &p) {
  // The length test comes first because size() - 4 would wrap around for a shorter path.
  if (path.size() < 4 || path.compare(path.size() - 4, 4, ".png") != 0)
    throw std::invalid_argument("write_png: '" + path + "' does not end in .png");
  std::string error;
  if (!kelo::host::save_image_file(path, to_image_file(p), error)) throw std::runtime_error(error);
}

Pixels read_image(const std::string &path) {
  kelo::host::ImageFile f;
  std::string error;
  if (!kelo::host::load_image_file(path, f, error)) throw std::runtime_error(error);
  Pixels p;
  p.type = f.type;
  p.width = f.width;
  p.height = f.height;
  p.bpp = f.bpp;
  p.data = std::move(f.pixels);
  p.colormap = std::move(f.colormap);
  return p;
}

TempDir::TempDir() {
  const char *tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelo-test-XXXXXX";
  // mkdtemp replaces the X's inside templ itself, so templ holds the real folder name afterwards.
  // path is set only once the folder exists.
  if (!mkdtemp(templ.data())) throw std::runtime_error("cannot create a folder from " + templ);
  path = templ;
}

TempDir::~TempDir() {
  // FTW_DEPTH visits a folder's contents before the folder, which must be empty to be removed.
  // FTW_PHYS removes symbolic links without following them, so nothing outside the folder is
  // touched.
  if (!path.empty()) nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// Builds a new store holding just this key; values already saved under home are not loaded first.
// The folder is created beforehand so that there is somewhere to save.
void store_last_values(const std::string &home, const std::string &key,
                       const std::vector<uint8_t> &bytes) {
  kelo::host::LastValuesStore store;
  store.set(key, bytes);
  std::filesystem::create_directories(home);
  std::string error;
  if (!store.save(home + "/last-values", error)) throw std::runtime_error(error);
}

// Builds a minimal ICC profile of 420 bytes: a 128-byte header, the tag count, one 12-byte tag
// entry, 20 bytes of tag data at 144 (128 + 4 + 12) and filler from 164 on. Numbers are
// big-endian. space is exactly four characters, such as "RGB ", and needs no terminator.
std::string icc_profile(const char space[4]) {
  std::string p(420, '\0');
  // 420 is 0x01A4, so the bytes are 1 and 0xA4; the two above them stay zero.
  p[2] = 420 >> 8, p[3] = (char)(420 & 0xff);  // size
  p[8] = 2, p[9] = 0x10;                          // version 2.1
  memcpy(&p[12], "mntr", 4);
  memcpy(&p[16], space, 4);
  memcpy(&p[20], "XYZ ", 4);
  memcpy(&p[36], "acsp", 4);
  // Three 16.16 fixed-point numbers: 0xf6d6 / 65536 is about 0.9642, then 1.0, then 0xd32d /
  // 65536, about 0.8249.
  const unsigned char d50[12] = {0, 0, 0xf6, 0xd6, 0, 1, 0, 0, 0, 0, 0xd3, 0x2d};
  memcpy(&p[68], d50, 12);
  p[131] = 1;  // one tag: wtpt at 144, 20 bytes
  memcpy(&p[132], "wtpt", 4);
  p[139] = (char)144;
  p[143] = 20;
  memcpy(&p[144], "XYZ ", 4);
  // libpng refuses an iCCP chunk that compresses to very few bytes.
  for (int k = 164; k < 420; k++) p[k] = (char)(k * 37 + k * k);
  return p;
}

}  // namespace kelo_testing

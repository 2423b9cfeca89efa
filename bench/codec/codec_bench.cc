// The image codecs' writers on a 4096 x 4096 photo (a sample photo scaled
// up): the PNG image data on every core against one thread (the same bytes)
// and against libpng's own writer at the same level and filters; the JPEG
// writer's strips against libjpeg encoding the image in one piece (the same
// decoded pixels). The checks run first and end the program when they fail.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/image_file.h"
#include "files/png_image_data.h"
#include "files/strip_pipeline.h"
#include "kelo.h"
#include "kelo_testing.h"

namespace {

constexpr int kSide = 4096, kBpp = 3;
constexpr size_t kStride = (size_t)kSide * kBpp;
constexpr int kLevel = 2;  // the PNG writer's default

// The sample photo scaled up bilinearly to kSide x kSide.
const std::vector<uint8_t> &photo() {
  static const std::vector<uint8_t> pixels = [] {
    kelo::host::ImageFile small;
    std::string error;
    if (!kelo::host::load_image_file(KELO_SOURCE_DIR "/data/images/astronaut.png", small, error) ||
        small.bpp != kBpp) {
      fprintf(stderr, "codec_bench: %s\n", error.c_str());
      exit(1);
    }
    std::vector<uint8_t> out(kStride * kSide);
    const double scale = (double)small.width / kSide;
    for (int y = 0; y < kSide; y++) {
      const double sy = std::min((y + 0.5) * scale - 0.5, small.height - 1.0);
      const int y0 = std::max(0, (int)sy), y1 = std::min(y0 + 1, small.height - 1);
      const double fy = std::max(0.0, sy - y0);
      for (int x = 0; x < kSide; x++) {
        const double sx = std::min((x + 0.5) * scale - 0.5, small.width - 1.0);
        const int x0 = std::max(0, (int)sx), x1 = std::min(x0 + 1, small.width - 1);
        const double fx = std::max(0.0, sx - x0);
        for (int c = 0; c < kBpp; c++) {
          auto at = [&](int xx, int yy) { return (double)small.pixels[((size_t)yy * small.width + xx) * kBpp + c]; };
          const double v = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
                           (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
          out[y * kStride + (size_t)x * kBpp + c] = (uint8_t)(v + 0.5);
        }
      }
    }
    return out;
  }();
  return pixels;
}

unsigned cores() { return kelo::host::usable_cores(); }

std::vector<uint8_t> png_image_data(unsigned threads) {
  const std::vector<uint8_t> &src = photo();
  kelo::host::PngDataLayout layout{kStride, kSide, kBpp};
  kelo::host::PngDataOptions options;
  options.level = kLevel;
  options.threads = threads;
  std::vector<uint8_t> stream;
  std::string error;
  const bool ok = kelo::host::write_png_image_data(
      layout, options, [&](int y, uint8_t *dst) { memcpy(dst, src.data() + y * kStride, kStride); },
      [&](const uint8_t *d, size_t n) {
        stream.insert(stream.end(), d, d + n);
        return true;
      },
      error);
  if (!ok) {
    fprintf(stderr, "codec_bench: %s\n", error.c_str());
    exit(1);
  }
  return stream;
}

// libpng's writer with every filter and the same zlib level, into memory.
std::vector<uint8_t> libpng_file() {
  const std::vector<uint8_t> &src = photo();
  std::vector<uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) exit(1);
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep d, png_size_t n) {
        auto *f = (std::vector<uint8_t> *)png_get_io_ptr(p);
        f->insert(f->end(), d, d + n);
      },
      nullptr);
  png_set_compression_level(png, kLevel);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kSide; y++) png_write_row(png, src.data() + y * kStride);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return file;
}

// libjpeg encoding the photo in one piece at quality 95 (the writer's default).
std::vector<uint8_t> libjpeg_file() {
  return kelo_testing::jpeg_in_one_piece(photo().data(), kSide, kSide, kBpp, 95);
}

// In memory-backed /dev/shm where there is one, so that the file system's
// syncing stays out of the times.
const std::string &jpeg_path() {
  static const std::string path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                  "/codec_bench_" + std::to_string(getpid()) + ".jpg";
  return path;
}

void save_jpeg() {
  static const kelo::host::ImageFile img = [] {
    kelo::host::ImageFile i;
    i.type = KELO_RGB_IMAGE;
    i.width = i.height = kSide;
    i.bpp = kBpp;
    i.pixels = photo();
    return i;
  }();
  std::string error;
  if (!kelo::host::save_image_file(jpeg_path(), img, error)) {
    fprintf(stderr, "codec_bench: %s\n", error.c_str());
    exit(1);
  }
}

std::vector<uint8_t> decoded(const std::string &bytes) {
  kelo::host::ImageFile img;
  std::string error;
  if (!kelo::host::load_image_bytes(bytes, "codec_bench", img, error)) {
    fprintf(stderr, "codec_bench: %s\n", error.c_str());
    exit(1);
  }
  return img.pixels;
}

std::string read_all(const std::string &path) {
  std::string bytes;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  fclose(f);
  return bytes;
}

void check(bool ok, const char *what) {
  if (ok) return;
  fprintf(stderr, "codec_bench: %s\n", what);
  exit(1);
}

void checks() {
  check(png_image_data(cores()) == png_image_data(1), "PNG image data differs between threads");
  const std::vector<uint8_t> reference = libpng_file();
  check(decoded(std::string(reference.begin(), reference.end())) == photo(),
        "libpng's file does not read back as the photo");
  save_jpeg();
  const std::vector<uint8_t> whole = libjpeg_file();
  check(decoded(read_all(jpeg_path())) == decoded(std::string(whole.begin(), whole.end())),
        "the JPEG strips decode to other pixels than one piece");
}

// Argument: the threads, 0 for every core.
void BM_PngImageData(benchmark::State &state) {
  const unsigned threads = state.range(0) ? (unsigned)state.range(0) : cores();
  for (auto _ : state) benchmark::DoNotOptimize(png_image_data(threads).size());
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)photo().size());
}

// The reference for the PNG writer: libpng's own, one thread.
void BM_LibpngWriter(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(libpng_file().size());
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)photo().size());
}

void BM_JpegSave(benchmark::State &state) {
  for (auto _ : state) save_jpeg();
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)photo().size());
}

// The reference for the JPEG writer: libjpeg in one piece.
void BM_LibjpegWhole(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(libjpeg_file().size());
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)photo().size());
}

BENCHMARK(BM_PngImageData)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibpngWriter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibjpegWhole)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  checks();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  unlink(jpeg_path().c_str());
  return 0;
}

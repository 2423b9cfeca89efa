// Build-time generator of the canvas texture `sdata`: writes a C++ source
// holding the 128 x 128 table of signed texels that weft embosses.
//
// The surface is a plain weave: 42 warp threads (running down the texture)
// and 42 weft threads (running across) share the 128 texels of each axis, so a
// thread is about 3 texels wide and the pattern repeats exactly after 128
// texels (seamless tiling). At each crossing of warp i and weft j the warp lies
// on top when i + j is even and underneath otherwise; each thread is a rounded
// bump across its width that rises or sinks by a fraction of that where it
// passes over or under the other, and the visible surface is the higher of the
// two threads. Each thread has its own thickness.
//
// A texel is that surface lit from the top right (its slope towards the light,
// from the heights half a texel to either side), plus a little of the height
// itself (grooves are darker) and of per-texel fibre noise. The mirrored and
// transposed reads of the other light directions move the light to the other
// corners. The values are scaled to a standard deviation of 29 around 0 and
// kept within -75..75.
//
// Only integer hashing, + - * / and sqrt are used, so the table is the same on
// every IEEE machine and compiler.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kSize = 128;
constexpr int kThreads = 42;        // per axis; even, so over/under alternates across the seam
constexpr int kSub = 16;            // positions in 1/16 texel
constexpr int kPeriod = kSize * kSub;
constexpr double kCrossing = 0.4;   // rise or dip at a crossing, relative to the bump
constexpr double kThickness = 0.1;  // spread of the per-thread thickness factor
constexpr double kHeight = 0.3;     // share of the height beside the lit slope
constexpr double kFibres = 0.05;    // per-texel irregularity, relative to the bump
constexpr double kSpread = 29.0;
constexpr int kLimit = 75;

uint32_t mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// A deterministic value in -1..1 from a key.
double unit_noise(uint32_t key) { return (double)(int)(mix(key) % 2001u) / 1000.0 - 1.0; }

// The thread at position p (in 1/16 texel, taken modulo the period) and the
// offset from its centre, in 1/2048 of a thread width (-1024..1023).
struct ThreadPos {
  int thread;
  int offset;
};

ThreadPos thread_pos(int p) {
  const int k = kThreads * (((p % kPeriod) + kPeriod) % kPeriod);  // in 1/2048 of a thread
  return {k / 2048, k % 2048 - 1024};
}

constexpr double kBump = 1024.0 * 1024.0;  // a bump's height at its thread's centre
double bump(int offset) { return kBump - (double)offset * offset; }

// Height of the woven surface at (px, py), in 1/16 texel.
double height(int px, int py) {
  const ThreadPos warp = thread_pos(px), weft = thread_pos(py);
  const double warp_thick = 1.0 + kThickness * unit_noise(2u * (uint32_t)warp.thread + 1u);
  const double weft_thick = 1.0 + kThickness * unit_noise(2u * (uint32_t)weft.thread + 1000u);
  const double over = ((warp.thread + weft.thread) % 2 == 0) ? 1.0 : -1.0;
  const double warp_height = warp_thick * bump(warp.offset) + kCrossing * over * bump(weft.offset);
  const double weft_height = weft_thick * bump(weft.offset) - kCrossing * over * bump(warp.offset);
  return std::max(warp_height, weft_height);
}

std::vector<double> raw_field() {
  std::vector<double> field((size_t)kSize * kSize);
  const int half = kSub / 2;
  for (int y = 0; y < kSize; y++) {
    for (int x = 0; x < kSize; x++) {
      // Texel x samples the weave at x + 1 texels: this phase puts the
      // wrap-around between two neighbours of typical contrast.
      const int px = (x + 1) * kSub, py = (y + 1) * kSub;
      // Lit from the top right: bright where the surface rises to the right
      // and towards the top (y grows downwards).
      const double lit = (height(px - half, py) - height(px + half, py)) +
                         (height(px, py + half) - height(px, py - half));
      const double fibres = kFibres * kBump * unit_noise((uint32_t)(y * kSize + x) + 77777u);
      field[(size_t)y * kSize + x] = lit + kHeight * height(px, py) + fibres;
    }
  }
  return field;
}

std::vector<int> scaled_field() {
  const std::vector<double> raw = raw_field();
  double sum = 0.0, sum_sq = 0.0;
  for (double v : raw) {
    sum += v;
    sum_sq += v * v;
  }
  const double n = (double)raw.size();
  const double mean = sum / n;
  const double sd = std::sqrt(sum_sq / n - mean * mean);
  std::vector<int> out(raw.size());
  for (size_t i = 0; i < raw.size(); i++) {
    const double z = (raw[i] - mean) * kSpread / sd;
    const double rounded = z < 0.0 ? -std::floor(-z + 0.5) : std::floor(z + 0.5);
    out[i] = (int)std::clamp(rounded, (double)-kLimit, (double)kLimit);
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.cc\n", argv[0]);
    return 2;
  }
  const std::vector<int> field = scaled_field();
  FILE *out = std::fopen(argv[1], "w");
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], argv[1], std::strerror(errno));
    return 1;
  }
  std::fprintf(out,
               "// Generated by canvas_gen; do not edit.\n"
               "#include \"canvas_texture.h\"\n\n"
               "extern const gint8 sdata[kWeftTextureSize * kWeftTextureSize] = {\n");
  for (int y = 0; y < kSize; y++) {
    for (int x = 0; x < kSize; x++)
      std::fprintf(out, "%s%d,", x % 16 == 0 ? (x == 0 ? "  " : "\n  ") : " ",
                   field[(size_t)y * kSize + x]);
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "};\n");
  const bool failed = std::ferror(out) != 0;
  if (std::fclose(out) != 0 || failed) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}

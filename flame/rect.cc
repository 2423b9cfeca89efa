#include "rect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "random.h"

namespace {

const int SUB_BATCH = 10000;
const int FUSE = 15;
const int32_t CHANNEL_MAX = 32767;

// The work block, kept from call to call and only ever grown.
unsigned char *last_block = nullptr;
size_t last_block_size = 0;

[[noreturn]] void allocation_failed(size_t bytes) {
  fprintf(stderr, "render_rectangle: cannot malloc %zu bytes.\n", bytes);
  exit(1);
}

// bytes, or allocation_failed for a count that does not fit.
size_t checked_bytes(uint64_t count, uint64_t each, uint64_t extra) {
  if (count > (SIZE_MAX - extra) / each) allocation_failed(SIZE_MAX);
  return (size_t)(count * each + extra);
}

unsigned char *work_block(size_t bytes) {
  if (bytes > last_block_size) {
    free(last_block);
    last_block = (unsigned char *)malloc(bytes);
    last_block_size = last_block ? bytes : 0;
    if (last_block == nullptr) allocation_failed(bytes);
  }
  return last_block;
}

// A call-owned array of n values; a size that cannot be had ends the
// process like the work block.
template <typename T>
struct Scratch {
  T *data;
  explicit Scratch(uint64_t n) {
    const size_t bytes = checked_bytes(n, sizeof(T), 0);
    data = (T *)malloc(bytes > 0 ? bytes : 1);
    if (data == nullptr) allocation_failed(bytes);
  }
  ~Scratch() { free(data); }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  T &operator[](size_t i) { return data[i]; }
};

// Truncation toward zero of a finite or infinite double into int64 range
// (NaN gives 0).
int64_t truncate_int64(double v) {
  if (!(v == v)) return 0;
  if (v >= 9.2e18) return INT64_C(9200000000000000000);
  if (v <= -9.2e18) return -INT64_C(9200000000000000000);
  return (int64_t)v;
}

// 256 * (t / 1024) ^ pw + 0.5, truncated and clamped to a byte; NaN gives 0
// and infinity 255.
inline unsigned char output_byte(double t, double pw) {
  const double v = 256.0 * std::pow(t / 1024.0, pw) + 0.5;
  if (!(v >= 0.0)) return 0;
  if (v >= 255.0) return 255;
  return (unsigned char)v;
}

}  // namespace

void render_rectangle(const frame_spec *spec, unsigned char *out, int out_width, int field,
                      int nchan, render_progress progress) {
  const control_point &cp0 = spec->cps[0];
  const int W = cp0.width;
  int H = cp0.height;
  const int ov = std::max(1, cp0.spatial_oversample);
  const int nbatches = std::max(1, cp0.nbatches);
  ptrdiff_t stride = out_width;
  if (field != 0) {
    H /= 2;
    if (field == 2) out += (ptrdiff_t)nchan * stride;
    stride *= 2;
  }
  if (W < 1 || H < 1) return;

  // Spatial filter.
  const double radius = cp0.spatial_filter_radius >= 0.0 ? cp0.spatial_filter_radius : 0.0;
  const double fw_real = ov * 5.0 * radius;
  // fw^2 taps and a buffer side of ov * W + fw must stay countable.
  if (!(fw_real < 46000.0)) allocation_failed(SIZE_MAX);
  int fw = (int)fw_real;
  if ((fw ^ ov) & 1) fw++;
  Scratch<double> filter((uint64_t)fw * fw);
  for (int j = 0; j < fw; j++)
    for (int i = 0; i < fw; i++) {
      const double u = 2.5 * ((2 * i + 1) / (double)fw - 1.0);
      double v = 2.5 * ((2 * j + 1) / (double)fw - 1.0);
      if (field != 0) v = 2.0 * v;
      filter[i + j * fw] = std::exp(-2.0 * (u * u + v * v));
    }
  normalize_vector(filter.data, fw * fw);

  // Temporal filter.
  Scratch<double> weight((uint64_t)nbatches), delta((uint64_t)nbatches);
  if (nbatches < 2) {
    weight[0] = 1.0;
    delta[0] = 0.0;
  } else {
    for (int b = 0; b < nbatches; b++) {
      const double t = (2.0 * b / (nbatches - 1) - 1.0) * spec->temporal_filter_radius;
      delta[b] = t;
      weight[b] = std::exp(-2.0 * t * t);
    }
    normalize_vector(weight.data, nbatches);
  }

  // Buffer geometry and the work block.
  const int64_t gutter = (fw - ov) / 2;
  const int64_t fbw = (int64_t)ov * W + 2 * gutter, fbh = (int64_t)ov * H + 2 * gutter;
  if (fbw > INT64_MAX / std::max<int64_t>(fbh, 1)) allocation_failed(SIZE_MAX);
  const uint64_t nbuckets = (uint64_t)std::max<int64_t>(0, fbw * fbh);
  const size_t bytes = checked_bytes(nbuckets, 16, (uint64_t)SUB_BATCH * 3 * sizeof(double));
  unsigned char *block = work_block(bytes);
  int16_t(*buckets)[4] = (int16_t(*)[4])block;
  int16_t(*accumulate)[4] = buckets + nbuckets;
  double(*points)[3] = (double(*)[3])(accumulate + nbuckets);
  memset(accumulate, 0, nbuckets * sizeof *accumulate);

  Scratch<double> log_scale(CHANNEL_MAX + 1);
  control_point cp = cp0;
  for (int b = 0; b < nbatches; b++) {
    memset(buckets, 0, nbuckets * sizeof *buckets);
    interpolate(spec->cps, spec->ncps, spec->time + delta[b], &cp);

    // Colour increments, within what a channel can hold.
    const double white = std::clamp((double)cp.white_level, 0.0, (double)CHANNEL_MAX);
    int32_t col[256][4];
    for (int k = 0; k < 256; k++) {
      for (int c = 0; c < 3; c++) {
        const double v = white * cp.cmap[k][c];
        col[k][c] = v >= 0.0 ? (int32_t)std::min(v, (double)CHANNEL_MAX) : 0;
      }
      col[k][3] = (int32_t)white;
    }

    const double scale = std::pow(2.0, cp.zoom);
    const double ppux = cp.pixels_per_unit * scale;
    const double ppuy = field != 0 ? ppux / 2.0 : ppux;
    const double sde = cp.sample_density * scale * scale;
    // A scale that is zero, negative or not finite has no window.
    if (!(ppux > 0.0 && std::isfinite(ppux))) continue;
    const double shift = field == 1 ? -0.5 : field == 2 ? 0.5 : 0.0;
    const double x0 = cp.center[0] - W / (2.0 * ppux);
    const double y0 = cp.center[1] - H / (2.0 * ppuy);
    const double gx = gutter / (ov * ppux), gy = gutter / (ov * ppuy);
    const double xmin = x0 - gx, xmax = x0 + W / ppux + gx;
    const double ymin = y0 - gy + shift / ppux, ymax = y0 + H / ppuy + gy + shift / ppux;
    const double sx = 1.0 / (xmax - xmin), sy = 1.0 / (ymax - ymin);
    const double fbw_d = (double)fbw, fbh_d = (double)fbh;

    const int64_t nsamples = truncate_int64((double)nbuckets * sde / ((double)ov * ov));
    const int64_t batch_size = nsamples / std::max(1, cp.nbatches);

    int64_t counter = 0;
    for (int64_t sub = 0; sub < batch_size; sub += SUB_BATCH, counter++) {
      if (progress && counter % 8 == 0) progress(0.5 * (double)sub / (double)batch_size);
      points[0][0] = random_uniform11();
      points[0][1] = random_uniform11();
      points[0][2] = random_uniform01();
      iterate(&cp, SUB_BATCH, FUSE, points);
      for (int i = 0; i < SUB_BATCH; i++) {
        const double x = points[i][0], y = points[i][1], c = points[i][2];
        if (!(x >= xmin && x <= xmax && y >= ymin && y <= ymax && std::isfinite(c))) continue;
        const double cx = fbw_d * (x - xmin) * sx, cy = fbh_d * (y - ymin) * sy;
        if (!(cx > -1.0 && cx < fbw_d && cy > -1.0 && cy < fbh_d)) continue;
        const double cc = std::clamp(c * 256.0, 0.0, 255.0);
        const int32_t *inc = col[(int)cc];
        int16_t *cell = buckets[(int64_t)cy * fbw + (int64_t)cx];
        for (int ch = 0; ch < 4; ch++) {
          const int32_t v = cell[ch] + inc[ch];
          if (v <= CHANNEL_MAX) cell[ch] = (int16_t)v;
        }
      }
    }

    // Logarithmic compression; ls depends on the density alone.
    const double area = (double)W * (double)H / (ppux * ppuy);
    const double k1 = cp.contrast * cp.brightness * 1024.0 * 268.0 * weight[b] / 256.0;
    const double k2 = ((double)ov * ov * nbatches) / (cp.contrast * area * cp.white_level * sde);
    const bool black = k1 == 0.0 || !std::isfinite(k2);
    for (int a = 1; a <= CHANNEL_MAX; a++)
      log_scale[a] = black ? 0.0 : k1 * std::log(1.0 + a * k2) / a;
    for (uint64_t n = 0; n < nbuckets; n++) {
      const int16_t *cell = buckets[n];
      if (cell[3] == 0) continue;
      const double ls = log_scale[cell[3]];
      int16_t *acc = accumulate[n];
      for (int ch = 0; ch < 4; ch++) {
        const double v = std::trunc(acc[ch] + cell[ch] * ls + 0.5);
        if (v > acc[ch] && v <= CHANNEL_MAX) acc[ch] = (int16_t)v;
      }
    }
  }

  // Output.
  const double pw = 1.0 / cp0.gamma;
  const int channels = nchan >= 4 ? 4 : 3;
  for (int y = 0; y < H; y++) {
    if (progress && y % 16 == 0) progress(0.5 + 0.5 * y / H);
    for (int x = 0; x < W; x++) {
      double t[4] = {0.0, 0.0, 0.0, 0.0};
      for (int j = 0; j < fw; j++) {
        const int16_t(*row)[4] = accumulate + ((int64_t)y * ov + j) * fbw + (int64_t)x * ov;
        const double *f = filter.data + (size_t)j * fw;
        for (int i = 0; i < fw; i++)
          for (int ch = 0; ch < 4; ch++) t[ch] += f[i] * row[i][ch];
      }
      unsigned char *o = out + (ptrdiff_t)nchan * (x + y * stride);
      for (int ch = 0; ch < channels; ch++) o[ch] = output_byte(t[ch], pw);
    }
  }
}

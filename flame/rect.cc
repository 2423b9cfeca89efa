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

render_times last_times;
double seconds_now() { return (double)g_get_monotonic_time() / 1e6; }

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
    const size_t align = alignof(T) > 16 ? alignof(T) : 16;
    const size_t bytes = checked_bytes(n, sizeof(T), align);
    data = (T *)aligned_alloc(align, bytes / align * align);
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

// The gamma curve as a step function: byte(t) is the largest k with
// t >= step[k]. For an exponent that is positive and finite the curve
// rises with t; each step is found by bisection over the doubles with the
// exact formula, and a table over the leading bits of t (exponent and
// seven mantissa bits) gives the bytes at both ends of t's bucket, mostly
// the same. Other exponents take the formula
// per value. One curve is kept for the next call with the same exponent.
class GammaSteps {
 public:
  void prepare(double p) {
    if (p == pw && ready) return;
    pw = p;
    ready = true;
    rising = p > 0.0 && std::isfinite(p);
    if (!rising) return;
    for (int k = 0; k < 256; k++) {
      if (output_byte(kTop, pw) < k) {
        step[k] = INFINITY;
        continue;
      }
      uint64_t lo = 0, hi = bits_of(kTop);  // non-negative doubles sort like their bits
      while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (output_byte(double_of(mid), pw) >= k)
          hi = mid;
        else
          lo = mid + 1;
      }
      step[k] = double_of(lo);
    }
    for (size_t i = 0; i < kBuckets; i++) {
      bucket[i][0] = (unsigned char)search(double_of((uint64_t)i << kShift));
      bucket[i][1] = (unsigned char)search(double_of(((uint64_t)(i + 1) << kShift) - 1));
    }
  }
  unsigned char byte(double t) const {
    if (!rising) return output_byte(t, pw);
    const uint64_t b = bits_of(t);
    if (!(t >= 0.0 && t < kTop)) return output_byte(t, pw);
    const unsigned char *range = bucket[b >> kShift];
    int k = range[0];
    while (k < range[1] && t >= step[k + 1]) k++;
    return (unsigned char)k;
  }

 private:
  static constexpr double kTop = 65536.0;  // beyond any filtered sum (at most 32767)
  static constexpr int kShift = 45;
  static constexpr size_t kBuckets = (0x40F0000000000000ull >> kShift) + 1;
  static uint64_t bits_of(double t) {
    uint64_t b;
    memcpy(&b, &t, sizeof b);
    return b;
  }
  static double double_of(uint64_t b) {
    double t;
    memcpy(&t, &b, sizeof t);
    return t;
  }
  int search(double t) const {
    int k = 0;
    for (int s = 128; s >= 1; s >>= 1)
      if (t >= step[k + s]) k += s;
    return k;
  }
  double pw = 0.0;
  bool ready = false, rising = false;
  double step[256];
  unsigned char bucket[kBuckets][2];  // the bytes at the bucket's first and last value
};
GammaSteps gamma_steps;

typedef double v4d __attribute__((vector_size(32)));

// The accumulator's rows as doubles, converted once each: a ring of the fw
// rows one output row filters.
struct DoubleRows {
  const int16_t (*acc)[4];
  int64_t fbw;
  int slots;
  Scratch<v4d> data;
  Scratch<int64_t> tag;
  DoubleRows(const int16_t (*a)[4], int64_t w, int fw)
      : acc(a), fbw(w), slots(std::max(fw, 1)), data((uint64_t)slots * w), tag(slots) {
    for (int s = 0; s < slots; s++) tag[s] = -1;
  }
  const v4d *row(int64_t r) {
    const int s = (int)(r % slots);
    v4d *d = data.data + (size_t)s * fbw;
    if (tag[s] != r) {
      const int16_t(*src)[4] = acc + r * fbw;
      for (int64_t c = 0; c < fbw; c++)
        d[c] = v4d{(double)src[c][0], (double)src[c][1], (double)src[c][2], (double)src[c][3]};
      tag[s] = r;
    }
    return d;
  }
};

// The filtered sums of n (1..4) neighbouring output pixels whose windows
// start at cell column c0, c0 + ov, ...: per channel the taps in the
// documented order, j outer and i inner, four pixels at a time so that
// their additions overlap.
__attribute__((target_clones("avx2", "default"))) void filter_pixels(
    const v4d *const *rows, const double *filter, int fw, int64_t c0, int ov, int n, v4d *t) {
  v4d a0 = {0, 0, 0, 0}, a1 = a0, a2 = a0, a3 = a0;
  for (int j = 0; j < fw; j++) {
    const v4d *r = rows[j] + c0;
    const double *f = filter + (size_t)j * fw;
    if (n == 4) {
      for (int i = 0; i < fw; i++) {
        const v4d fi = {f[i], f[i], f[i], f[i]};
        a0 = a0 + fi * r[i];
        a1 = a1 + fi * r[i + ov];
        a2 = a2 + fi * r[i + 2 * ov];
        a3 = a3 + fi * r[i + 3 * ov];
      }
    } else {
      for (int i = 0; i < fw; i++) {
        const v4d fi = {f[i], f[i], f[i], f[i]};
        a0 = a0 + fi * r[i];
        if (n > 1) a1 = a1 + fi * r[i + ov];
        if (n > 2) a2 = a2 + fi * r[i + 2 * ov];
      }
    }
  }
  t[0] = a0, t[1] = a1, t[2] = a2, t[3] = a3;
}

// Logarithmic compression of the buckets [n0, n1) into the accumulator:
// per channel v = acc + cell * ls + 0.5, kept (truncated) when it adds at
// least 1 and stays below 32768, four channels in one vector. Cells whose
// count is 0 hold only zeros and change nothing.
__attribute__((target_clones("avx2", "default"))) void compress_cells(
    const int16_t (*buckets)[4], int16_t (*accumulate)[4], uint8_t *nonzero, int64_t n0,
    int64_t n1, const double *log_scale) {
  typedef int16_t v4s __attribute__((vector_size(8)));
  typedef int32_t v4i __attribute__((vector_size(16)));
  typedef int64_t v4l __attribute__((vector_size(32)));
  const v4d half = {0.5, 0.5, 0.5, 0.5}, one = {1.0, 1.0, 1.0, 1.0};
  const v4d top = {CHANNEL_MAX + 1.0, CHANNEL_MAX + 1.0, CHANNEL_MAX + 1.0, CHANNEL_MAX + 1.0};
  for (int64_t n = n0; n < n1; n++) {
    if (buckets[n][3] == 0) continue;
    v4s cell, acc;
    memcpy(&cell, buckets[n], sizeof cell);
    memcpy(&acc, accumulate[n], sizeof acc);
    const double ls = log_scale[buckets[n][3]];
    const v4d a = __builtin_convertvector(acc, v4d), c = __builtin_convertvector(cell, v4d);
    const v4d v = a + c * v4d{ls, ls, ls, ls} + half;
    const v4l keep = (v >= a + one) & (v < top);
    const v4d kept = keep ? v : a;  // NaN fails both tests
    acc = __builtin_convertvector(__builtin_convertvector(kept, v4i), v4s);
    memcpy(accumulate[n], &acc, sizeof acc);
    uint64_t bits;
    memcpy(&bits, &acc, sizeof bits);
    nonzero[n] |= bits != 0;
  }
}

// The output stage: each pixel the Gaussian over its fw x fw cells, then
// the gamma curve. Cells that are 0 add exactly 0 to a sum of non-negative
// terms, so a window without any non-zero cell gives the bytes of t = 0
// without being summed; rows outside [acc_lo, acc_hi] hold only zeros.
void output_stage(const int16_t (*acc)[4], const uint8_t *nonzero, int64_t fbw, int64_t acc_lo,
                  int64_t acc_hi, int W, int H, int ov, int fw, const double *filter, double pw,
                  unsigned char *out, ptrdiff_t stride, int nchan, render_progress progress) {
  const int channels = nchan >= 4 ? 4 : 3;
  GammaSteps &gamma = gamma_steps;
  gamma.prepare(pw);
  const unsigned char zero = output_byte(0.0, pw);
  DoubleRows converted(acc, fbw, fw);
  Scratch<const v4d *> rows((uint64_t)std::max(fw, 1));
  // Per column, whether any of the current output row's window rows holds
  // a cell that is not zero (nonzero: one flag per cell).
  Scratch<uint8_t> any((uint64_t)fbw);
  Scratch<int32_t> prefix((uint64_t)fbw + 1);
  prefix[0] = 0;
  for (int y = 0; y < H; y++) {
    if (progress && y % 16 == 0) progress(0.5 + 0.5 * y / H);
    unsigned char *o = out + (ptrdiff_t)nchan * y * stride;
    const int64_t r0 = (int64_t)y * ov, r1 = r0 + fw - 1;
    if (fw == 0 || r1 < acc_lo || r0 > acc_hi) {
      for (int x = 0; x < W; x++)
        for (int ch = 0; ch < channels; ch++) o[(ptrdiff_t)nchan * x + ch] = zero;
      continue;
    }
    for (int64_t c = 0; c < fbw; c++) any[c] = 0;
    for (int64_t r = std::max(r0, acc_lo); r <= std::min(r1, acc_hi); r++) {
      const uint8_t *row = nonzero + r * fbw;
      for (int64_t c = 0; c < fbw; c++) any[c] |= row[c];
    }
    for (int64_t c = 0; c < fbw; c++) prefix[c + 1] = prefix[c] + any[c];
    auto empty = [&](int x) {
      const int64_t c = (int64_t)x * ov;
      return prefix[c + fw] == prefix[c];
    };
    bool have_rows = false;
    for (int x = 0; x < W; x += 4) {
      const int n = std::min(4, W - x);
      bool drawn = false;
      for (int k = 0; k < n; k++) drawn |= !empty(x + k);
      if (!drawn) {
        for (int k = 0; k < n; k++)
          for (int ch = 0; ch < channels; ch++) o[(ptrdiff_t)nchan * (x + k) + ch] = zero;
        continue;
      }
      if (!have_rows) {
        for (int j = 0; j < fw; j++) rows[j] = converted.row(r0 + j);
        have_rows = true;
      }
      v4d t[4];
      filter_pixels(rows.data, filter, fw, (int64_t)x * ov, ov, n, t);
      for (int k = 0; k < n; k++)
        for (int ch = 0; ch < channels; ch++)
          o[(ptrdiff_t)nchan * (x + k) + ch] = gamma.byte(t[k][ch]);
    }
  }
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
  // The block's sample array and three more: the sub-batches that run
  // through the chaos game together.
  Scratch<double> more_samples((uint64_t)(SUB_BATCH_CHAINS - 1) * SUB_BATCH * 3);
  double(*sample_sets[SUB_BATCH_CHAINS])[3];
  sample_sets[0] = (double(*)[3])(accumulate + nbuckets);
  for (int k = 1; k < SUB_BATCH_CHAINS; k++)
    sample_sets[k] = (double(*)[3])(more_samples.data + (size_t)(k - 1) * SUB_BATCH * 3);
  memset(accumulate, 0, nbuckets * sizeof *accumulate);
  memset(buckets, 0, nbuckets * sizeof *buckets);
  // Cell rows that may hold non-zero values: buckets of this batch, and the
  // accumulator over all batches.
  int64_t acc_lo = fbh, acc_hi = -1;
  // Which accumulator cells are not zero, for the output stage.
  Scratch<uint8_t> nonzero(nbuckets);
  memset(nonzero.data, 0, nbuckets);

  Scratch<double> log_scale(CHANNEL_MAX + 1);
  struct Hit {
    int64_t cell;
    int color;
  };
  Scratch<Hit> hits(SUB_BATCH);
  last_times = {0.0, 0.0, 0.0};
  control_point cp = cp0;
  for (int b = 0; b < nbatches; b++) {
    const double chaos_start = seconds_now();
    int64_t lo = fbh, hi = -1;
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

    // Sub-batches go through the chaos game four at a time, then into the
    // buckets one after another, in order.
    auto bin = [&](const double (*points)[3]) {
      // Where each sample lands (-1: dropped), then the cells in sample
      // order, each fetched ahead of its turn: the buckets are far larger
      // than the caches.
      int n = 0;
      for (int i = 0; i < SUB_BATCH; i++) {
        const double x = points[i][0], y = points[i][1], c = points[i][2];
        if (!(x >= xmin && x <= xmax && y >= ymin && y <= ymax && std::isfinite(c))) continue;
        const double cx = fbw_d * (x - xmin) * sx, cy = fbh_d * (y - ymin) * sy;
        if (!(cx > -1.0 && cx < fbw_d && cy > -1.0 && cy < fbh_d)) continue;
        const int64_t iy = (int64_t)cy;
        lo = std::min(lo, iy), hi = std::max(hi, iy);
        hits[n].cell = iy * fbw + (int64_t)cx;
        hits[n].color = (int)std::clamp(c * 256.0, 0.0, 255.0);
        n++;
      }
      const int ahead = 24;
      for (int i = 0; i < std::min(n, ahead); i++) __builtin_prefetch(buckets[hits[i].cell], 1);
      for (int i = 0; i < n; i++) {
        if (i + ahead < n) __builtin_prefetch(buckets[hits[i + ahead].cell], 1);
        const int32_t *inc = col[hits[i].color];
        int16_t *cell = buckets[hits[i].cell];
        for (int ch = 0; ch < 4; ch++) {
          const int32_t v = cell[ch] + inc[ch];
          if (v <= CHANNEL_MAX) cell[ch] = (int16_t)v;
        }
      }
    };
    int64_t counter = 0;
    for (int64_t sub = 0; sub < batch_size;) {
      const int64_t remaining = (batch_size - sub + SUB_BATCH - 1) / SUB_BATCH;
      const int group = (int)std::min<int64_t>(SUB_BATCH_CHAINS, remaining);
      iterate_sub_batches(&cp, group, SUB_BATCH, FUSE, sample_sets);
      for (int g = 0; g < group; g++, sub += SUB_BATCH, counter++) {
        if (progress && counter % 8 == 0) progress(0.5 * (double)sub / (double)batch_size);
        bin(sample_sets[g]);
      }
    }

    const double compress_start = seconds_now();
    last_times.chaos += compress_start - chaos_start;
    // Logarithmic compression; ls depends on the density alone.
    const double area = (double)W * (double)H / (ppux * ppuy);
    const double k1 = cp.contrast * cp.brightness * 1024.0 * 268.0 * weight[b] / 256.0;
    const double k2 = ((double)ov * ov * nbatches) / (cp.contrast * area * cp.white_level * sde);
    const bool black = k1 == 0.0 || !std::isfinite(k2);
    for (int a = 1; a <= CHANNEL_MAX; a++)
      log_scale[a] = black ? 0.0 : k1 * std::log(1.0 + a * k2) / a;
    compress_cells(buckets, accumulate, nonzero.data, lo * fbw, (hi + 1) * fbw, log_scale.data);
    // The next batch starts from clear buckets.
    if (hi >= lo) {
      memset(buckets[lo * fbw], 0, (size_t)((hi - lo + 1) * fbw) * sizeof *buckets);
      acc_lo = std::min(acc_lo, lo), acc_hi = std::max(acc_hi, hi);
    }
    last_times.compress += seconds_now() - compress_start;
  }

  // Output.
  const double output_start = seconds_now();
  const double pw = 1.0 / cp0.gamma;
  output_stage(accumulate, nonzero.data, fbw, acc_lo, acc_hi, W, H, ov, fw, filter.data, pw, out, stride, nchan,
               progress);
  last_times.output = seconds_now() - output_start;
}

const render_times *render_last_times(void) { return &last_times; }

#include "rect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <tuple>

#include "random.h"

namespace {

const int SUB_BATCH = 10000;
const int FUSE = 15;
const int32_t CHANNEL_MAX = 32767;

// The work block, kept from call to call and only ever grown.
unsigned char *last_block = nullptr;
size_t last_block_size = 0;

render_times last_times;
// The calling thread's processor time: the stages' shares stay the same
// while other programs take turns on the same cores.
double seconds_now() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

[[noreturn]] void allocation_failed(size_t bytes) {
  fprintf(stderr, "render_rectangle: cannot malloc %zu bytes.\n", bytes);
  exit(1);
}

// bytes, or allocation_failed for a count that does not fit.
size_t checked_bytes(uint64_t count, uint64_t each, uint64_t extra) {
  if (count > (SIZE_MAX - extra) / each) allocation_failed(SIZE_MAX);
  return (size_t)(count * each + extra);
}

// The work block of at least bytes; *zeroed tells whether it is new, and so
// all zero (its pages untouched until used).
unsigned char *work_block(size_t bytes, bool *zeroed) {
  *zeroed = false;
  if (bytes > last_block_size) {
    free(last_block);
    last_block = (unsigned char *)calloc(bytes, 1);
    last_block_size = last_block ? bytes : 0;
    if (last_block == nullptr) allocation_failed(bytes);
    *zeroed = true;
  }
  return last_block;
}

// A call-owned array of n values; a size that cannot be had ends the
// process like the work block.
template <typename T>
struct Scratch {
  T *data;
  explicit Scratch(uint64_t n) {
    const size_t align = 64;  // a cache line, and more than any vector needs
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
typedef int16_t v4s __attribute__((vector_size(8)));
typedef int32_t v4i __attribute__((vector_size(16)));
typedef int64_t v4l __attribute__((vector_size(32)));

// Logarithmic compression of one cell, its four channels in one vector:
// per channel v = acc + bucket * ls + 0.5, taken (truncated) when it adds
// at least 1 and stays below 32768, else acc is kept (NaN fails both tests).
// ls = 0, as for a density of 0, keeps acc.
inline void compress_cell(const v4d &acc, const v4d &bucket, double ls, v4d &result) {
  const v4d half = {0.5, 0.5, 0.5, 0.5}, one = {1.0, 1.0, 1.0, 1.0};
  const v4d top = {CHANNEL_MAX + 1.0, CHANNEL_MAX + 1.0, CHANNEL_MAX + 1.0, CHANNEL_MAX + 1.0};
  const v4d v = acc + bucket * v4d{ls, ls, ls, ls} + half;
  const v4l keep = (v >= acc + one) & (v < top);
  const v4d taken = __builtin_convertvector(__builtin_convertvector(v, v4i), v4d);
  result = keep ? taken : acc;
}

inline void cell_doubles(const int16_t *cell, v4d &d) {
  v4s s;
  memcpy(&s, cell, sizeof s);
  d = __builtin_convertvector(__builtin_convertvector(s, v4i), v4d);
}

// The compression of every batch but the last, into the accumulator, for
// the buckets [n0, n1). Cells whose count is 0 hold only zeros and change
// nothing.
__attribute__((target_clones("avx2", "default"))) void compress_cells(
    const int16_t (*buckets)[4], int16_t (*accumulate)[4], int64_t n0, int64_t n1,
    const double *log_scale) {
  for (int64_t n = n0; n < n1; n++) {
    if (buckets[n][3] == 0) continue;
    v4d acc, bucket, kept;
    cell_doubles(accumulate[n], acc);
    cell_doubles(buckets[n], bucket);
    compress_cell(acc, bucket, log_scale[buckets[n][3]], kept);
    const v4s cell = __builtin_convertvector(__builtin_convertvector(kept, v4i), v4s);
    memcpy(accumulate[n], &cell, sizeof cell);
  }
}

// Per cell of n (at most 64) bit k: whether cell k's density, or any
// channel of its prior cell, is not 0. Four cells at a time.
inline uint64_t may_be_nonzero(const int16_t (*cells)[4], const int16_t (*prior)[4], int n) {
  typedef uint64_t v4u __attribute__((vector_size(32)));
  v4u word = {0, 0, 0, 0};
  const v4u lane = {0, 1, 2, 3};
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    v4u c, nz;
    memcpy(&c, cells + k, sizeof c);
    nz = ((c >> 48) + 0x7fff) >> 15;  // densities are 0..32767
    if (prior) {
      v4u p;
      memcpy(&p, prior + k, sizeof p);
      nz |= (p | -p) >> 63;
    }
    word |= nz << (lane + (uint64_t)k);
  }
  uint64_t bits = word[0] | word[1] | word[2] | word[3];
  for (; k < n; k++) {
    uint64_t c, p = 0;
    memcpy(&c, cells + k, sizeof c);
    if (prior) memcpy(&p, prior + k, sizeof p);
    bits |= (uint64_t)((c >> 48) != 0 || p != 0) << k;
  }
  return bits;
}

// One cell row of the final accumulator as doubles: the last batch's
// compression applied on the way (onto prior, the earlier batches' cells,
// or onto zeros when there is none), and a bit per cell that may not be
// zero (a count or an earlier value that is not 0); the others are 0. out
// and bits hold an earlier row (or zeros): only its cells that may not be
// zero are cleared.
__attribute__((target_clones("avx2", "default"))) void final_row(
    const int16_t (*buckets)[4], const int16_t (*prior)[4], int64_t fbw, const double *log_scale,
    v4d *out, uint64_t *bits) {
  for (int64_t c0 = 0; c0 < fbw; c0 += 64) {
    const int n = (int)std::min<int64_t>(64, fbw - c0);
    const int16_t(*b)[4] = buckets + c0;
    const int16_t(*p)[4] = prior ? prior + c0 : nullptr;
    const uint64_t word = may_be_nonzero(b, p, n);
    v4d *o = out + c0;
    for (uint64_t w = bits[c0 >> 6] & ~word; w != 0; w &= w - 1)
      o[__builtin_ctzll(w)] = v4d{0, 0, 0, 0};
    bits[c0 >> 6] = word;
    for (uint64_t w = word; w != 0; w &= w - 1) {
      const int k = __builtin_ctzll(w);
      v4d acc = {0, 0, 0, 0}, bucket;
      if (p) cell_doubles(p[k], acc);
      cell_doubles(b[k], bucket);
      compress_cell(acc, bucket, log_scale[b[k][3]], o[k]);
    }
  }
}

// Whether any of the bits [a, b) is set.
bool any_bits(const uint64_t *w, int64_t a, int64_t b) {
  if (a >= b) return false;
  const int64_t wa = a >> 6, wb = (b - 1) >> 6;
  const uint64_t first = ~UINT64_C(0) << (a & 63), last = ~UINT64_C(0) >> (63 - ((b - 1) & 63));
  if (wa == wb) return (w[wa] & first & last) != 0;
  if (w[wa] & first) return true;
  for (int64_t k = wa + 1; k < wb; k++)
    if (w[k]) return true;
  return (w[wb] & last) != 0;
}

// The final accumulator's rows as doubles with their bits, made once each
// when an output row first needs them: a ring of the fw rows one output
// row filters. Rows outside [lo, hi] hold only zeros.
struct FinalRows {
  const int16_t (*buckets)[4];
  const int16_t (*prior)[4];  // NULL: a single batch
  const double *log_scale;
  int64_t fbw, words, lo, hi;
  int slots;
  Scratch<v4d> data;
  Scratch<uint64_t> bits;
  Scratch<int64_t> tag;
  Scratch<v4d> zero_row;
  Scratch<uint64_t> zero_bits;
  FinalRows(const int16_t (*b)[4], const int16_t (*p)[4], const double *ls, int64_t w, int64_t l,
            int64_t h, int fw)
      : buckets(b), prior(p), log_scale(ls), fbw(w), words((w + 63) / 64), lo(l), hi(h),
        slots(std::max(fw, 1)), data((uint64_t)slots * w), bits((uint64_t)slots * words),
        tag(slots), zero_row(w), zero_bits(words) {
    for (int s = 0; s < slots; s++) tag[s] = -1;
    memset(data.data, 0, (size_t)slots * w * sizeof(v4d));
    memset(bits.data, 0, (size_t)slots * words * sizeof(uint64_t));
    memset(zero_row.data, 0, (size_t)w * sizeof(v4d));
    memset(zero_bits.data, 0, (size_t)words * sizeof(uint64_t));
  }
  bool empty(int64_t r) const { return r < lo || r > hi; }
  // The row's doubles and bits.
  std::pair<const v4d *, const uint64_t *> row(int64_t r) {
    if (empty(r)) return {zero_row.data, zero_bits.data};
    const int s = (int)(r % slots);
    v4d *d = data.data + (size_t)s * fbw;
    uint64_t *b = bits.data + (size_t)s * words;
    if (tag[s] != r) {
      final_row(buckets + r * fbw, prior ? prior + r * fbw : nullptr, fbw, log_scale, d, b);
      tag[s] = r;
    }
    return {d, b};
  }
};

// For each window row j in order, of pixels whose windows span the cell
// columns [c0, end), calls taps(the row's cells from column c0, the row's
// fw taps), but not for rows whose cells there are all 0: every term of a
// filtered sum is a product of a positive tap and a non-negative cell, so
// such a row would add exactly +0 to each sum (which starts at +0).
template <typename Taps>
__attribute__((always_inline)) inline void window_rows(const v4d *const *rows,
                                                       const uint64_t *const *bits,
                                                       const double *filter, int fw, int64_t c0,
                                                       int64_t end, Taps taps) {
  for (int j = 0; j < fw; j++)
    if (any_bits(bits[j], c0, end)) taps(rows[j] + c0, filter + (size_t)j * fw);
}

// The filtered sums of n (1..8) neighbouring output pixels whose windows
// start at cell column c0, c0 + ov, ...: per channel the taps in the
// documented order, j outer and i inner, eight pixels at a time so that
// their additions overlap.
__attribute__((target_clones("avx2", "default"))) void filter_pixels(
    const v4d *const *rows, const uint64_t *const *bits, const double *filter, int fw, int64_t c0,
    int ov, int n, v4d *t) {
  const int64_t end = c0 + (int64_t)(n - 1) * ov + fw;
  if (n == 8) {
    v4d a0 = {0, 0, 0, 0}, a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
    window_rows(rows, bits, filter, fw, c0, end, [&](const v4d *r, const double *f) {
      for (int i = 0; i < fw; i++) {
        const v4d fi = {f[i], f[i], f[i], f[i]};
        a0 = a0 + fi * r[i];
        a1 = a1 + fi * r[i + ov];
        a2 = a2 + fi * r[i + 2 * ov];
        a3 = a3 + fi * r[i + 3 * ov];
        a4 = a4 + fi * r[i + 4 * ov];
        a5 = a5 + fi * r[i + 5 * ov];
        a6 = a6 + fi * r[i + 6 * ov];
        a7 = a7 + fi * r[i + 7 * ov];
      }
    });
    t[0] = a0, t[1] = a1, t[2] = a2, t[3] = a3, t[4] = a4, t[5] = a5, t[6] = a6, t[7] = a7;
    return;
  }
  // The last pixels of a row.
  for (int k = 0; k < n; k++) t[k] = v4d{0, 0, 0, 0};
  window_rows(rows, bits, filter, fw, c0, end, [&](const v4d *r, const double *f) {
    for (int i = 0; i < fw; i++) {
      const v4d fi = {f[i], f[i], f[i], f[i]};
      for (int k = 0; k < n; k++) t[k] = t[k] + fi * r[i + k * ov];
    }
  });
}

// n pixels' channels set to the byte v.
inline void fill_pixels(unsigned char *o, int n, int nchan, int channels, unsigned char v) {
  if (nchan == channels) {
    memset(o, v, (size_t)n * nchan);
    return;
  }
  for (int k = 0; k < n; k++)
    for (int ch = 0; ch < channels; ch++) o[(ptrdiff_t)nchan * k + ch] = v;
}

// The output stage: each pixel the Gaussian over its fw x fw cells, then
// the gamma curve. A window without any non-zero cell gives the bytes of
// t = 0 without being summed.
void output_stage(FinalRows &cells, int W, int H, int ov, int fw, const double *filter, double pw,
                  unsigned char *out, ptrdiff_t stride, int nchan, render_progress progress) {
  const int channels = nchan >= 4 ? 4 : 3;
  GammaSteps &gamma = gamma_steps;
  gamma.prepare(pw);
  const unsigned char zero = output_byte(0.0, pw);
  const int slots = std::max(fw, 1);
  Scratch<const v4d *> rows((uint64_t)slots);
  Scratch<const uint64_t *> bits((uint64_t)slots);
  // Per column, whether any of the current output row's window rows holds
  // a cell that is not zero.
  Scratch<uint64_t> any((uint64_t)cells.words);
  for (int y = 0; y < H; y++) {
    if (progress && y % 16 == 0) progress(0.5 + 0.5 * y / H);
    unsigned char *o = out + (ptrdiff_t)nchan * y * stride;
    const int64_t r0 = (int64_t)y * ov;
    bool drawn = false;
    for (int j = 0; j < fw; j++) drawn |= !cells.empty(r0 + j);
    if (!drawn) {
      fill_pixels(o, W, nchan, channels, zero);
      continue;
    }
    memset(any.data, 0, (size_t)cells.words * sizeof(uint64_t));
    for (int j = 0; j < fw; j++) {
      std::tie(rows[j], bits[j]) = cells.row(r0 + j);
      if (cells.empty(r0 + j)) continue;
      for (int64_t k = 0; k < cells.words; k++) any[k] |= bits[j][k];
    }
    for (int x = 0; x < W; x += 8) {
      const int n = std::min(8, W - x);
      const int64_t c0 = (int64_t)x * ov;
      unsigned char *p = o + (ptrdiff_t)nchan * x;
      if (!any_bits(any.data, c0, c0 + (int64_t)(n - 1) * ov + fw)) {
        fill_pixels(p, n, nchan, channels, zero);
        continue;
      }
      v4d t[8];
      filter_pixels(rows.data, bits.data, filter, fw, c0, ov, n, t);
      for (int k = 0; k < n; k++)
        for (int ch = 0; ch < channels; ch++)
          p[(ptrdiff_t)nchan * k + ch] = gamma.byte(t[k][ch]);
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
  bool zeroed;
  unsigned char *block = work_block(bytes, &zeroed);
  int16_t(*buckets)[4] = (int16_t(*)[4])block;
  int16_t(*accumulate)[4] = buckets + nbuckets;
  // The block's sample array and three more: the sub-batches that run
  // through the chaos game together.
  Scratch<double> more_samples((uint64_t)(SUB_BATCH_CHAINS - 1) * SUB_BATCH * 3);
  double(*sample_sets[SUB_BATCH_CHAINS])[3];
  sample_sets[0] = (double(*)[3])(accumulate + nbuckets);
  for (int k = 1; k < SUB_BATCH_CHAINS; k++)
    sample_sets[k] = (double(*)[3])(more_samples.data + (size_t)(k - 1) * SUB_BATCH * 3);
  // A single batch goes from its buckets straight to the output; with more
  // the accumulator gathers all batches but the last.
  if (!zeroed) {
    memset(buckets, 0, nbuckets * sizeof *buckets);
    if (nbatches > 1) memset(accumulate, 0, nbuckets * sizeof *accumulate);
  }
  // Cell rows that may hold non-zero values: the accumulator's, and the
  // last batch's buckets.
  int64_t acc_lo = fbh, acc_hi = -1, last_lo = fbh, last_hi = -1;

  // ls per density; a batch's densities are all multiples of its colour
  // table's density increment, and only those entries are filled.
  Scratch<double> log_scale(CHANNEL_MAX + 1);
  memset(log_scale.data, 0, (CHANNEL_MAX + 1) * sizeof(double));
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
    const int32_t step = col[0][3];
    for (int64_t a = step; step > 0 && a <= CHANNEL_MAX; a += step)
      log_scale[a] = black ? 0.0 : k1 * std::log(1.0 + (double)a * k2) / (double)a;
    if (b == nbatches - 1) {
      // The output stage compresses the last batch as it reads it.
      last_lo = lo, last_hi = hi;
    } else {
      compress_cells(buckets, accumulate, lo * fbw, (hi + 1) * fbw, log_scale.data);
      // The next batch starts from clear buckets.
      if (hi >= lo) {
        memset(buckets[lo * fbw], 0, (size_t)((hi - lo + 1) * fbw) * sizeof *buckets);
        acc_lo = std::min(acc_lo, lo), acc_hi = std::max(acc_hi, hi);
      }
    }
    last_times.compress += seconds_now() - compress_start;
  }

  // Output.
  const double output_start = seconds_now();
  const double pw = 1.0 / cp0.gamma;
  FinalRows cells(buckets, nbatches > 1 ? accumulate : nullptr, log_scale.data, fbw,
                  std::min(acc_lo, last_lo), std::max(acc_hi, last_hi), fw);
  output_stage(cells, W, H, ov, fw, filter.data, pw, out, stride, nchan, progress);
  last_times.output = seconds_now() - output_start;
}

const render_times *render_last_times(void) { return &last_times; }

/*
 * Turns rows of pixels into one zlib stream, a strip at a time. write_png_image_data hands
 * run_strips three callbacks: prepare fills a slot's input on the calling thread, a
 * StripCompressor filters and deflates it into the slot's out, and finish combines the checksums
 * and passes the bytes to emit. The Strip slots are shared between the threads without a lock
 * here, relying on run_strips to keep the three steps on one slot apart. Each strip carries a copy
 * of the row above it, so a worker needs no other slot.
 */
#include "files/png_image_data.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "files/i18n.h"
#include "files/strip_pipeline.h"

namespace kelo::host {

namespace {

constexpr size_t kStripBytes = 1 << 18;

// PNG's filter types.
enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// The sum of the bytes taken as signed values, each as its magnitude.
uint32_t filter_cost(const uint8_t *v, size_t n) {
  // A byte of 255 counts as 1 and 128 counts as 128. The sum could wrap only from rows of 2^25
  // bytes on, and would then just change which valid filter is chosen.
  uint32_t sum = 0;
  for (size_t i = 0; i < n; i++) {
    const int s = (int8_t)v[i];
    sum += (uint32_t)(s < 0 ? -s : s);
  }
  return sum;
}

// Each filter of row cur (prev above it, zeros for the first row) into out.
// The first bpp bytes have no left neighbour; the loops after them are
// written to be vectorised.
void filter_sub(const uint8_t *cur, size_t n, size_t bpp, uint8_t *out) {
  for (size_t i = 0; i < bpp; i++) out[i] = cur[i];
  // The difference is kept modulo 256, as a decoder adds it back: 3 - 250 = -247 is stored as 9.
  for (size_t i = bpp; i < n; i++) out[i] = (uint8_t)(cur[i] - cur[i - bpp]);
}

void filter_up(const uint8_t *cur, const uint8_t *prev, size_t n, uint8_t *out) {
  for (size_t i = 0; i < n; i++) out[i] = (uint8_t)(cur[i] - prev[i]);
}

void filter_average(const uint8_t *cur, const uint8_t *prev, size_t n, size_t bpp, uint8_t *out) {
  // The missing left neighbour counts as 0, which leaves half of the byte above.
  for (size_t i = 0; i < bpp; i++) out[i] = (uint8_t)(cur[i] - (prev[i] >> 1));
  // The sum is formed as int, so its carry survives the shift: 200 and 100 average to 150.
  for (size_t i = bpp; i < n; i++)
    out[i] = (uint8_t)(cur[i] - ((cur[i - bpp] + prev[i]) >> 1));
}

void filter_paeth(const uint8_t *cur, const uint8_t *prev, size_t n, size_t bpp, uint8_t *out) {
  // With left and upper left both 0, the Paeth choice comes out as the byte above.
  for (size_t i = 0; i < bpp; i++) out[i] = (uint8_t)(cur[i] - prev[i]);
  for (size_t i = bpp; i < n; i++) {
    const int a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
    // The distances of a + b - c from a, b and c, simplified. For a = 10, b = 20, c = 12 they are
    // 8, 2 and 6, so b is the prediction. Ties go to a, then b; a decoder uses the same order, so
    // it must not change.
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
    out[i] = (uint8_t)(cur[i] - pred);
  }
}

// One slot, reused for later strips so that its buffers keep their memory. prepare sets the
// position and input, process sets out and adler, and finish may append to out.
struct Strip {
  int first = 0, rows = 0;
  bool last = false;
  std::vector<uint8_t> input;  // the row above the strip, then its rows
  std::vector<uint8_t> out;    // the strip's part of the stream
  // Covers this strip's filter bytes and filtered rows only; finish joins it to the strips before.
  uLong adler = 1;
};

// Filters and deflates strips; one per thread, its zlib state reused.
class StripCompressor : public StripWorker {
 public:
  StripCompressor(const PngDataLayout &layout, int level, std::vector<Strip> &strips)
      : layout_(layout), level_(level), strips_(strips), filtered_(5 * (layout.rowbytes + 1)) {}
  ~StripCompressor() override {
    // Until deflateInit2 has succeeded there is no zlib state to free.
    if (open_) deflateEnd(&z_);
  }
  StripCompressor(const StripCompressor &) = delete;
  StripCompressor &operator=(const StripCompressor &) = delete;

  // False when zlib runs out of memory.
  bool process(int slot) override {
    Strip &s = strips_[slot];
    // The first strip sets up zlib; later ones reset it, which keeps the level and memory but
    // drops the history. A strip's bytes are thus the same whichever worker compresses it.
    if (!open_) {
      // Negative window bits ask for raw deflate without header or trailer: those belong once to
      // the whole stream and are added by the first and last strip.
      if (deflateInit2(&z_, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
      open_ = true;
    } else if (deflateReset(&z_) != Z_OK) {
      return false;
    }
    const size_t n = layout_.rowbytes;
    const size_t in_bytes = (size_t)s.rows * (n + 1);
    s.out.clear();
    if (s.first == 0) {
      // CMF: deflate with a 32 KiB window; FLG: the level class, FCHECK.
      const unsigned flevel = level_ <= 1 ? 0 : level_ <= 5 ? 1 : level_ == 6 ? 2 : 3;
      // The two bytes read as one number must be a multiple of 31. Level 2 gives 0x7840, which
      // leaves 1, so 30 is added and the header is 78 5E; the outer % 31 adds nothing when it
      // already fits.
      unsigned header = 0x7800 | flevel << 6;
      header += (31 - header % 31) % 31;
      s.out.push_back((uint8_t)(header >> 8));
      s.out.push_back((uint8_t)header);
    }
    const size_t start = s.out.size();
    // The bound is for one finishing call, while rows arrive in separate calls and may end in a
    // sync flush, so deflate_all can still grow the buffer. next_out is set after this because
    // resize may move the bytes.
    s.out.resize(start + deflateBound(&z_, in_bytes) + 16);
    z_.next_out = s.out.data() + start;
    z_.avail_out = (uInt)(s.out.size() - start);
    s.adler = adler32(0, nullptr, 0);
    for (int r = 0; r < s.rows; r++) {
      // Input row 0 is the row above the strip, so index r gives the row above strip row r.
      const uint8_t *prev = s.input.data() + (size_t)r * n;
      const uint8_t *row = filter(prev + n, prev);
      s.adler = adler32(s.adler, row, (uInt)(n + 1));
      // Z_FINISH marks the end of the deflate data, so a decoder would stop there if an earlier
      // strip used it.
      const int flush = r + 1 < s.rows ? Z_NO_FLUSH : s.last ? Z_FINISH : Z_SYNC_FLUSH;
      if (!deflate_all(s, row, n + 1, flush)) return false;
    }
    s.out.resize(s.out.size() - z_.avail_out);
    return true;
  }

 private:
  // The filter byte and the filtered row, in one of the scratch rows.
  const uint8_t *filter(const uint8_t *cur, const uint8_t *prev) {
    const size_t n = layout_.rowbytes, bpp = (size_t)layout_.pixel_bytes;
    uint8_t *slot[5];
    for (int f = 0; f < 5; f++) slot[f] = filtered_.data() + f * (n + 1);
    slot[kNone][0] = kNone;
    memcpy(slot[kNone] + 1, cur, n);
    if (level_ == 0) return slot[kNone];
    filter_sub(cur, n, bpp, slot[kSub] + 1);
    filter_up(cur, prev, n, slot[kUp] + 1);
    filter_average(cur, prev, n, bpp, slot[kAverage] + 1);
    filter_paeth(cur, prev, n, bpp, slot[kPaeth] + 1);
    int best = kNone;
    // Unfiltered is the starting choice and only a smaller cost replaces it, so ties go to the
    // lower filter number.
    uint32_t best_cost = filter_cost(cur, n);
    for (int f = kSub; f <= kPaeth; f++) {
      slot[f][0] = (uint8_t)f;
      const uint32_t c = filter_cost(slot[f] + 1, n);
      if (c < best_cost) {
        best_cost = c;
        best = f;
      }
    }
    return slot[best];
  }

  // Deflates n bytes, growing the output when the bound falls short.
  bool deflate_all(Strip &s, const uint8_t *data, size_t n, int flush) {
    z_.next_in = const_cast<Bytef *>(data);
    z_.avail_in = (uInt)n;
    for (;;) {
      const int rc = deflate(&z_, flush);
      // Z_BUF_ERROR is not a failure here: it only says no progress was possible, and the test
      // below decides whether more room is needed.
      if (rc == Z_STREAM_ERROR) return false;
      // Without Z_FINISH, taking all input is not enough: a full output buffer may mean that zlib
      // still holds bytes, so some room must be left over.
      const bool finished = flush == Z_FINISH ? rc == Z_STREAM_END
                                              : z_.avail_in == 0 && z_.avail_out > 0;
      if (finished) return true;
      // Kept as an offset, since the resize may move the buffer that next_out points into.
      const size_t used = s.out.size() - z_.avail_out;
      s.out.resize(s.out.size() * 2);
      z_.next_out = s.out.data() + used;
      z_.avail_out = (uInt)(s.out.size() - used);
    }
  }

  const PngDataLayout &layout_;
  const int level_;
  // process holds a reference to an element, so the vector must not be resized while workers run.
  std::vector<Strip> &strips_;
  std::vector<uint8_t> filtered_;
  z_stream z_{};
  bool open_ = false;
};

}  // namespace

int png_strip_rows(size_t rowbytes) {
  // Rows of 3000 bytes give 262144 / 3001 = 87 rows. A row longer than the target still gives 1,
  // which keeps the strip count's divisor above zero.
  return (int)std::max<size_t>(1, kStripBytes / (rowbytes + 1));
}

bool write_png_image_data(const PngDataLayout &layout, const PngDataOptions &options,
                          const std::function<void(int y, uint8_t *dst)> &fill,
                          const std::function<bool(const uint8_t *data, size_t n)> &emit,
                          std::string &error) {
  const size_t n = layout.rowbytes;
  // A negative level becomes 0, not zlib's default level.
  const int level = std::clamp(options.level, 0, 9);
  const int strip_rows = options.strip_rows > 0 ? options.strip_rows : png_strip_rows(n);
  // Rounded up: 200 rows in strips of 87 give 3, the last with 26 rows. A height of 0 gives no
  // strips, so emit is not called.
  const int strips = (layout.height + strip_rows - 1) / strip_rows;
  std::vector<Strip> slot;
  std::vector<uint8_t> above(n, 0);
  uLong adler = 1;
  auto prepare = [&](int k, int i) {
    Strip &s = slot[i];
    s.first = k * strip_rows;
    s.rows = std::min(strip_rows, layout.height - s.first);
    s.last = k + 1 == strips;
    s.input.resize((size_t)(s.rows + 1) * n);
    memcpy(s.input.data(), above.data(), n);
    for (int r = 0; r < s.rows; r++) fill(s.first + r, s.input.data() + (size_t)(r + 1) * n);
    // Saved before the slot goes on, because with a single slot the next strip overwrites this
    // input. It relies on strips being prepared in order.
    memcpy(above.data(), s.input.data() + (size_t)s.rows * n, n);
  };
  auto make_worker = [&] { return std::make_unique<StripCompressor>(layout, level, slot); };
  auto finish = [&](int k, int i) {
    Strip &s = slot[i];
    // The combination needs the length of the second piece, which includes one filter byte per
    // row.
    adler = k == 0 ? s.adler : adler32_combine(adler, s.adler, (z_off_t)s.rows * (n + 1));
    // The checksum goes out high byte first, after the final deflate block.
    if (s.last)
      for (int shift = 24; shift >= 0; shift -= 8) s.out.push_back((uint8_t)(adler >> shift));
    return emit(s.out.data(), s.out.size());
  };
  bool failed = false;
  try {
    // The arguments must match those given to run_strips, which uses slot numbers below this
    // count.
    slot.resize(strip_slots(strips, options.threads));
  } catch (const std::bad_alloc &) {
    failed = true;
  }
  if (!failed && run_strips(strips, options.threads, prepare, make_worker, finish, failed))
    return true;
  // With failed unset it was emit that stopped the run, and its own message stays.
  if (failed) error = _("out of memory");
  return false;
}

}  // namespace kelo::host

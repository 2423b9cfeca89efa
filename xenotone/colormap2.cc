#include "colormap2.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "bounded_sine.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define XENOTONE_HAVE_AVX512 1
#endif

namespace {

// trunc(x) for a result that belongs in 0..255: clamped, NaN gives 0.
gint16 to_channel(gdouble x) {
  if (std::isnan(x)) return 0;
  if (x < 0.0) return 0;
  if (x > 255.0) return 255;
  return (gint16)x;
}

// std::trunc, bit for bit (the sign of zero included), without a library
// call where the value fits an integer.
gdouble trunc_double(gdouble x) {
  if (!(std::fabs(x) < 4503599627370496.0)) return x;  // 2^52: already integral, inf or NaN
  return std::copysign((gdouble)(gint64)x, x);
}

// One RGB-model channel: v' = trunc((sin((a / 180 + (v / 127.5 - 1) f) pi) + 1) 127.5 + 0.5).
gint16 wave_channel(gint v, gdouble frequency, gdouble angle) {
  return to_channel(
      (std::sin((angle / 180.0 + (v / 127.5 - 1.0) * frequency) * G_PI) + 1.0) * 127.5 + 0.5);
}

// One HSL component x in 0..1 through the wave: (sin(argument) + 1) / 2.
gdouble wave_argument(gdouble x, gdouble frequency, gdouble angle) {
  return (angle / 180.0 + (2.0 * x - 1.0) * frequency) * G_PI;
}
gdouble wave_component(gdouble x, gdouble frequency, gdouble angle) {
  return (std::sin(wave_argument(x, frequency, angle)) + 1.0) * 0.5;
}

// rgb_to_hsl and hsl_to_rgb are built from these stages, so that the fast
// path below computes every piece with the very same operations.

// Lightness and saturation depend on the largest and smallest channel only.
// False when the hue stays unset (no lightness or no chroma); *s is then
// untouched (no lightness) or 0.
bool lightness_saturation(gdouble max, gdouble min, gdouble *s, gdouble *l) {
  *l = (max + min) / 2.0;
  if (*l <= 0.0) return false;
  gdouble delta = max - min;
  *s = delta;
  if (*s <= 0.0) return false;
  *s = *l <= 0.5 ? delta / (max + min) : delta / (2.0 - max - min);
  return true;
}

gdouble hue(gdouble r, gdouble g, gdouble b, gdouble max, gdouble min) {
  gdouble delta = max - min;
  gdouble h;
  if (r == max)
    h = g == min ? 5.0 + (max - b) / delta : 1.0 - (max - g) / delta;
  else if (g == max)
    h = b == min ? 1.0 + (max - r) / delta : 3.0 - (max - b) / delta;
  else
    h = r == min ? 3.0 + (max - g) / delta : 5.0 - (max - r) / delta;
  return h / 6.0;
}

// The part of hsl_to_rgb that does not depend on the hue: v, m and the
// factor v ((v - m) / v) of the hue's fraction. v <= 0 means black.
struct HslChroma {
  gdouble v, m, c;
};

HslChroma hsl_chroma(gdouble s, gdouble l) {
  HslChroma k{0.0, 0.0, 0.0};
  k.v = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
  if (k.v <= 0.0) return k;
  k.m = 2.0 * l - k.v;
  k.c = k.v * ((k.v - k.m) / k.v);
  return k;
}

// Which of v, m, mid1 and mid2 (slots 0 to 3) red, green and blue take, by
// sextant: (v, mid1, m), (mid2, v, m), (m, v, mid1), (m, mid2, v),
// (mid1, m, v), (v, m, mid2).
constexpr guint8 kSextantParts[6][3] = {{0, 2, 1}, {3, 0, 1}, {1, 0, 2},
                                        {1, 3, 0}, {2, 1, 0}, {0, 1, 3}};

// The hue's sextant trunc(6h) and the four values a sextant chooses from.
struct SextantPieces {
  gdouble sextant;
  gdouble value[4];  // v, m, mid1, mid2
};

SextantPieces sextant_pieces(gdouble h, const HslChroma &k) {
  SextantPieces p;
  p.sextant = trunc_double(6.0 * h);  // kept in floating point: h may be anything
  gdouble vsf = k.c * (6.0 * h - p.sextant);
  p.value[0] = k.v;
  p.value[1] = k.m;
  p.value[2] = k.m + vsf;
  p.value[3] = k.v - vsf;
  return p;
}

// Sextants 0 to 5 place a colour; any other (h = 1, h outside [0, 1), NaN)
// writes nothing.
bool placing_sextant(gdouble sextant) { return sextant >= 0.0 && sextant <= 5.0; }

void hsl_sextant(gdouble h, const HslChroma &k, gdouble *r, gdouble *g, gdouble *b) {
  if (k.v <= 0.0) {
    *r = *g = *b = 0.0;
    return;
  }
  SextantPieces p = sextant_pieces(h, k);
  if (!placing_sextant(p.sextant)) return;
  const guint8 *parts = kSextantParts[(gint)p.sextant];
  *r = p.value[parts[0]];
  *g = p.value[parts[1]];
  *b = p.value[parts[2]];
}

gint16 byte_of(gdouble x) { return to_channel(x * 255.0 + 0.5); }

// The bytes of hsl_sextant's colour; (r, g, b) is the input colour, kept
// when the hue has no sextant.
guint32 sextant_bytes(gdouble h, const HslChroma &k, gdouble r, gdouble g, gdouble b) {
  hsl_sextant(h, k, &r, &g, &b);
  return ((guint32)byte_of(r) << 16) | ((guint32)byte_of(g) << 8) | (guint32)byte_of(b);
}

// The HSL fast path. A pixel with chroma has the hue h = n / 6d in exact
// arithmetic: d = max - min and n = K d + i or K d - i from its bytes, as the
// branches of `hue` read them (i the numerator's byte difference). The
// double that `hue` computes differs from that rational by less than 2.2e-14
// (the worst case, d = 1, comes from the rounding of v / 255); n times the
// rounded 1 / 6d adds an ulp. A wave of |frequency| <= kFastFrequency scales
// the difference by at most 2 pi |f| / 2; the rounding of the wave's argument
// and the bounded sine add less than 1e-13. kHueMargin covers the sum many
// times over. Where i is 0 or d, `hue` gives exactly the double of n / d / 6.
constexpr gdouble kHueMargin = 1.0e-10;
constexpr gdouble kFastFrequency = 20.0;
constexpr gdouble kFastAngle = 3600.0;

gsize pair_index(guint max, guint min) { return (gsize)max * (max + 1) / 2 + min; }

}  // namespace

void rgb_to_hsl(gdouble r, gdouble g, gdouble b, gdouble *h, gdouble *s, gdouble *l) {
  gdouble max = r > g ? r : g;
  if (b >= max) max = b;
  gdouble min = r < g ? r : g;
  if (b < min) min = b;
  if (lightness_saturation(max, min, s, l)) *h = hue(r, g, b, max, min);
}

void hsl_to_rgb(gdouble h, gdouble s, gdouble l, gdouble *r, gdouble *g, gdouble *b) {
  hsl_sextant(h, hsl_chroma(s, l), r, g, b);
}

void transform(gint16 *r, gint16 *g, gint16 *b, const Xenotone2Values &vals) {
  if (vals.colormodel == XENOTONE2_RGB_MODEL) {
    if (vals.redmode) *r = wave_channel(*r, vals.redfrequency, vals.redangle);
    if (vals.greenmode) *g = wave_channel(*g, vals.greenfrequency, vals.greenangle);
    if (vals.bluemode) *b = wave_channel(*b, vals.bluefrequency, vals.blueangle);
  } else if (vals.colormodel == XENOTONE2_HSL_MODEL) {
    gdouble rd = *r / 255.0, gd = *g / 255.0, bd = *b / 255.0;
    gdouble h = 0.0, s = 0.0, l = 0.0;  // the unset hue and saturation are 0
    rgb_to_hsl(rd, gd, bd, &h, &s, &l);
    if (vals.redmode) h = wave_component(h, vals.redfrequency, vals.redangle);
    if (vals.greenmode) s = wave_component(s, vals.greenfrequency, vals.greenangle);
    if (vals.bluemode) l = wave_component(l, vals.bluefrequency, vals.blueangle);
    hsl_to_rgb(h, s, l, &rd, &gd, &bd);
    *r = to_channel(rd * 255.0 + 0.5);
    *g = to_channel(gd * 255.0 + 0.5);
    *b = to_channel(bd * 255.0 + 0.5);
  }
}

Xenotone2Mapper::Xenotone2Mapper(const Xenotone2Values &vals, bool vector_path)
    : vals_(vals) {
  if (vals_.colormodel != XENOTONE2_HSL_MODEL) {
    // The RGB model maps each channel on its own; other models map nothing.
    for (gint v = 0; v < 256; v++) {
      gint16 r = (gint16)v, g = (gint16)v, b = (gint16)v;
      transform(&r, &g, &b, vals_);
      tables_.table[0][v] = (guint8)r;
      tables_.table[1][v] = (guint8)g;
      tables_.table[2][v] = (guint8)b;
    }
    return;
  }
  hsl_fast_ = std::isfinite(vals.greenfrequency) && std::isfinite(vals.greenangle) &&
              std::isfinite(vals.bluefrequency) && std::isfinite(vals.blueangle) &&
              std::fabs(vals.redfrequency) <= kFastFrequency &&
              std::fabs(vals.redangle) <= kFastAngle;
  if (!hsl_fast_) return;
  for (gint v = 0; v < 256; v++) unit_[v] = v / 255.0;
  sixth_of_[0] = 0.0;  // never used for a hue: grey pixels have none
  for (gint d = 1; d < 256; d++) sixth_of_[d] = 1.0 / (6.0 * d);
  pairs_.resize(pair_index(255, 255) + 1);
  for (guint max = 0; max < 256; max++)
    for (guint min = 0; min <= max; min++) {
      gdouble s = 0.0, l = 0.0;
      lightness_saturation(unit_[max], unit_[min], &s, &l);
      if (vals_.greenmode) s = wave_component(s, vals_.greenfrequency, vals_.greenangle);
      if (vals_.bluemode) l = wave_component(l, vals_.bluefrequency, vals_.blueangle);
      HslChroma k = hsl_chroma(s, l);
      pairs_[pair_index(max, min)] = {k.v, k.m};
    }
  for (gint k = 0; k <= 6; k++)
    exact_hue_[k] = hue_wave(k / 6.0);
  unset_hue_ = hue_wave(0.0);
  red_angle_180_ = vals_.redangle / 180.0;
#ifdef XENOTONE_HAVE_AVX512
  use_avx512_ = vector_path && __builtin_cpu_supports("avx512f") &&
                __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw") &&
                __builtin_cpu_supports("avx512vbmi");
#else
  (void)vector_path;
#endif
}

gdouble Xenotone2Mapper::hue_wave(gdouble h) const {
  return vals_.redmode ? wave_component(h, vals_.redfrequency, vals_.redangle) : h;
}

#ifdef XENOTONE_HAVE_AVX512
// GCC 12 reports the deliberately undefined pass-through operands inside its
// own AVX-512 intrinsics as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace {

// The slots of kSextantParts: v and m in every sextant, mid1 in the even
// ones and mid2 in the odd ones (the vector path picks the mid by parity).
constexpr bool sextant_parts_by_parity() {
  for (int s = 0; s < 6; s++) {
    bool has[4] = {false, false, false, false};
    for (int c = 0; c < 3; c++) has[kSextantParts[s][c]] = true;
    if (!has[0] || !has[1] || has[2] != (s % 2 == 0) || has[3] != (s % 2 == 1)) return false;
  }
  return true;
}
static_assert(sextant_parts_by_parity());

#define XENOTONE_AVX512 __attribute__((target("avx512f,avx512dq,avx512bw,avx512vbmi")))

// a + z b, the step of the polynomials' nesting.
XENOTONE_AVX512 inline __m512d step8(gdouble a, __m512d z, __m512d b) {
  return _mm512_add_pd(_mm512_set1_pd(a), _mm512_mul_pd(z, b));
}

XENOTONE_AVX512 inline __m512i pick8(__mmask8 mask, gint64 yes, gint64 no) {
  return _mm512_mask_mov_epi64(_mm512_set1_epi64(no), mask, _mm512_set1_epi64(yes));
}

XENOTONE_AVX512 inline __m512d trunc8(__m512d x) {
  return _mm512_roundscale_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

// sextant_pieces' sextant trunc(6h) and vsf = c (6h - sextant).
XENOTONE_AVX512 inline __m512d sextant8(__m512d h) {
  return trunc8(_mm512_mul_pd(_mm512_set1_pd(6.0), h));
}
XENOTONE_AVX512 inline __m512d vsf8(__m512d c, __m512d h, __m512d sextant) {
  return _mm512_mul_pd(c, _mm512_sub_pd(_mm512_mul_pd(_mm512_set1_pd(6.0), h), sextant));
}

XENOTONE_AVX512 inline __m512d byte_of8(__m512d x) {
  // byte_of: trunc(x 255 + 0.5) clamped to 0..255, NaN 0.
  __m512d t = _mm512_add_pd(_mm512_mul_pd(x, _mm512_set1_pd(255.0)), _mm512_set1_pd(0.5));
  __mmask8 nan = _mm512_cmp_pd_mask(t, t, _CMP_UNORD_Q);
  t = _mm512_min_pd(_mm512_max_pd(t, _mm512_setzero_pd()), _mm512_set1_pd(255.0));
  return _mm512_mask_mov_pd(trunc8(t), nan, _mm512_setzero_pd());
}

// bounded_sine on eight lanes (the same reduction and polynomials); lanes
// outside its range are cleared from *ok.
XENOTONE_AVX512 inline __m512d bounded_sine8(__m512d x, __mmask8 *ok) {
  __m512d ax = _mm512_abs_pd(x);
  *ok &= _mm512_cmp_pd_mask(ax, _mm512_set1_pd(kBoundedSineRange), _CMP_LE_OQ);
  __m512d q = _mm512_mul_pd(x, _mm512_set1_pd(6.36619772367581382433e-01));
  __mmask8 neg = _mm512_cmp_pd_mask(q, _mm512_setzero_pd(), _CMP_LT_OQ);
  q = _mm512_add_pd(q, _mm512_mask_mov_pd(_mm512_set1_pd(0.5), neg, _mm512_set1_pd(-0.5)));
  q = _mm512_mask_mov_pd(q, (__mmask8)~*ok, _mm512_setzero_pd());  // no conversion of huge values
  __m512i n = _mm512_cvttpd_epi64(q);
  __m512d fn = _mm512_cvtepi64_pd(n);
  __m512d y = _mm512_sub_pd(_mm512_sub_pd(x, _mm512_mul_pd(fn, _mm512_set1_pd(1.57079632673412561417e+00))),
                            _mm512_mul_pd(fn, _mm512_set1_pd(6.07710050650619224932e-11)));
  __m512d z = _mm512_mul_pd(y, y);
  // The polynomials of bounded_sine, nested the same way.
  __m512d sinp = _mm512_set1_pd(-1.0 / 1307674368000.0);
  sinp = step8(1.0 / 6227020800.0, z, sinp);
  sinp = step8(-1.0 / 39916800, z, sinp);
  sinp = step8(1.0 / 362880, z, sinp);
  sinp = step8(-1.0 / 5040, z, sinp);
  sinp = step8(1.0 / 120, z, sinp);
  sinp = step8(-1.0 / 6, z, sinp);
  sinp = _mm512_add_pd(y, _mm512_mul_pd(_mm512_mul_pd(y, z), sinp));
  __m512d cosp = _mm512_set1_pd(1.0 / 20922789888000.0);
  cosp = step8(-1.0 / 87178291200.0, z, cosp);
  cosp = step8(1.0 / 479001600.0, z, cosp);
  cosp = step8(-1.0 / 3628800, z, cosp);
  cosp = step8(1.0 / 40320, z, cosp);
  cosp = step8(-1.0 / 720, z, cosp);
  cosp = step8(1.0 / 24, z, cosp);
  cosp = step8(-1.0 / 2, z, cosp);
  cosp = step8(1.0, z, cosp);
  __m512i quadrant = _mm512_and_si512(n, _mm512_set1_epi64(3));
  __mmask8 odd = _mm512_test_epi64_mask(quadrant, _mm512_set1_epi64(1));
  __mmask8 negative = _mm512_test_epi64_mask(quadrant, _mm512_set1_epi64(2));
  __m512d r = _mm512_mask_mov_pd(sinp, odd, cosp);
  return _mm512_mask_sub_pd(r, negative, _mm512_setzero_pd(), r);
}

}  // namespace

// Byte permutes between eight packed pixels of 3 or 4 bytes and eight 64-bit
// lanes: channel[c] brings channel c of pixel l to byte 8 l; pixels puts red,
// green and blue back from bytes 2, 1 and 0 of each lane and anything further
// (alpha) from the packed input (indices from 64 on: the second source).
struct BytePermutes {
  alignas(64) std::array<guint8, 64> channel[3];
  alignas(64) std::array<guint8, 64> pixels;
};

constexpr BytePermutes byte_permutes(guint bpp) {
  BytePermutes p{};
  for (guint l = 0; l < 8; l++) {
    for (guint c = 0; c < 3; c++) p.channel[c][8 * l] = (guint8)(l * bpp + c);
    for (guint c = 0; c < 3; c++) p.pixels[l * bpp + c] = (guint8)(8 * l + 2 - c);
    for (guint c = 3; c < bpp; c++) p.pixels[l * bpp + c] = (guint8)(64 + l * bpp + c);
  }
  return p;
}

constexpr BytePermutes kBytePermutes[2] = {byte_permutes(3), byte_permutes(4)};

// Eight pixels of bpp (3 or 4) bytes from px through the HSL fast path into
// dest (alpha copied). Returns the lanes the vector path cannot prove (a bit per
// lane); the caller writes those through the plain path.
XENOTONE_AVX512 __attribute__((always_inline)) inline guint8 Xenotone2Mapper::render8_avx512(const guchar *px, guchar *dest,
                                                        guint bpp) const {
  const __mmask64 span = bpp == 3 ? 0xffffffull : 0xffffffffull;
  const __m512i bytes = _mm512_maskz_loadu_epi8(span, px);
  const BytePermutes &perm = kBytePermutes[bpp - 3];
  // Channel c of pixel l into the low byte of lane l.
  auto channel = [&](guint c) XENOTONE_AVX512 {
    return _mm512_maskz_permutexvar_epi8(0x0101010101010101ull,
                                         _mm512_load_si512(perm.channel[c].data()), bytes);
  };
  const __m512i R = channel(0), G = channel(1), B = channel(2);
  const __m512i M = _mm512_max_epi64(_mm512_max_epi64(R, G), B);
  const __m512i m = _mm512_min_epi64(_mm512_min_epi64(R, G), B);
  const __m512i d = _mm512_sub_epi64(M, m);

  // The branches of `hue`: h = (K d + i) / 6d or (K d - i) / 6d, i = max - c.
  const __mmask8 r_max = _mm512_cmpeq_epi64_mask(R, M), g_max = _mm512_cmpeq_epi64_mask(G, M);
  const __mmask8 r_min = _mm512_cmpeq_epi64_mask(R, m), g_min = _mm512_cmpeq_epi64_mask(G, m),
                 b_min = _mm512_cmpeq_epi64_mask(B, m);
  // Else branch (blue is max), then green is max, then red is max.
  __m512i c = _mm512_mask_mov_epi64(R, r_min, G);
  __m512i K = pick8(r_min, 3, 5), plus = pick8(r_min, 1, 0);
  const __mmask8 g_branch = g_max & ~r_max, r_branch = r_max;
  c = _mm512_mask_mov_epi64(c, g_branch, _mm512_mask_mov_epi64(B, b_min, R));
  K = _mm512_mask_mov_epi64(K, g_branch, pick8(b_min, 1, 3));
  plus = _mm512_mask_mov_epi64(plus, g_branch, pick8(b_min, 1, 0));
  c = _mm512_mask_mov_epi64(c, r_branch, _mm512_mask_mov_epi64(G, g_min, B));
  K = _mm512_mask_mov_epi64(K, r_branch, pick8(g_min, 5, 1));
  plus = _mm512_mask_mov_epi64(plus, r_branch, pick8(g_min, 1, 0));
  const __mmask8 is_plus = _mm512_test_epi64_mask(plus, plus);
  const __m512i i = _mm512_sub_epi64(M, c);
  const __m512i Kd = _mm512_mullo_epi64(K, d);
  const __m512i n = _mm512_mask_add_epi64(_mm512_sub_epi64(Kd, i), is_plus, Kd, i);

  // v and m by (max, min); c as hsl_chroma computes it.
  const __m512i pair = _mm512_add_epi64(
      _mm512_srli_epi64(_mm512_mullo_epi64(M, _mm512_add_epi64(M, _mm512_set1_epi64(1))), 1), m);
  const __m512i slot = _mm512_slli_epi64(pair, 1);
  const gdouble *pieces = reinterpret_cast<const gdouble *>(pairs_.data());
  const __m512d v = _mm512_i64gather_pd(slot, pieces, 8);
  const __m512d mm = _mm512_i64gather_pd(_mm512_add_epi64(slot, _mm512_set1_epi64(1)), pieces, 8);
  const __m512d cc = _mm512_mul_pd(v, _mm512_div_pd(_mm512_sub_pd(v, mm), v));
  const __mmask8 black = _mm512_cmp_pd_mask(v, _mm512_setzero_pd(), _CMP_LE_OQ);

  // The hue: exact for grey pixels and where i is 0 or d, else approximate
  // with a margin.
  const __mmask8 grey = _mm512_cmpeq_epi64_mask(d, _mm512_setzero_si512());
  const __mmask8 edge = (_mm512_cmpeq_epi64_mask(i, _mm512_setzero_si512()) |
                         _mm512_cmpeq_epi64_mask(i, d)) & ~grey;
  const __mmask8 exact = grey | edge;
  const __m512i sixths = _mm512_mask_sub_epi64(
      _mm512_mask_add_epi64(K, is_plus & _mm512_cmpeq_epi64_mask(i, d), K, _mm512_set1_epi64(1)),
      ~is_plus & _mm512_cmpeq_epi64_mask(i, d), K, _mm512_set1_epi64(1));
  __m512d h = _mm512_mul_pd(_mm512_cvtepi64_pd(n), _mm512_i64gather_pd(d, sixth_of_, 8));
  __mmask8 ok = 0xff;
  if (vals_.redmode) {
    __m512d t = _mm512_sub_pd(_mm512_mul_pd(_mm512_set1_pd(2.0), h), _mm512_set1_pd(1.0));
    t = _mm512_add_pd(_mm512_set1_pd(red_angle_180_), _mm512_mul_pd(t, _mm512_set1_pd(vals_.redfrequency)));
    __m512d sine = bounded_sine8(_mm512_mul_pd(t, _mm512_set1_pd(G_PI)), &ok);
    h = _mm512_mul_pd(_mm512_add_pd(sine, _mm512_set1_pd(1.0)), _mm512_set1_pd(0.5));
  }
  h = _mm512_mask_mov_pd(h, edge,
                         _mm512_i64gather_pd(_mm512_maskz_mov_epi64(edge, sixths), exact_hue_, 8));
  h = _mm512_mask_mov_pd(h, grey, _mm512_set1_pd(unset_hue_));
  ok |= exact;
  const __m512d margin = _mm512_mask_mov_pd(_mm512_set1_pd(kHueMargin), exact, _mm512_setzero_pd());

  // sextant_pieces at both ends of the interval, and their bytes.
  const __m512d lo = _mm512_sub_pd(h, margin), hi = _mm512_add_pd(h, margin);
  const __m512d s_lo = sextant8(lo), s_hi = sextant8(hi);
  const __m512d vsf_lo = vsf8(cc, lo, s_lo), vsf_hi = vsf8(cc, hi, s_hi);
  const __mmask8 odd = _mm512_cmp_pd_mask(
      _mm512_sub_pd(s_lo, _mm512_mul_pd(_mm512_set1_pd(2.0),
                                        trunc8(_mm512_mul_pd(s_lo, _mm512_set1_pd(0.5))))),
      _mm512_setzero_pd(), _CMP_NEQ_UQ);
  // The mid value of the sextant: mid1 = m + vsf (even), mid2 = v - vsf (odd).
  const __m512d mid_lo = _mm512_mask_mov_pd(_mm512_add_pd(mm, vsf_lo), odd, _mm512_sub_pd(v, vsf_lo));
  const __m512d mid_hi = _mm512_mask_mov_pd(_mm512_add_pd(mm, vsf_hi), odd, _mm512_sub_pd(v, vsf_hi));
  const __m512d byte_v = byte_of8(v), byte_m = byte_of8(mm), byte_mid = byte_of8(mid_lo);
  const __mmask8 placing = _mm512_cmp_pd_mask(s_lo, _mm512_setzero_pd(), _CMP_GE_OQ) &
                           _mm512_cmp_pd_mask(s_lo, _mm512_set1_pd(5.0), _CMP_LE_OQ);
  const __mmask8 same = _mm512_cmp_pd_mask(s_lo, s_hi, _CMP_EQ_OQ) &
                        _mm512_cmp_pd_mask(byte_mid, byte_of8(mid_hi), _CMP_EQ_OQ);

  // The channels by sextant: slot 0 v, 1 m, 2 or 3 the mid.
  const __m512i sextant = _mm512_maskz_cvttpd_epi64(placing, s_lo);
  const __m512i vb = _mm512_cvttpd_epi64(byte_v), mb = _mm512_cvttpd_epi64(byte_m),
                midb = _mm512_cvttpd_epi64(byte_mid);
  __m512i colour = _mm512_setzero_si512();
  for (int ch = 0; ch < 3; ch++) {
    const __m512i slots = _mm512_permutexvar_epi64(
        sextant, _mm512_set_epi64(0, 0, kSextantParts[5][ch], kSextantParts[4][ch],
                                  kSextantParts[3][ch], kSextantParts[2][ch],
                                  kSextantParts[1][ch], kSextantParts[0][ch]));
    __m512i value = _mm512_mask_mov_epi64(midb, _mm512_cmpeq_epi64_mask(slots, _mm512_setzero_si512()), vb);
    value = _mm512_mask_mov_epi64(value, _mm512_cmpeq_epi64_mask(slots, _mm512_set1_epi64(1)), mb);
    colour = _mm512_or_si512(_mm512_slli_epi64(colour, 8), value);
  }
  // No sextant: the input colour stays (proven only where the hue is exact).
  const __m512i input = _mm512_or_si512(
      _mm512_or_si512(_mm512_slli_epi64(R, 16), _mm512_slli_epi64(G, 8)), B);
  colour = _mm512_mask_mov_epi64(input, placing, colour);
  colour = _mm512_mask_mov_epi64(colour, black, _mm512_setzero_si512());
  _mm512_mask_storeu_epi8(dest, span,
                          _mm512_permutex2var_epi8(colour, _mm512_load_si512(perm.pixels.data()),
                                                   bytes));
  const __mmask8 proven = black | (ok & same & (placing | exact));
  return (guint8)~proven;
}

// Sixteen pixels: two independent groups of eight, whose long chains of
// dependent operations overlap.
XENOTONE_AVX512 guint16 Xenotone2Mapper::render16_avx512(const guchar *px, guchar *dest,
                                                          guint bpp) const {
  guint first = render8_avx512(px, dest, bpp);
  guint second = render8_avx512(px + 8 * bpp, dest + 8 * bpp, bpp);
  return (guint16)(first | (second << 8));
}
#pragma GCC diagnostic pop
#endif

void Xenotone2Mapper::render_hsl(const guchar *src, guchar *dest, gsize width, guint bpp) const {
#ifdef XENOTONE_HAVE_AVX512
  if (use_avx512_ && (bpp == 3 || bpp == 4)) {
    // Sixteen pixels at a time; the few the vector path cannot prove take the
    // plain path, the last (width mod 16) the batches below.
    const gsize whole = width - width % 16;
    for (gsize x = 0; x < whole; x += 16) {
      // A copy of the input, which the plain path reads after dest (maybe
      // the same bytes) was written.
      guchar px[16 * 4];
      std::memcpy(px, src + x * bpp, 16 * bpp);
      guchar *d = dest + x * bpp;
      for (guint rest = render16_avx512(px, d, bpp); rest != 0; rest &= rest - 1) {
        const gint l = __builtin_ctz(rest);
        const guint32 out = plain_pixel(px + l * bpp);
        d[l * bpp] = (guchar)(out >> 16);
        d[l * bpp + 1] = (guchar)(out >> 8);
        d[l * bpp + 2] = (guchar)out;
      }
    }
    src += whole * bpp;
    dest += whole * bpp;
    width -= whole;
  }
#endif
  // In batches, so that the work of many pixels overlaps: first what needs no
  // sine (and the pixels that need nothing more), then the hue waves' sines
  // side by side, then the bytes.
  constexpr gsize kBatch = 64;
  guint32 out[kBatch];
  guint8 pending[kBatch];
  HslChroma chroma[kBatch];
  gdouble hue[kBatch];
  bool bounded[kBatch];
  for (gsize start = 0; start < width; start += kBatch) {
    const gsize n_pixels = std::min(kBatch, width - start);
    const guchar *px = src + start * bpp;
    gsize npending = 0;
    for (gsize j = 0; j < n_pixels; j++, px += bpp) {
      guint rb = px[0], gb = px[1], bb = px[2];
      guint max = rb > gb ? rb : gb, min = rb < gb ? rb : gb;
      if (bb > max) max = bb;
      if (bb < min) min = bb;
      const PairPiece &p = pairs_[pair_index(max, min)];
      if (p.v <= 0.0) {  // black, whatever the hue
        out[j] = 0;
        continue;
      }
      // c as hsl_chroma computes it.
      const HslChroma k{p.v, p.m, p.v * ((p.v - p.m) / p.v)};
      if (max == min) {
        out[j] = sextant_bytes(unset_hue_, k, unit_[rb], unit_[gb], unit_[bb]);
        continue;
      }
      // The branches of `hue`, on the bytes: h = (K d + i) / 6d or (K d - i) / 6d.
      guint d = max - min, i, n;
      if (rb == max) {
        i = gb == min ? max - bb : max - gb;
        n = gb == min ? 5 * d + i : d - i;
      } else if (gb == max) {
        i = bb == min ? max - rb : max - bb;
        n = bb == min ? d + i : 3 * d - i;
      } else {
        i = rb == min ? max - gb : max - rb;
        n = rb == min ? 3 * d + i : 5 * d - i;
      }
      if (i == 0 || i == d) {  // `hue` gives exactly n / d / 6
        out[j] = sextant_bytes(exact_hue_[n / d], k, unit_[rb], unit_[gb], unit_[bb]);
        continue;
      }
      pending[npending] = (guint8)j;
      chroma[npending] = k;
      hue[npending++] = n * sixth_of_[d];
    }
    if (vals_.redmode)
      for (gsize q = 0; q < npending; q++) {
        gdouble sine = 0.0;
        bounded[q] = bounded_sine(wave_argument(hue[q], vals_.redfrequency, vals_.redangle), &sine);
        hue[q] = (sine + 1.0) * 0.5;
      }
    for (gsize q = 0; q < npending; q++) {
      // The bytes are monotonic in the hue within a sextant: when both ends
      // of an interval that holds the plain path's hue give the same bytes,
      // so does that hue.
      const guchar *p = src + (start + pending[q]) * bpp;
      guint32 result = 0;
      bool proven = false;
      if (!vals_.redmode || bounded[q]) {
        SextantPieces lo = sextant_pieces(hue[q] - kHueMargin, chroma[q]);
        SextantPieces hi = sextant_pieces(hue[q] + kHueMargin, chroma[q]);
        if (lo.sextant == hi.sextant && placing_sextant(lo.sextant)) {
          const guint8 *parts = kSextantParts[(gint)lo.sextant];
          guint32 result_hi = 0;
          for (gint c = 0; c < 3; c++) {
            result = (result << 8) | (guint32)byte_of(lo.value[parts[c]]);
            result_hi = (result_hi << 8) | (guint32)byte_of(hi.value[parts[c]]);
          }
          proven = result == result_hi;
        }
      }
      out[pending[q]] = proven ? result : plain_pixel(p);
    }
    px = src + start * bpp;
    guchar *d = dest + start * bpp;
    for (gsize j = 0; j < n_pixels; j++, px += bpp, d += bpp) {
      for (guint k = 3; k < bpp; k++) d[k] = px[k];
      d[0] = (guchar)(out[j] >> 16);
      d[1] = (guchar)(out[j] >> 8);
      d[2] = (guchar)out[j];
    }
  }
}

guint32 Xenotone2Mapper::plain_pixel(const guchar *px) const {
  gint16 r = px[0], g = px[1], b = px[2];
  transform(&r, &g, &b, vals_);
  return ((guint32)r << 16) | ((guint32)g << 8) | (guint32)b;
}

void Xenotone2Mapper::render_row(const guchar *src, guchar *dest, gsize width, guint bpp) {
  if (vals_.colormodel != XENOTONE2_HSL_MODEL) {
    map_channels_row(src, dest, width, bpp, tables_);
    return;
  }
  if (hsl_fast_) {
    render_hsl(src, dest, width, bpp);
    return;
  }
  for (gsize i = 0; i < width; i++, src += bpp, dest += bpp) {
    guint32 out = plain_pixel(src);
    for (guint k = 3; k < bpp; k++) dest[k] = src[k];
    dest[0] = (guchar)(out >> 16);
    dest[1] = (guchar)(out >> 8);
    dest[2] = (guchar)out;
  }
}

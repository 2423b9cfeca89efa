// Xenotone2's colour map: each channel of the RGB model, or each component
// of the HSL model (hue, saturation, lightness), passes through one sine wave
// with its own frequency and phase shift, or is left alone.
#ifndef XENOTONE_COLORMAP2_H
#define XENOTONE_COLORMAP2_H

#include <glib.h>

#include <cstddef>
#include <vector>

#include "channel_tables.h"

enum { XENOTONE2_RGB_MODEL = 0, XENOTONE2_HSL_MODEL = 1 };

// The values record, stored byte for byte under "plug_in_xenotone2". Angles
// are phase shifts in degrees; a mode other than 0 applies the wave.
struct Xenotone2Values {
  gdouble redfrequency = 1.0;
  gdouble redangle = 0.0;
  gdouble greenfrequency = 1.0;
  gdouble greenangle = 0.0;
  gdouble bluefrequency = 1.0;
  gdouble blueangle = 0.0;
  gint32 colormodel = XENOTONE2_RGB_MODEL;
  gint32 redmode = 1;
  gint32 greenmode = 1;
  gint32 bluemode = 1;
};
static_assert(sizeof(Xenotone2Values) == 64);
static_assert(offsetof(Xenotone2Values, redangle) == 8);
static_assert(offsetof(Xenotone2Values, greenfrequency) == 16);
static_assert(offsetof(Xenotone2Values, greenangle) == 24);
static_assert(offsetof(Xenotone2Values, bluefrequency) == 32);
static_assert(offsetof(Xenotone2Values, blueangle) == 40);
static_assert(offsetof(Xenotone2Values, colormodel) == 48);
static_assert(offsetof(Xenotone2Values, redmode) == 52);
static_assert(offsetof(Xenotone2Values, greenmode) == 56);
static_assert(offsetof(Xenotone2Values, bluemode) == 60);

// Hexcone HSL, all components 0..1. rgb_to_hsl leaves *h untouched for an
// achromatic pixel and *h and *s untouched when the lightness is 0 (callers
// start them at 0). Red with equal green and blue gives the hue 1.
void rgb_to_hsl(gdouble r, gdouble g, gdouble b, gdouble *h, gdouble *s, gdouble *l);
// Writes nothing when trunc(6h) is not a sextant 0..5 (h >= 1, h <= -1/6 or
// NaN), so the caller's colour stays.
void hsl_to_rgb(gdouble h, gdouble s, gdouble l, gdouble *r, gdouble *g, gdouble *b);

// Maps one pixel's channel values (0..255) in place with every parameter of
// the record. A colour model other than RGB or HSL leaves the pixel as it is.
// Non-finite parameters are safe: a NaN reaching a channel value gives 0, a
// NaN hue leaves the colour (no sextant).
void transform(gint16 *r, gint16 *g, gint16 *b, const Xenotone2Values &vals);

// Maps pixels exactly as `transform` does, faster. The RGB model (and any
// model that maps nothing) goes through one table per channel. The HSL model
// takes what depends only on a pixel's largest and smallest byte (lightness
// and saturation after their waves) from a table, and its hue after the wave
// from the exact rational the hue approximates, through a bounded sine; where
// that could change a byte, the pixel takes the plain path. Non-finite
// parameters, and hue waves faster than the error bound allows, take the
// plain path.
class Xenotone2Mapper {
 public:
  // vector_path false keeps to the portable loops (for tests and benchmarks).
  explicit Xenotone2Mapper(const Xenotone2Values &vals, bool vector_path = true);
  // The row mapper: width pixels of bpp (>= 3) bytes; bytes from the fourth
  // on (alpha) are copied. src and dest may be the same buffer.
  void render_row(const guchar *src, guchar *dest, gsize width, guint bpp);

 private:
  // v and m of hsl_to_rgb, by the pixel's largest and smallest byte.
  struct PairPiece {
    gdouble v, m;
  };
  gdouble hue_wave(gdouble h) const;
  void render_hsl(const guchar *src, guchar *dest, gsize width, guint bpp) const;
  guint32 plain_pixel(const guchar *px) const;
  // Eight (sixteen) pixels of 3 or 4 bytes through the HSL fast path with
  // AVX-512; returns the pixels left to the plain path (a bit per pixel).
  guint8 render8_avx512(const guchar *px, guchar *dest, guint bpp) const;
  guint16 render16_avx512(const guchar *px, guchar *dest, guint bpp) const;

  Xenotone2Values vals_;
  ChannelTables tables_;
  bool hsl_fast_ = false;
  gdouble unit_[256];             // v / 255
  gdouble sixth_of_[256];         // 1 / 6d
  std::vector<PairPiece> pairs_;  // by (max, min), min <= max
  gdouble exact_hue_[7];          // k / 6 after the wave
  gdouble unset_hue_ = 0.0;       // the hue of achromatic pixels after its wave
  gdouble red_angle_180_ = 0.0;   // redangle / 180, as the wave's argument has it
  bool use_avx512_ = false;
};

#endif

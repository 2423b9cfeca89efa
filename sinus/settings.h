// The sinus settings record: every filter parameter in one plain record,
// kept byte for byte in the host's last-values store under "plug_in_sinus".
#ifndef SINUS_SETTINGS_H
#define SINUS_SETTINGS_H

#include <glib.h>

#include <cstddef>
#include <type_traits>

#define SINUS_DATA_KEY "plug_in_sinus"

// Values of `blend`.
enum { SINUS_BLEND_LINEAR = 0, SINUS_BLEND_BILINEAR = 1, SINUS_BLEND_SINUSOIDAL = 2 };
// Values of `colors`; any other value takes the two colours like
// SINUS_COLORS_CHOSEN.
enum { SINUS_COLORS_BW = 0, SINUS_COLORS_FG_BG = 1, SINUS_COLORS_CHOSEN = 2 };

struct SinusVals {
  gdouble xscale;       // frequency scale along x
  gdouble yscale;       // frequency scale along y
  gdouble complex;      // multiplies the wave mix before the blend curve
  gdouble blend_power;  // the blend is raised to exp (blend_power)
  gint32 seed;          // seed of the C library generator
  gint32 tiling;        // boolean: force the pattern to tile
  gint32 perturb;       // boolean: all six direction terms random
  gint32 blend;         // SINUS_BLEND_*
  gint32 colors;        // SINUS_COLORS_*
  guchar col1[4];       // first colour, R, G, B, A
  guchar col2[4];       // second colour, R, G, B, A
};

inline constexpr SinusVals sinus_default_vals = {
    15.0, 15.0, 1.0, 0.0, 42, 1, 1, SINUS_BLEND_LINEAR, SINUS_COLORS_CHOSEN,
    {255, 255, 0, 255}, {0, 0, 255, 255}};

// The record is stored byte for byte: its layout is part of the store format.
static_assert(std::is_standard_layout_v<SinusVals> && std::is_trivially_copyable_v<SinusVals>);
static_assert(offsetof(SinusVals, xscale) == 0 && offsetof(SinusVals, yscale) == 8 &&
              offsetof(SinusVals, complex) == 16 && offsetof(SinusVals, blend_power) == 24 &&
              offsetof(SinusVals, seed) == 32 && offsetof(SinusVals, tiling) == 36 &&
              offsetof(SinusVals, perturb) == 40 && offsetof(SinusVals, blend) == 44 &&
              offsetof(SinusVals, colors) == 48 && offsetof(SinusVals, col1) == 52 &&
              offsetof(SinusVals, col2) == 56);
static_assert(sizeof(SinusVals) == 64);

// A record from the store with a double that is not finite (a damaged
// store) takes the default for that field; TRUE when something changed.
gboolean sinus_vals_sanitize(SinusVals *vals);

// An alpha of 0..1 as the byte trunc (alpha * 255); values outside 0..1 are
// clamped first, NaN gives 0.
guchar sinus_alpha_byte(gdouble alpha);

#endif

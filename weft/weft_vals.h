// The canvas filter's values record, kept byte for byte in the host's
// last-values store under "plug_in_weft".
#ifndef WEFT_VALS_H
#define WEFT_VALS_H

#include <glib.h>

#include <cstddef>

struct WeftVals {
  gint32 direction;  // light direction 0..3 (4 renders like 0)
  gint32 depth;      // texture depth 1..50; mult = depth * 0.25
};
static_assert(sizeof(WeftVals) == 8 && offsetof(WeftVals, direction) == 0 &&
                  offsetof(WeftVals, depth) == 4,
              "the stored record is two int32 values");

inline constexpr WeftVals kWeftDefaults = {0, 4};
inline constexpr gint32 kWeftMaxDirection = 4;
inline constexpr gint32 kWeftMinDepth = 1;
inline constexpr gint32 kWeftMaxDepth = 50;

// The checks of a non-interactive call: direction 0..4 and depth 1..50,
// compared as unsigned numbers so that negative values fail.
bool weft_direction_valid(gint32 direction);
bool weft_depth_valid(gint32 depth);

// Brings a record read from the store into those ranges (a damaged direction
// or depth is clamped); a valid record is left as it is.
void weft_clamp_vals(WeftVals *vals);

#endif

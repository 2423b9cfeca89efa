/*
 * Accepts or clamps the two settings against the limits in the header.
 */
#include "weft_vals.h"

#include <algorithm>

bool weft_direction_valid(gint32 direction) {
  return (guint32)direction <= (guint32)kWeftMaxDirection;
}

bool weft_depth_valid(gint32 depth) {
  // Depth 0 wraps to 4294967295 and fails; depth 50 gives 49, the limit.
  return (guint32)depth - 1u <= (guint32)(kWeftMaxDepth - kWeftMinDepth);
}

void weft_clamp_vals(WeftVals *vals) {
  vals->direction = std::clamp(vals->direction, 0, kWeftMaxDirection);
  vals->depth = std::clamp(vals->depth, kWeftMinDepth, kWeftMaxDepth);
}

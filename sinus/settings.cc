/*
 * Guards doubles entering the settings: alphas become bytes, and non-finite values give way to
 * defaults.
 */
#include "settings.h"

#include <cmath>

guchar sinus_alpha_byte(gdouble alpha) {
  // Negated so that NaN, which fails the comparison, ends here too.
  if (!(alpha > 0.0)) return 0;
  if (alpha > 1.0) alpha = 1.0;
  // 0.5 gives 127.5, cut to 127.
  return (guchar)std::trunc(alpha * 255.0);
}

gboolean sinus_vals_sanitize(SinusVals *vals) {
  gboolean changed = FALSE;
  const auto keep_finite = [&changed](gdouble &field, gdouble fallback) {
    if (!std::isfinite(field)) {
      field = fallback;
      changed = TRUE;
    }
  };
  keep_finite(vals->xscale, sinus_default_vals.xscale);
  keep_finite(vals->yscale, sinus_default_vals.yscale);
  keep_finite(vals->complex, sinus_default_vals.complex);
  keep_finite(vals->blend_power, sinus_default_vals.blend_power);
  return changed;
}

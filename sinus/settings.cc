#include "settings.h"

#include <cmath>

guchar sinus_alpha_byte(gdouble alpha) {
  if (!(alpha > 0.0)) return 0;
  if (alpha > 1.0) alpha = 1.0;
  return (guchar)std::trunc(alpha * 255.0);
}

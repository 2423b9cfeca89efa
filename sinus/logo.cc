#include "logo.h"

#include <cmath>

#include "pattern.h"

// A small sine texture on a blue-to-amber palette, with a white sine curve
// across it and a dark frame. Index 255 is white, 0 the frame colour.
void sinus_make_logo(guchar *logo_data, guchar *header_data_cmap) {
  for (int i = 0; i < 255; i++) {
    const double t = i / 254.0;
    header_data_cmap[3 * i + 0] = (guchar)(20 + 215 * t);
    header_data_cmap[3 * i + 1] = (guchar)(30 + 150 * t * t);
    header_data_cmap[3 * i + 2] = (guchar)(120 - 100 * t);
  }
  header_data_cmap[3 * 255 + 0] = header_data_cmap[3 * 255 + 1] = header_data_cmap[3 * 255 + 2] =
      255;

  SinusVals vals = sinus_default_vals;
  vals.xscale = vals.yscale = 6.0;
  vals.seed = 7;
  vals.blend = SINUS_BLEND_SINUSOIDAL;
  const guchar unused[3] = {0, 0, 0};
  SinusParams params;
  prepare_coef(&params, vals, TRUE, unused, unused);
  params.width = params.height = SINUS_LOGO_SIZE;
  compute_block_1(logo_data, SINUS_LOGO_SIZE, 0, 0, SINUS_LOGO_SIZE, SINUS_LOGO_SIZE, &params);

  const int n = SINUS_LOGO_SIZE;
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      guchar &px = logo_data[y * n + x];
      if (px == 255) px = 254;  // keep white for the curve
      const double curve = n / 2.0 + 0.3 * n * std::sin(2.0 * 3.141592653589793 * x / n);
      if (std::fabs(y - curve) < 2.5) px = 255;
      if (x < 3 || y < 3 || x >= n - 3 || y >= n - 3) px = 0;
    }
}

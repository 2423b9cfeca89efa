// The flare computation: set up once per rendering from a definition and the
// placement values, then the colour of glow, rays and second flares painted
// over any pixel at any point of the drawable plane.
#ifndef GLAREX_CALC_H
#define GLAREX_CALC_H

#include <glib.h>

#include "flare.h"
#include "gradients.h"

// Component bits of calc_init_params.
#define CALC_GLOW 0x01
#define CALC_RAYS 0x02
#define CALC_SFLARE 0x04

// Number of second flares placed along the vector.
#define CALC_NUM_SFLARES 30

struct CalcSFlare {
  gdouble xcenter, ycenter;
  gdouble radius;
  gdouble bounds[4];  // x0, y0, x1, y1: the centre -/+ (radius + 1)
};

struct GlarexCalc {
  gint init;
  gint type;
  Glarex *glarex;  // borrowed
  gdouble xcenter, ycenter;
  gdouble radius;
  gdouble rotation;  // radians
  gdouble hue;       // degrees
  gdouble vangle;    // radians
  gdouble vlength;   // pixels

  gint glow_opacity;  // 0..255
  gdouble glow_bounds[4];
  guchar glow_radial[4 * GRADIENT_RESOLUTION];
  guchar glow_angular[4 * GRADIENT_RESOLUTION];
  guchar glow_angular_size[4 * GRADIENT_RESOLUTION];
  gdouble glow_radius;
  gdouble glow_rotation;

  gint rays_opacity;
  gdouble rays_bounds[4];
  guchar rays_radial[4 * GRADIENT_RESOLUTION];
  guchar rays_angular[4 * GRADIENT_RESOLUTION];
  guchar rays_angular_size[4 * GRADIENT_RESOLUTION];
  gdouble rays_radius;
  gdouble rays_rotation;
  gdouble rays_spike_mod;
  gdouble rays_thinness;

  gint sflare_opacity;
  CalcSFlare sflare_list[CALC_NUM_SFLARES];
  gint sflare_count;  // placed so far
  guchar sflare_radial[4 * GRADIENT_RESOLUTION];
  guchar sflare_sizefac[4 * GRADIENT_RESOLUTION];
  guchar sflare_probability[4 * GRADIENT_RESOLUTION];
  gdouble sflare_radius;
  gdouble sflare_rotation;
  gint sflare_shape;
  gdouble sflare_angle;
  gdouble sflare_factor;

  gint tables_done;       // gradient tables sampled so far (0..9)
  gint sflares_placed;    // the placement has run
};

extern GlarexCalc calc;

// Sets up calc; rotation, hue and vangle in degrees, vlength in percent of
// the radius. Samples no gradient.
void calc_init_params(Glarex *glarex, gint calc_type, gdouble xcenter, gdouble ycenter,
                      gdouble radius, gdouble rotation, gdouble hue, gdouble vangle,
                      gdouble vlength);
// One step of the set-up: samples one gradient and returns TRUE, or, when
// all nine are done, places the second flares and returns FALSE.
gboolean calc_init_progress(void);
void calc_deinit(void);

// Pixels are RGBA byte quadruples.
void calc_glarex_pix(guchar *dest, gdouble x, gdouble y, const guchar *src);
// calc_glarex_pix at the points (x1 + j + xoffset, y) over src[j], j = 0 .. n - 1,
// into dest[j] (arrays of n pixels; dest may be src).
void calc_glarex_row(guchar *dest, gint x1, gint n, gdouble xoffset, gdouble y,
                     const guchar *src);
void calc_glow_pix(guchar *dest, gdouble x, gdouble y);
void calc_rays_pix(guchar *dest, gdouble x, gdouble y);
void calc_sflare_pix(guchar *dest, gdouble x, gdouble y, const guchar *src);
void calc_paint_func(guchar *dest, const guchar *src1, const guchar *src2, gint opacity,
                     gint mode);
// The interpolated sample of a 360-sample table at t in 0..1; transparent
// black outside (NaN included).
void calc_get_gradient(guchar *dest, const guchar *table, gdouble t);
gdouble fmod_positive(gdouble a, gdouble b);

#endif

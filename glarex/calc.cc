// The flare computation. Everything that depends only on the definition and
// the placement is computed at set-up; per pixel, the glow and the rays
// share the point's distance and angle from the centre (the same values the
// formulas compute for each), and work whose result is discarded (a colour
// painted with alpha 0) is skipped.
#include "calc.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kelo.h"

GlarexCalc calc;

namespace {

constexpr gdouble kPi = 3.141592653589793;
constexpr gdouble kTwoPi = 6.283185307179586;

gdouble to_radians(gdouble degrees) { return degrees * kPi / 180; }

// An opacity percentage as a byte; outside 0..100 (NaN too) it is clamped.
gint opacity_byte(gdouble percent) {
  if (!(percent >= 0.0)) return 0;
  if (percent > 100.0) percent = 100.0;
  return (gint)(percent * 255 / 100);
}

bool in_bounds(const gdouble *b, gdouble x, gdouble y) {
  return b[0] <= x && x <= b[2] && b[1] <= y && y <= b[3];
}

bool in_unit(gdouble r) { return r >= 0.0 && r <= 1.0; }

// A component's box: the centre -/+ (radius + 0.1), x0, y0, x1, y1.
void set_component_bounds(gdouble *b, gdouble xc, gdouble yc, gdouble r) {
  b[0] = xc - r - 0.1;
  b[1] = yc - r - 0.1;
  b[2] = xc + r + 0.1;
  b[3] = yc + r + 0.1;
}

// Quotients of bytes the formulas divide, computed once (the same doubles as
// dividing each time): v / 255, and the angular-size divisor v / 255 + 0.0001.
struct ByteQuotients {
  gdouble inv255[256];
  gdouble size_divisor[256];
  ByteQuotients() {
    for (gint v = 0; v < 256; v++) {
      inv255[v] = v / 255.0;
      size_divisor[v] = v / 255.0 + 0.0001;
    }
  }
};
const ByteQuotients quotients;

// A component's opacity with its alpha factors opacity * A / 65025 for every
// colour alpha A.
struct PaintTable {
  gint opacity;
  gdouble a2[256];
  void set(gint op) {
    opacity = op;
    for (gint a = 0; a < 256; a++) a2[a] = (gdouble)(op * a) / 65025;
  }
};
PaintTable glow_paint, rays_paint, sflare_paint;

// Spike strengths below 1/510 make the rays' alpha trunc (Q.A (P.A w) / 255)
// 0 for any bytes. With a positive exponent w grows with its base, so a base
// below this cut (kept a millionth under the base of w = 1/510) gives alpha 0
// without computing w; 0 disables the cut.
gdouble rays_base_cut = 0.0;

// A distance ratio above which a point lies outside the glow, or the rays,
// at every angle, so that its angle is not needed: the ratio divided by the
// largest angular-size divisor exceeds 1 (division is monotonic). The bound
// sits a little above that divisor so that no rounding can bring the
// quotient back to 1.
gdouble glow_ratio_bound = 0.0, rays_ratio_bound = 0.0;

gdouble ratio_bound(const guchar *table) {
  gint max = 0;
  for (gint i = 0; i < GRADIENT_RESOLUTION; i++) max = MAX(max, table[4 * i]);
  return quotients.size_divisor[max] * (1 + 1e-9);
}

// fmod_positive (a, 1), which is a - floor (a) exactly.
gdouble unit_fraction(gdouble a) { return a - std::floor(a); }

// The nine gradients in sampling order, with the hue field that applies and
// whether the samples are reduced to grey.
struct TableRow {
  gchar (Glarex::*name)[GLAREX_NAME_MAX + 1];
  gdouble Glarex::*hue;
  guchar (GlarexCalc::*table)[4 * GRADIENT_RESOLUTION];
  bool grey;
};
const TableRow gradient_table[9] = {
    {&Glarex::glow_radial, &Glarex::glow_hue, &GlarexCalc::glow_radial, false},
    {&Glarex::glow_angular, nullptr, &GlarexCalc::glow_angular, false},
    {&Glarex::glow_angular_size, nullptr, &GlarexCalc::glow_angular_size, true},
    {&Glarex::rays_radial, &Glarex::rays_hue, &GlarexCalc::rays_radial, false},
    {&Glarex::rays_angular, nullptr, &GlarexCalc::rays_angular, false},
    {&Glarex::rays_angular_size, nullptr, &GlarexCalc::rays_angular_size, true},
    {&Glarex::sflare_radial, &Glarex::sflare_hue, &GlarexCalc::sflare_radial, false},
    {&Glarex::sflare_sizefac, nullptr, &GlarexCalc::sflare_sizefac, true},
    {&Glarex::sflare_probability, nullptr, &GlarexCalc::sflare_probability, true},
};

// The hue step trunc ((hue + field) / 360 * 256) modulo 256, reduced in
// floating point; a value that is not finite gives 0.
gint hue_step(gdouble degrees) {
  const gdouble v = degrees / 360 * 256;
  if (!std::isfinite(v)) return 0;
  gint h = (gint)std::fmod(std::trunc(v), 256.0);
  return h < 0 ? h + 256 : h;
}

void calc_sample_one_gradient(const TableRow &row) {
  guchar *values = calc.*row.table;
  gradient_get_values(calc.glarex->*row.name, values, GRADIENT_RESOLUTION);
  if (row.hue != nullptr) {
    const gint h = hue_step(calc.hue + calc.glarex->*row.hue);
    if (h > 0)
      for (gint i = 0; i < GRADIENT_RESOLUTION; i++) {
        gint r = values[4 * i], g = values[4 * i + 1], b = values[4 * i + 2];
        kelo_rgb_to_hsv(&r, &g, &b);
        r = (r + h) % 256;
        kelo_hsv_to_rgb(&r, &g, &b);
        values[4 * i] = (guchar)r;
        values[4 * i + 1] = (guchar)g;
        values[4 * i + 2] = (guchar)b;
      }
  }
  if (row.grey)
    for (gint i = 0; i < GRADIENT_RESOLUTION; i++)
      values[4 * i] =
          (guchar)(0.3 * values[4 * i] + 0.59 * values[4 * i + 1] + 0.11 * values[4 * i + 2] +
                   0.001);
}

// The second flares whose vertical bounds hold a row y. Queries come row by
// row, or from the few sub-rows of a supersampled pixel row, so the lists of
// recent rows are kept, one per slot chosen by the bits of y.
struct SFlareRow {
  bool valid = false;
  gdouble y = 0.0;
  gint count = 0;
  gint index[CALC_NUM_SFLARES];
};
SFlareRow sflare_rows[16];

void forget_sflare_rows() {
  for (SFlareRow &r : sflare_rows) r.valid = false;
}

const SFlareRow &sflares_on_row(gdouble y) {
  guint64 bits;
  memcpy(&bits, &y, sizeof bits);
  SFlareRow &row = sflare_rows[(bits * G_GUINT64_CONSTANT(0x9E3779B97F4A7C15)) >> 60];
  if (!row.valid || row.y != y) {
    row.count = 0;
    for (gint n = 0; n < calc.sflare_count; n++) {
      const gdouble *b = calc.sflare_list[n].bounds;
      if (b[1] <= y && y <= b[3]) row.index[row.count++] = n;
    }
    row.y = y;
    row.valid = true;
  }
  return row;
}

void calc_place_sflare(void) {
  gdouble prob[GRADIENT_RESOLUTION];
  gdouble sum = 0.0;
  for (gint i = 0; i < GRADIENT_RESOLUTION; i++) {
    sum += calc.sflare_probability[4 * i];
    prob[i] = sum;
  }
  const gdouble total = sum == 0.0 ? 1.0 : sum;
  for (gint i = 0; i < GRADIENT_RESOLUTION; i++) prob[i] /= total;

  srand(calc.glarex->random_seed ? (guint)time(nullptr) : (guint)calc.glarex->sflare_seed);
  for (gint n = 0; n < CALC_NUM_SFLARES; n++) {
    const gdouble u = (gdouble)rand() / RAND_MAX;
    gint j = 0;
    while (j < GRADIENT_RESOLUTION && !(u <= prob[j])) j++;
    if (j == GRADIENT_RESOLUTION) j = GRADIENT_RESOLUTION - 1;
    const gdouble s = std::pow(calc.sflare_sizefac[4 * j] / 255.0, 5);
    const gdouble p = (gdouble)(j - 180) / 360;
    CalcSFlare *sf = &calc.sflare_list[n];
    sf->xcenter = calc.xcenter + p * std::cos(calc.vangle) * calc.vlength;
    sf->ycenter = calc.ycenter - p * std::sin(calc.vangle) * calc.vlength;
    sf->radius = s * calc.sflare_radius;
    sf->bounds[0] = sf->xcenter - (sf->radius + 1);
    sf->bounds[1] = sf->ycenter - (sf->radius + 1);
    sf->bounds[2] = sf->xcenter + (sf->radius + 1);
    sf->bounds[3] = sf->ycenter + (sf->radius + 1);
    calc.sflare_count = n + 1;
  }
  forget_sflare_rows();
}

// One channel of calc_get_gradient at t in 0..1 (the caller checked t).
gint gradient_channel(const guchar *table, gdouble t, gint channel) {
  const gdouble p = t * 358.9999;
  const gint k = (gint)p;
  const gdouble f = p - k;
  return (gint)((1 - f) * table[4 * k + channel] + f * table[4 * k + 4 + channel]);
}

// A component's colour from the point's distance and angle (atan2 (-dy, dx))
// to the centre. With kPainted the colour is only painted, where one with
// alpha 0 changes nothing: its R, G, B are then left out.
// ratio is the distance over the component's radius.
template <bool kPainted>
void glow_from_polar(guchar *dest, gdouble ratio, gdouble angle) {
  gdouble r = ratio;
  const gdouble a = unit_fraction((angle + calc.glow_rotation) / kTwoPi);
  r = r / quotients.size_divisor[gradient_channel(calc.glow_angular_size, a, 0)];
  if (!in_unit(r)) {
    memset(dest, 0, 4);
    return;
  }
  if (kPainted) {
    dest[3] = (guchar)(gradient_channel(calc.glow_radial, r, 3) *
                       gradient_channel(calc.glow_angular, a, 3) / 255);
    if (dest[3] == 0) return;
  }
  guchar p[4], q[4];
  calc_get_gradient(p, calc.glow_radial, r);
  calc_get_gradient(q, calc.glow_angular, a);
  for (gint k = 0; k < 4; k++) dest[k] = (guchar)(p[k] * q[k] / 255);
}

template <bool kPainted>
void rays_from_polar(guchar *dest, gdouble ratio, gdouble angle) {
  if (calc.glarex->rays_nspikes <= 0) {
    memset(dest, 0, 4);
    return;
  }
  gdouble r = ratio;
  const gdouble t = unit_fraction((angle + calc.rays_rotation) / kTwoPi);
  const gdouble m = calc.rays_spike_mod;
  const gdouble c = t - std::fmod(t, 2 * m) + m;
  r = r / quotients.size_divisor[gradient_channel(calc.rays_angular_size, c, 0)];
  if (!in_unit(r)) {
    memset(dest, 0, 4);
    return;
  }
  // The strength; a thickness outside 1..100 can make it infinite, and at a
  // spike's edge the base can round below 0 (NaN): both give 0.
  const gdouble base = 1 - std::fabs(t - c) / m;
  if (base < rays_base_cut) {
    dest[3] = 0;
  } else {
    gdouble w = std::pow(base, calc.rays_thinness);
    if (!std::isfinite(w) || w < 0.0) w = 0.0;
    if (w > 1.0) w = 1.0;
    const gint pa = gradient_channel(calc.rays_radial, r, 3);
    const gint qa = gradient_channel(calc.rays_angular, c, 3);
    const gdouble alpha = qa * (pa * w) / 255;
    dest[3] = (guchar)(alpha >= 255.0 ? 255.0 : alpha);
  }
  if (kPainted && dest[3] == 0) return;
  guchar p[4], q[4];
  calc_get_gradient(p, calc.rays_radial, r);
  calc_get_gradient(q, calc.rays_angular, c);
  for (gint k = 0; k < 3; k++) dest[k] = (guchar)(p[k] * q[k] / 255);
}

void polar(gdouble x, gdouble y, gdouble *dist, gdouble *angle) {
  const gdouble dx = x - calc.xcenter, dy = y - calc.ycenter;
  *dist = std::sqrt(dx * dx + dy * dy);
  *angle = std::atan2(-dy, dx);
}

// Combining with a1 = s1.A / 255 and a2 = opacity * s2.A / 65025 given.
void combine_alphas(guchar *dest, const guchar *s1, const guchar *s2, gdouble a1, gdouble a2) {
  const gdouble a = a1 + (1 - a1) * a2;
  // Over an opaque pixel a is exactly 1 and the quotient a2 itself.
  const gdouble k = a == 0.0 ? 0.0 : a == 1.0 ? a2 : a2 / a;
  for (gint i = 0; i < 3; i++) dest[i] = (guchar)(s1[i] * (1 - k) + s2[i] * k);
  dest[3] = (guchar)(a * 255);
}

gint screen_channel(gint a, gint b) { return 255 - (255 - a) * (255 - b) / 255; }

void calc_addition(guchar *dest, const guchar *s1, const guchar *s2) {
  for (gint i = 0; i < 3; i++) dest[i] = (guchar)MIN(s1[i] + s2[i], 255);
  dest[3] = MIN(s1[3], s2[3]);
}

void calc_screen(guchar *dest, const guchar *s1, const guchar *s2) {
  for (gint i = 0; i < 3; i++) dest[i] = (guchar)screen_channel(s1[i], s2[i]);
  dest[3] = MIN(s1[3], s2[3]);
}

void calc_overlay(guchar *dest, const guchar *s1, const guchar *s2) {
  for (gint i = 0; i < 3; i++) {
    const gint screen = screen_channel(s1[i], s2[i]);
    const gint mult = s1[i] * s2[i] / 255;
    dest[i] = (guchar)((screen * s1[i] + mult * (255 - s1[i])) / 255);
  }
  dest[3] = MIN(s1[3], s2[3]);
}

// The paint modes; a2 holds opacity * A / 65025 by A, or is NULL.
void paint(guchar *dest, const guchar *src1, const guchar *src2, gint opacity, const gdouble *a2,
           gint mode) {
  if (src2[3] == 0 || opacity <= 0) {
    memmove(dest, src1, 4);
    return;
  }
  guchar s1[4], s2[4];
  memcpy(s1, src1, 4);
  switch (mode) {
    case GLAREX_MODE_ADDITION: calc_addition(s2, s1, src2); break;
    case GLAREX_MODE_OVERLAY: calc_overlay(s2, s1, src2); break;
    case GLAREX_MODE_SCREEN: calc_screen(s2, s1, src2); break;
    default: memcpy(s2, src2, 4); break;
  }
  combine_alphas(dest, s1, s2, quotients.inv255[s1[3]],
                 a2 ? a2[s2[3]] : (gdouble)(opacity * s2[3]) / 65025);
}

void paint(guchar *dest, const guchar *src1, const guchar *src2, const PaintTable &t, gint mode) {
  paint(dest, src1, src2, t.opacity, t.a2, mode);
}

// What a row y of queries shares: whether the glow's and the rays' boxes
// reach it, and the second flares whose boxes do (none when they are not
// drawn).
struct RowTests {
  bool glow, rays;
  const SFlareRow *sflares;
  bool polygon;
};

// Only the components of type are drawn.
RowTests row_tests(gdouble y, gint type) {
  RowTests t;
  t.glow = (type & CALC_GLOW) && calc.glow_bounds[1] <= y && y <= calc.glow_bounds[3];
  t.rays = (type & CALC_RAYS) && calc.rays_bounds[1] <= y && y <= calc.rays_bounds[3];
  t.polygon = calc.sflare_shape == GLAREX_SHAPE_POLYGON;
  static const SFlareRow none{};
  t.sflares = (type & CALC_SFLARE) && (calc.type & CALC_SFLARE) &&
                      !(t.polygon && calc.glarex->sflare_nverts <= 0)
                  ? &sflares_on_row(y)
                  : &none;
  return t;
}

// The second flares of the row over dest.
void sflares_over(guchar *dest, gdouble x, gdouble y, const RowTests &t) {
  const SFlareRow &row = *t.sflares;
  for (gint i = 0; i < row.count; i++) {
    const CalcSFlare *sf = &calc.sflare_list[row.index[i]];
    if (!(sf->bounds[0] <= x && x <= sf->bounds[2])) continue;
    const gdouble dx = x - sf->xcenter, dy = y - sf->ycenter;
    gdouble r = std::sqrt(dx * dx + dy * dy) / sf->radius;
    if (t.polygon) {
      const gdouble g = fmod_positive(std::atan2(-dy, dx) - calc.vangle + calc.sflare_rotation,
                                      2 * calc.sflare_angle) -
                        calc.sflare_angle;
      r = std::cos(g) * calc.sflare_factor * r;
    }
    if (!in_unit(r)) continue;
    guchar c[4];
    calc_get_gradient(c, calc.sflare_radial, r);
    paint(dest, dest, c, sflare_paint, calc.glarex->sflare_mode);
  }
}

// The flare at (x, y) of a row with the tests t, over src: the glow and the
// rays where their boxes hold the point, then the second flares.
inline void glarex_point(guchar *dest, gdouble x, gdouble y, const guchar *src,
                         const RowTests &t) {
  guchar pix[4];
  memmove(pix, src, 4);
  bool glow = t.glow && calc.glow_bounds[0] <= x && x <= calc.glow_bounds[2];
  bool rays = t.rays && calc.rays_bounds[0] <= x && x <= calc.rays_bounds[2];
  if (glow || rays) {
    const gdouble dx = x - calc.xcenter, dy = y - calc.ycenter;
    const gdouble dist = std::sqrt(dx * dx + dy * dy);
    const gdouble glow_ratio = dist / calc.glow_radius, rays_ratio = dist / calc.rays_radius;
    glow = glow && !(glow_ratio > glow_ratio_bound);
    rays = rays && !(rays_ratio > rays_ratio_bound);
    if (glow || rays) {
      const gdouble angle = std::atan2(-dy, dx);
      guchar c[4];
      if (glow) {
        glow_from_polar<true>(c, glow_ratio, angle);
        paint(pix, pix, c, glow_paint, calc.glarex->glow_mode);
      }
      if (rays) {
        rays_from_polar<true>(c, rays_ratio, angle);
        paint(pix, pix, c, rays_paint, calc.glarex->rays_mode);
      }
    }
  }
  sflares_over(pix, x, y, t);
  memmove(dest, pix, 4);
}

}  // namespace

gdouble fmod_positive(gdouble a, gdouble b) { return a - b * std::floor(a / b); }

void calc_init_params(Glarex *glarex, gint calc_type, gdouble xcenter, gdouble ycenter,
                      gdouble radius, gdouble rotation, gdouble hue, gdouble vangle,
                      gdouble vlength) {
  memset(&calc, 0, sizeof calc);
  calc.type = calc_type;
  calc.glarex = glarex;
  calc.xcenter = xcenter;
  calc.ycenter = ycenter;
  calc.radius = radius;
  calc.rotation = to_radians(rotation);
  calc.hue = hue;
  calc.vangle = to_radians(vangle);
  calc.vlength = vlength * radius / 100;

  calc.glow_radius = radius * glarex->glow_size / 100;
  calc.glow_rotation = to_radians(rotation + glarex->glow_rotation);
  calc.glow_opacity = opacity_byte(glarex->glow_opacity);
  set_component_bounds(calc.glow_bounds, xcenter, ycenter, calc.glow_radius);

  calc.rays_radius = radius * glarex->rays_size / 100;
  calc.rays_rotation = to_radians(rotation + glarex->rays_rotation);
  calc.rays_opacity = opacity_byte(glarex->rays_opacity);
  calc.rays_spike_mod = 1 / (2.0 * glarex->rays_nspikes);
  calc.rays_thinness = std::log(glarex->rays_thickness / 100) / std::log(0.8);
  set_component_bounds(calc.rays_bounds, xcenter, ycenter, calc.rays_radius);

  calc.sflare_radius = radius * glarex->sflare_size / 100;
  calc.sflare_rotation = to_radians(rotation + glarex->sflare_rotation);
  calc.sflare_opacity = opacity_byte(glarex->sflare_opacity);
  calc.sflare_shape = glarex->sflare_shape;
  if (calc.sflare_shape == GLAREX_SHAPE_POLYGON) {
    calc.sflare_angle = kTwoPi / (2.0 * glarex->sflare_nverts);
    calc.sflare_factor = 1 / std::cos(calc.sflare_angle);
  }
  rays_base_cut = calc.rays_thinness > 0.0 && std::isfinite(calc.rays_thinness)
                      ? std::pow(1.0 / 510, 1 / calc.rays_thinness) * (1 - 1e-6)
                      : 0.0;
  glow_paint.set(calc.glow_opacity);
  rays_paint.set(calc.rays_opacity);
  sflare_paint.set(calc.sflare_opacity);
  calc.init = TRUE;
}

gboolean calc_init_progress(void) {
  if (calc.tables_done < (gint)G_N_ELEMENTS(gradient_table)) {
    calc_sample_one_gradient(gradient_table[calc.tables_done++]);
    return TRUE;
  }
  glow_ratio_bound = ratio_bound(calc.glow_angular_size);
  rays_ratio_bound = ratio_bound(calc.rays_angular_size);
  if (!calc.sflares_placed && (calc.type & CALC_SFLARE)) calc_place_sflare();
  calc.sflares_placed = TRUE;
  return FALSE;
}

void calc_deinit(void) {
  if (!calc.init) {
    g_warning("calc_deinit: not initialized");
    return;
  }
  calc.sflare_count = 0;
  forget_sflare_rows();
  calc.tables_done = 0;
  calc.sflares_placed = FALSE;
  calc.init = FALSE;
}

void calc_get_gradient(guchar *dest, const guchar *table, gdouble t) {
  if (!(t >= 0.0 && t <= 1.0)) {
    memset(dest, 0, 4);
    return;
  }
  const gdouble p = t * 358.9999;
  const gint k = (gint)p;
  const gdouble f = p - k;
  const guchar *a = table + 4 * k;
  for (gint i = 0; i < 4; i++) dest[i] = (guchar)((1 - f) * a[i] + f * a[i + 4]);
}

void calc_glow_pix(guchar *dest, gdouble x, gdouble y) {
  if (!(calc.type & CALC_GLOW) || !in_bounds(calc.glow_bounds, x, y)) {
    memset(dest, 0, 4);
    return;
  }
  gdouble dist, angle;
  polar(x, y, &dist, &angle);
  glow_from_polar<false>(dest, dist / calc.glow_radius, angle);
}

void calc_rays_pix(guchar *dest, gdouble x, gdouble y) {
  if (!(calc.type & CALC_RAYS) || !in_bounds(calc.rays_bounds, x, y)) {
    memset(dest, 0, 4);
    return;
  }
  gdouble dist, angle;
  polar(x, y, &dist, &angle);
  rays_from_polar<false>(dest, dist / calc.rays_radius, angle);
}

void calc_sflare_pix(guchar *dest, gdouble x, gdouble y, const guchar *src) {
  glarex_point(dest, x, y, src, row_tests(y, CALC_SFLARE));
}

void calc_glarex_pix(guchar *dest, gdouble x, gdouble y, const guchar *src) {
  glarex_point(dest, x, y, src, row_tests(y, calc.type));
}

void calc_glarex_row(guchar *dest, gint x1, gint n, gdouble xoffset, gdouble y,
                     const guchar *src) {
  const RowTests t = row_tests(y, calc.type);
  if (!t.glow && !t.rays && t.sflares->count == 0) {  // the row shows src
    if (dest != src) memmove(dest, src, (gsize)n * 4);
    return;
  }
  for (gint j = 0; j < n; j++)
    glarex_point(dest + 4 * j, (gdouble)(x1 + j) + xoffset, y, src + 4 * j, t);
}

void calc_paint_func(guchar *dest, const guchar *src1, const guchar *src2, gint opacity,
                     gint mode) {
  paint(dest, src1, src2, opacity, nullptr, mode);
}

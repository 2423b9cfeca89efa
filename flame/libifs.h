// Fractal flames: the control point and its xforms, the chaos game, random
// flames, the control-point text and the interpolation between control
// points. No GTK and no host calls.
#ifndef FLAME_LIBIFS_H
#define FLAME_LIBIFS_H

#include <glib.h>

#include <cstddef>
#include <cstdio>
#include <type_traits>

#define NVARS 7
#define NXFORMS 6

// Variation numbers, the index into xform::var.
enum {
  VAR_LINEAR = 0,
  VAR_SINUSOIDAL = 1,
  VAR_SPHERICAL = 2,
  VAR_SWIRL = 3,
  VAR_HORSESHOE = 4,
  VAR_POLAR = 5,
  VAR_BENT = 6,
};

struct xform {
  double var[NVARS];   // variation weights
  double coefs[3][2];  // rows 0 and 1 linear part, row 2 offset
  double density;      // selection weight; 0 is inactive
  double color;        // colour coordinate into the colormap
};

struct control_point {
  struct xform xform[NXFORMS];
  double cmap[256][3];
  double time;
  gint32 cmap_index;
  double brightness;
  double contrast;
  double gamma;
  gint32 width, height;
  gint32 spatial_oversample;
  double center[2];
  double zoom;
  double pixels_per_unit;
  double spatial_filter_radius;
  double sample_density;
  gint32 nbatches;
  gint32 white_level;
  gint32 cmap_inter;
  double pulse[2][2];
  double wiggle[2][2];
};

// Stored byte for byte inside the driver's record: fixed layout.
static_assert(std::is_standard_layout_v<control_point> && std::is_trivially_copyable_v<control_point>);
static_assert(sizeof(xform) == 15 * sizeof(double));
static_assert(offsetof(control_point, cmap) == NXFORMS * sizeof(xform));
static_assert(offsetof(control_point, time) == offsetof(control_point, cmap) + 256 * 3 * 8);
static_assert(offsetof(control_point, cmap_index) == offsetof(control_point, time) + 8);
static_assert(offsetof(control_point, brightness) == offsetof(control_point, time) + 16);
static_assert(offsetof(control_point, width) == offsetof(control_point, time) + 40);
static_assert(offsetof(control_point, spatial_oversample) == offsetof(control_point, time) + 48);
static_assert(offsetof(control_point, center) == offsetof(control_point, time) + 56);
static_assert(offsetof(control_point, nbatches) == offsetof(control_point, time) + 104);
static_assert(offsetof(control_point, cmap_inter) == offsetof(control_point, time) + 112);
static_assert(offsetof(control_point, pulse) == offsetof(control_point, time) + 120);
static_assert(sizeof(control_point) == offsetof(control_point, time) + 184);

// ---- Chaos game ------------------------------------------------------------

// The 100-entry selection table: entry i names the xform picked by a draw
// whose value mod 100 is i. Densities that do not sum to a positive finite
// total give a table of zeros; the walk never passes xform 5.
void iterate_selection_table(const control_point *cp, int table[100]);
// points[0] holds the start; returns n after writing the n samples that
// follow fuse discarded steps into points[0..n-1].
int iterate(const control_point *cp, int n, int fuse, double (*points)[3]);
// count sub-batches of the renderer in a row, each as three draws for its
// start (random_uniform11, random_uniform11, random_uniform01) followed by
// iterate (cp, n, fuse, points[k]): the same draws and samples, with the
// chains of SUB_BATCH_CHAINS sub-batches run side by side.
#define SUB_BATCH_CHAINS 4
void iterate_sub_batches(const control_point *cp, int count, int n, int fuse,
                         double (*const *points)[3]);

// ---- Random flames ---------------------------------------------------------

// Replaces the colormap, time and xforms with a random flame; variation 0..6
// forces that variation on every xform, a negative value lets the tables
// choose.
void random_control_point(control_point *cp, int variation);
// var[0..6] of all six xforms from src to dest.
void copy_variation(control_point *dest, const control_point *src);
// Scales count values so that they sum to 1.
void normalize_vector(double *v, int count);

// ---- Control-point text ----------------------------------------------------

#define MAX_TOKENS 1000
// Splits the text at *ss in place into at most MAX_TOKENS words (more are
// ignored) up to the first ';' (or the terminator, where *ss then stays);
// *ss moves just past the ';'.
void tokenize(char **ss, char *argv[], int *argc);
// Reads one control point from the text at *ss (modified in place).
void parse_control_point(char **ss, control_point *cp);
// Writes one control point; with quote every line starts with "# ". Returns
// FALSE when the stream reported a write error.
gboolean print_control_point(FILE *f, const control_point *cp, gboolean quote);
// Ascending determinant of the linear part; NaN after every number.
int compare_xforms(const xform *a, const xform *b);

// ---- Interpolation ---------------------------------------------------------

void interpolate(const control_point cps[], int ncps, double time, control_point *result);
void interpolate_matrix(double t, const double a[3][2], const double b[3][2], double out[3][2]);
void interpolate_complex(double t, double s, const double a[2], const double b[2], double out[2],
                         gboolean swap, gboolean half);
double interpolate_angle(double t, double s, double a, double b, gboolean half);
double det_matrix(const double m[4]);

#endif

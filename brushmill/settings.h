// Brushmill's settings record: the fixed binary layout that the last-values
// store and old preset files hold byte for byte, its defaults, and the three
// copies the plug-in keeps (the dialog's, the built-in defaults, and the
// snapshot a painting reads).
#ifndef BRUSHMILL_SETTINGS_H
#define BRUSHMILL_SETTINGS_H

#include <glib.h>

#include <cstddef>
#include <string>

#define BRUSHMILL_DATA_KEY "plug_in_brushmill"
// Vector slots in the record and in the editors' working copies.
#define BRUSHMILL_MAX_VECTORS 50
// Decoded preset descriptions are kept to this many bytes.
#define BRUSHMILL_DESC_MAX 4095

// Direction and size rules (orienttype, sizetype).
enum {
  RULE_VALUE = 0,
  RULE_RADIUS = 1,
  RULE_RANDOM = 2,
  RULE_RADIAL = 3,
  RULE_FLOWING = 4,
  RULE_HUE = 5,
  RULE_ADAPTIVE = 6,
  RULE_MANUAL = 7
};

// Backgrounds (generalbgtype).
enum { BG_SOLID = 0, BG_KEEP = 1, BG_PAPER = 2, BG_TRANSPARENT = 3 };

// One orientation vector: position as fractions of the image, direction in
// degrees with its sine and cosine, weight and kind (0 normal, 1..3 vortex).
struct orient_vector_t {
  double x, y;
  double angle;
  double dx, dy;
  double strength;
  gint32 kind;
  gint32 pad;
};

// One size vector: position, size in percent, strength.
struct size_vector_t {
  double x, y;
  double size;
  double strength;
};

struct brushmill_vals_t {
  gint32 orientnum;
  gint32 pad0;
  double orientfirst;
  double orientlast;
  gint32 orienttype;
  gint32 pad1;
  double brushrelief;
  double reserved;
  double brushdensity;
  double brushgamma;
  gint32 generalbgtype;
  gint32 pad2;
  double generaldarkedge;
  double paperrelief;
  double paperscale;
  gint32 paperinvert;
  gint32 run;
  char selectedbrush[100];
  char selectedpaper[100];
  guchar color[3];
  guchar pad3;
  gint32 generalpaintedges;
  gint32 placetype;
  gint32 pad4;
  orient_vector_t orientvector[BRUSHMILL_MAX_VECTORS];
  gint32 numorientvector;
  gint32 placecenter;
  double brushaspect;
  double orientangoff;
  double orientstrexp;
  gint32 generaltileable;
  gint32 paperoverlay;
  gint32 orientvoronoi;
  gint32 colorbrushes;
  gint32 generaldropshadow;
  gint32 pad5;
  double generalshadowdarkness;
  gint32 sizenum;
  gint32 pad6;
  double sizefirst;
  double sizelast;
  gint32 sizetype;
  gint32 pad7;
  double devthresh;
  size_vector_t sizevector[BRUSHMILL_MAX_VECTORS];
  gint32 numsizevector;
  gint32 pad8;
  double sizestrexp;
  gint32 sizevoronoi;
  gint32 generalshadowdepth;
  gint32 generalshadowblur;
  gint32 colortype;
  double colornoise;
};

// The binding layout.
static_assert(sizeof(orient_vector_t) == 56);
static_assert(sizeof(size_vector_t) == 32);
static_assert(sizeof(brushmill_vals_t) == 4864);
static_assert(offsetof(brushmill_vals_t, orientfirst) == 8);
static_assert(offsetof(brushmill_vals_t, orientlast) == 16);
static_assert(offsetof(brushmill_vals_t, orienttype) == 24);
static_assert(offsetof(brushmill_vals_t, brushrelief) == 32);
static_assert(offsetof(brushmill_vals_t, reserved) == 40);
static_assert(offsetof(brushmill_vals_t, brushdensity) == 48);
static_assert(offsetof(brushmill_vals_t, brushgamma) == 56);
static_assert(offsetof(brushmill_vals_t, generalbgtype) == 64);
static_assert(offsetof(brushmill_vals_t, generaldarkedge) == 72);
static_assert(offsetof(brushmill_vals_t, paperrelief) == 80);
static_assert(offsetof(brushmill_vals_t, paperscale) == 88);
static_assert(offsetof(brushmill_vals_t, paperinvert) == 96);
static_assert(offsetof(brushmill_vals_t, run) == 100);
static_assert(offsetof(brushmill_vals_t, selectedbrush) == 104);
static_assert(offsetof(brushmill_vals_t, selectedpaper) == 204);
static_assert(offsetof(brushmill_vals_t, color) == 304);
static_assert(offsetof(brushmill_vals_t, generalpaintedges) == 308);
static_assert(offsetof(brushmill_vals_t, placetype) == 312);
static_assert(offsetof(brushmill_vals_t, orientvector) == 320);
static_assert(offsetof(brushmill_vals_t, numorientvector) == 3120);
static_assert(offsetof(brushmill_vals_t, placecenter) == 3124);
static_assert(offsetof(brushmill_vals_t, brushaspect) == 3128);
static_assert(offsetof(brushmill_vals_t, orientangoff) == 3136);
static_assert(offsetof(brushmill_vals_t, orientstrexp) == 3144);
static_assert(offsetof(brushmill_vals_t, generaltileable) == 3152);
static_assert(offsetof(brushmill_vals_t, paperoverlay) == 3156);
static_assert(offsetof(brushmill_vals_t, orientvoronoi) == 3160);
static_assert(offsetof(brushmill_vals_t, colorbrushes) == 3164);
static_assert(offsetof(brushmill_vals_t, generaldropshadow) == 3168);
static_assert(offsetof(brushmill_vals_t, generalshadowdarkness) == 3176);
static_assert(offsetof(brushmill_vals_t, sizenum) == 3184);
static_assert(offsetof(brushmill_vals_t, sizefirst) == 3192);
static_assert(offsetof(brushmill_vals_t, sizelast) == 3200);
static_assert(offsetof(brushmill_vals_t, sizetype) == 3208);
static_assert(offsetof(brushmill_vals_t, devthresh) == 3216);
static_assert(offsetof(brushmill_vals_t, sizevector) == 3224);
static_assert(offsetof(brushmill_vals_t, numsizevector) == 4824);
static_assert(offsetof(brushmill_vals_t, sizestrexp) == 4832);
static_assert(offsetof(brushmill_vals_t, sizevoronoi) == 4840);
static_assert(offsetof(brushmill_vals_t, generalshadowdepth) == 4844);
static_assert(offsetof(brushmill_vals_t, generalshadowblur) == 4848);
static_assert(offsetof(brushmill_vals_t, colortype) == 4852);
static_assert(offsetof(brushmill_vals_t, colornoise) == 4856);

extern const brushmill_vals_t defaultpcvals;
// The dialog's record.
extern brushmill_vals_t pcvals;
// The snapshot a painting reads, taken at its start.
extern brushmill_vals_t runningvals;
// The current preset's description (not part of the record).
extern std::string presetdesc;

// Replaces presetdesc, cut to BRUSHMILL_DESC_MAX bytes without splitting a
// UTF-8 character.
void set_presetdesc(const std::string &text);

// A vector count limited to 0..BRUSHMILL_MAX_VECTORS.
inline gint32 vector_count_clamp(gint32 n) {
  return n < 0 ? 0 : n > BRUSHMILL_MAX_VECTORS ? BRUSHMILL_MAX_VECTORS : n;
}

// Checks a record that was copied in byte for byte (last-values store, old
// binary preset): the two names are NUL-terminated and the vector counts
// clamped to 0..50. A valid record is unchanged.
void brushmill_vals_sanitize(brushmill_vals_t *v);

#endif

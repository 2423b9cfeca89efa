// The control-point text: a word splitter, the reader, the writer and the
// xform order the reader sorts by.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cmap.h"
#include "libifs.h"

namespace {

// A number word: strtod's value, 0 for a word that is not a number and for
// "nan" and "inf" alike.
double word_value(const char *word) {
  // strtod stops at the first character it cannot use, so "12px" reads as 12. A word too large for
  // a double, such as "1e999", becomes infinite and therefore 0.
  const double v = std::strtod(word, nullptr);
  return std::isfinite(v) ? v : 0.0;
}

// Truncation toward zero, saturated to the int range (the value is finite).
gint32 truncate_int(double v) {
  // The limits are tested before the cast because converting an out-of-range double to an integer
  // is undefined. A value of 3e9 gives G_MAXINT32.
  if (v >= 2147483647.0) return G_MAXINT32;
  if (v <= -2147483648.0) return G_MININT32;
  return (gint32)v;
}

// The keywords and how many numbers each takes.
enum Field {
  F_NONE, F_XFORM, F_TIME, F_BRIGHTNESS, F_CONTRAST, F_GAMMA, F_ZOOM, F_IMAGE_SIZE, F_CENTER,
  F_PULSE, F_WIGGLE, F_PIXELS_PER_UNIT, F_SPATIAL_FILTER_RADIUS, F_SAMPLE_DENSITY, F_NBATCHES,
  F_WHITE_LEVEL, F_SPATIAL_OVERSAMPLE, F_CMAP, F_DENSITY, F_COLOR, F_COEFS, F_VAR, F_CMAP_INTER,
};
// The count also keeps the reader's array writes in bounds: a number's position under its keyword
// is used directly as an index into var, or split into a pair index for coefs, pulse and wiggle.
struct Keyword {
  const char *name;
  Field field;
  int count;
};
const Keyword keywords[] = {
    {"xform", F_XFORM, 1},
    {"time", F_TIME, 1},
    {"brightness", F_BRIGHTNESS, 1},
    {"contrast", F_CONTRAST, 1},
    {"gamma", F_GAMMA, 1},
    {"zoom", F_ZOOM, 1},
    {"image_size", F_IMAGE_SIZE, 2},
    {"center", F_CENTER, 2},
    {"pulse", F_PULSE, 4},
    {"wiggle", F_WIGGLE, 4},
    {"pixels_per_unit", F_PIXELS_PER_UNIT, 1},
    {"spatial_filter_radius", F_SPATIAL_FILTER_RADIUS, 1},
    {"sample_density", F_SAMPLE_DENSITY, 1},
    {"nbatches", F_NBATCHES, 1},
    {"white_level", F_WHITE_LEVEL, 1},
    {"spatial_oversample", F_SPATIAL_OVERSAMPLE, 1},
    {"cmap", F_CMAP, 1},
    {"density", F_DENSITY, 1},
    {"color", F_COLOR, 1},
    {"coefs", F_COEFS, 6},
    {"var", F_VAR, 7},
    {"cmap_inter", F_CMAP_INTER, 1},
};

// The match is exact and case-sensitive. A word that matches nothing is treated by the reader as a
// number.
const Keyword *find_keyword(const char *word) {
  for (const Keyword &k : keywords)
    if (std::strcmp(word, k.name) == 0) return &k;
  return nullptr;
}

// The xform named by the last "xform" number, or nullptr when that number
// truncates to something outside 0..5 (checked before converting).
xform *current_xform(control_point *cp, double number) {
  // Truncation comes first, so 5.9 selects xform 5 and -0.5 selects xform 0, while 6 selects none.
  const double t = std::trunc(number);
  if (!(t >= 0.0 && t <= NXFORMS - 1)) return nullptr;
  return &cp->xform[(int)t];
}

// Total order for sorting: ascending, NaN after every number.
bool det_less(double a, double b) {
  // Two NaNs compare as equal, because the first test answers false in both directions. A plain a
  // < b would make NaN equal to every number, which is not the consistent order that sorting
  // requires.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// Only the 2x2 part counts; the offset in coefs[2] has no effect on the order.
double determinant(const xform &x) {
  return x.coefs[0][0] * x.coefs[1][1] - x.coefs[0][1] * x.coefs[1][0];
}

}  // namespace

// The text is cut up in place: whitespace and the closing semicolon are overwritten with
// terminators, and argv points into the caller's buffer, which must be writable and outlive the
// words. State 0 is between words, 1 inside a word and 2 inside a comment.
void tokenize(char **ss, char *argv[], int *argc) {
  char *s = *ss;
  int count = 0, state = 0;
  // The semicolon is tested whatever the state, so it ends the control point even inside a
  // comment.
  for (; *s != ';' && *s != '\0'; s++) {
    const char c = *s;
    if (std::isspace((unsigned char)c)) {
      *s = '\0';
      // A comment runs to the end of its line, so only a newline leaves state 2.
      if (state != 2 || c == '\n') state = 0;
      continue;
    }
    if (state == 0) {
      // A # opens a comment only where a word would start; "a#b" stays one word.
      if (c == '#') {
        state = 2;
      } else {
        // Words beyond MAX_TOKENS are scanned but not stored, so the position still advances to
        // the semicolon.
        if (count < MAX_TOKENS) argv[count++] = s;
        state = 1;
      }
    }
  }
  // Stepping past the semicolon lets the next call read the next control point. At the end of the
  // string the position stays on the terminator, and further calls yield no words.
  if (*s == ';') {
    *s = '\0';
    *ss = s + 1;
  } else {
    *ss = s;
  }
  *argc = count;
}

// The xforms, pulse and wiggle are reset to defaults before reading, while the other fields keep
// the caller's values unless the text names them. The caller must therefore pass an initialised
// control point.
void parse_control_point(char **ss, control_point *cp) {
  for (int i = 0; i < NXFORMS; i++) {
    xform &x = cp->xform[i];
    x.density = 0.0;
    x.color = i == 0 ? 1.0 : 0.0;
    for (int v = 0; v < NVARS; v++) x.var[v] = v == 0 ? 1.0 : 0.0;
    x.coefs[0][0] = 1.0, x.coefs[0][1] = 0.0;
    x.coefs[1][0] = 0.0, x.coefs[1][1] = 1.0;
    x.coefs[2][0] = 0.0, x.coefs[2][1] = 0.0;
  }
  for (int k = 0; k < 2; k++) {
    cp->pulse[k][0] = 0.0, cp->pulse[k][1] = 60.0;
    cp->wiggle[k][0] = 0.0, cp->wiggle[k][1] = 60.0;
  }

  char *argv[MAX_TOKENS];
  int argc = 0;
  tokenize(ss, argv, &argc);

  // The int32 fields are read into doubles first; those not named keep
  // their values.
  double xform_number = 0.0, cmap = 0.0;
  double size[2] = {(double)cp->width, (double)cp->height};
  double nbatches = cp->nbatches, white_level = cp->white_level;
  double oversample = cp->spatial_oversample, cmap_inter = cp->cmap_inter;
  bool got_cmap = false, got_size = false, got_nbatches = false, got_white = false;
  bool got_oversample = false, got_inter = false;

  const Keyword *target = nullptr;
  int next = 0;
  for (int i = 0; i < argc; i++) {
    // Naming a keyword again restarts its count, so its numbers overwrite the earlier ones from
    // the first.
    if (const Keyword *k = find_keyword(argv[i])) {
      target = k;
      next = 0;
      switch (k->field) {
        case F_CMAP: got_cmap = true; break;
        case F_IMAGE_SIZE: got_size = true; break;
        case F_NBATCHES: got_nbatches = true; break;
        case F_WHITE_LEVEL: got_white = true; break;
        case F_SPATIAL_OVERSAMPLE: got_oversample = true; break;
        case F_CMAP_INTER: got_inter = true; break;
        case F_COEFS:
          if (xform *x = current_xform(cp, xform_number)) x->density = 1.0;
          break;
        default: break;
      }
      continue;
    }
    // A number beyond the keyword's count, or before any keyword, is dropped.
    if (target == nullptr || next >= target->count) continue;
    const int n = next++;
    const double v = word_value(argv[i]);
    // The xform is looked up afresh for each number because an earlier word may have changed it.
    // With a number out of range x is null, and the density, color, coefs and var values are
    // dropped.
    xform *x = current_xform(cp, xform_number);
    switch (target->field) {
      case F_XFORM: xform_number = v; break;
      case F_TIME: cp->time = v; break;
      case F_BRIGHTNESS: cp->brightness = v; break;
      case F_CONTRAST: cp->contrast = v; break;
      case F_GAMMA: cp->gamma = v; break;
      case F_ZOOM: cp->zoom = v; break;
      case F_IMAGE_SIZE: size[n] = v; break;
      case F_CENTER: cp->center[n] = v; break;
      // The numbers fill pairs in order: "pulse 1 60 2 90" sets pulse[0] to 1, 60 and pulse[1] to
      // 2, 90.
      case F_PULSE: cp->pulse[n / 2][n % 2] = v; break;
      case F_WIGGLE: cp->wiggle[n / 2][n % 2] = v; break;
      case F_PIXELS_PER_UNIT: cp->pixels_per_unit = v; break;
      case F_SPATIAL_FILTER_RADIUS: cp->spatial_filter_radius = v; break;
      case F_SAMPLE_DENSITY: cp->sample_density = v; break;
      case F_NBATCHES: nbatches = v; break;
      case F_WHITE_LEVEL: white_level = v; break;
      case F_SPATIAL_OVERSAMPLE: oversample = v; break;
      case F_CMAP: cmap = v; break;
      case F_CMAP_INTER: cmap_inter = v; break;
      case F_DENSITY:
        if (x) x->density = v;
        break;
      case F_COLOR:
        if (x) x->color = v;
        break;
      case F_COEFS:
        if (x) x->coefs[n / 2][n % 2] = v;
        break;
      case F_VAR:
        if (x) x->var[n] = v;
        break;
      case F_NONE: break;
    }
  }

  // An index of -1 fills the colours from a random map but stays -1 in cmap_index.
  if (got_cmap) {
    cp->cmap_index = truncate_int(cmap);
    get_cmap(cp->cmap_index, cp->cmap, 256);
  }
  // Both sizes started from the current fields, so "image_size 640" changes the width and leaves
  // the height.
  if (got_size) {
    cp->width = truncate_int(size[0]);
    cp->height = truncate_int(size[1]);
  }
  if (got_inter) cp->cmap_inter = truncate_int(cmap_inter);
  if (got_nbatches) cp->nbatches = truncate_int(nbatches);
  if (got_oversample) cp->spatial_oversample = truncate_int(oversample);
  if (got_white) cp->white_level = truncate_int(white_level);

  for (int i = 0; i < NXFORMS; i++) {
    double *var = cp->xform[i].var;
    double sum = 0.0;
    for (int v = 0; v < NVARS; v++) sum += var[v];
    // A sum of 0, or one that is not finite, would make every weight NaN or
    // infinite.
    if (sum == 0.0 || !std::isfinite(sum)) continue;
    // The weights are scaled to sum to 1: 1 1 0 0 0 0 0 becomes 0.5 0.5 and zeros.
    for (int v = 0; v < NVARS; v++) var[v] /= sum;
  }
  // Sorting must come last, since the xform numbers in the text refer to positions before it. The
  // stable sort keeps xforms with equal determinants in their numbered order.
  std::stable_sort(cp->xform, cp->xform + NXFORMS,
                   [](const xform &a, const xform &b) { return compare_xforms(&a, &b) < 0; });
}

int compare_xforms(const xform *a, const xform *b) {
  const double da = determinant(*a), db = determinant(*b);
  if (det_less(da, db)) return -1;
  if (det_less(db, da)) return 1;
  return 0;
}

// With quote set, each line starts with "# ", which tokenize skips as a comment.
gboolean print_control_point(FILE *f, const control_point *cp, gboolean quote) {
  const char *p = quote ? "# " : "";
  fprintf(f, "%stime %g\n", p, cp->time);
  // With -1 there is no map number to write, and leaving the line out makes the reader keep the
  // colours it was given.
  if (cp->cmap_index != -1) fprintf(f, "%scmap %d\n", p, cp->cmap_index);
  fprintf(f, "%simage_size %d %d center %g %g pixels_per_unit %g\n", p, cp->width, cp->height,
          cp->center[0], cp->center[1], cp->pixels_per_unit);
  fprintf(f, "%sspatial_oversample %d spatial_filter_radius %g", p, cp->spatial_oversample,
          cp->spatial_filter_radius);
  fprintf(f, " sample_density %g\n", cp->sample_density);
  fprintf(f, "%snbatches %d white_level %d\n", p, cp->nbatches, cp->white_level);
  fprintf(f, "%sbrightness %g gamma %g cmap_inter %d\n", p, cp->brightness, cp->gamma,
          cp->cmap_inter);
  for (int i = 0; i < NXFORMS; i++) {
    const xform &x = cp->xform[i];
    // Written as a negation so that a NaN density is skipped along with zero and negative ones.
    // The printed number is the array position, so gaps remain.
    if (!(x.density > 0.0)) continue;
    fprintf(f, "%sxform %d density %g color %g\n", p, i, x.density, x.color);
    fprintf(f, "%svar", p);
    for (int v = 0; v < NVARS; v++) fprintf(f, " %g", x.var[v]);
    fprintf(f, "\n%scoefs", p);
    for (int j = 0; j < 3; j++) fprintf(f, " %g %g", x.coefs[j][0], x.coefs[j][1]);
    fprintf(f, "\n");
  }
  // The semicolon is what ends this control point for tokenize.
  fprintf(f, "%s;\n", p);
  // The stream's error flag stays set once a write fails, so one test covers the calls above.
  return !ferror(f);
}

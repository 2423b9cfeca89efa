// The Cellscape settings record: three channel blocks and the values every
// channel shares, kept byte for byte in the host's last-values store under
// "plug_in_Cellscape", and the name tables the dialog and the parameter
// file show.
#ifndef CELLSCAPE_SETTINGS_H
#define CELLSCAPE_SETTINGS_H

#include <glib.h>

#include <cstddef>
#include <type_traits>

#define CELLSCAPE_DATA_KEY "plug_in_Cellscape"

// One channel's map: its function, how neighbours and the other channels
// weigh in, its output range and its mutation.
struct cml_param {
  gint32 function;         // CML_FUNCTION_COUNT types, see function_names
  gint32 composition;      // CML_COMPOSITION_COUNT types, see composition_names
  gint32 arrange;          // CML_ARRANGE_COUNT modes, see arrange_names
  gint32 cyclic_range;     // boolean: values leaving 0..1 wrap instead of clamping
  gdouble mod_rate;        // weight of the new value against the old one
  gdouble env_sensitivity; // weight of the neighbours
  gint32 diffusion_dist;   // neighbours taking part, left and right together
  gdouble ch_sensitivity;  // weight of the other two channels
  gint32 range_num;        // number of subranges of 0..1
  gdouble power;           // power factor p
  gdouble parameter_k;     // parameter k
  gdouble range_l;         // low end of the output range
  gdouble range_h;         // high end of the output range
  gdouble mutation_rate;   // probability per cell and step of a random kick
  gdouble mutation_dist;   // size of the kick
};

#define CML_LAST_FILE_NAME_SIZE 256

struct Cellscape_vals {
  cml_param hue;
  cml_param sat;
  cml_param val;
  gint32 initial_value;  // CML_INITIAL_COUNT modes, see initial_value_names
  gint32 scale;          // pixels per cell and rows per step
  gint32 start_offset;   // steps run before the first row
  gint32 seed;           // seed of the C library generator
  gchar last_file_name[CML_LAST_FILE_NAME_SIZE];  // last parameter file, NUL-terminated
};

// The records are stored byte for byte: their layout is part of the store
// format.
static_assert(std::is_standard_layout_v<cml_param> && std::is_trivially_copyable_v<cml_param>);
static_assert(offsetof(cml_param, mod_rate) == 16 && offsetof(cml_param, diffusion_dist) == 32 &&
              offsetof(cml_param, ch_sensitivity) == 40 && offsetof(cml_param, range_num) == 48 &&
              offsetof(cml_param, power) == 56 && offsetof(cml_param, mutation_dist) == 96);
static_assert(sizeof(cml_param) == 104);
static_assert(std::is_standard_layout_v<Cellscape_vals> &&
              std::is_trivially_copyable_v<Cellscape_vals>);
static_assert(offsetof(Cellscape_vals, sat) == 104 && offsetof(Cellscape_vals, val) == 208 &&
              offsetof(Cellscape_vals, initial_value) == 312 &&
              offsetof(Cellscape_vals, scale) == 316 &&
              offsetof(Cellscape_vals, start_offset) == 320 &&
              offsetof(Cellscape_vals, seed) == 324 &&
              offsetof(Cellscape_vals, last_file_name) == 328);
static_assert(sizeof(Cellscape_vals) == 584);

extern const Cellscape_vals cellscape_default_vals;

// The three blocks of vals in the order hue, saturation, value.
cml_param *channel_params(Cellscape_vals *vals, gint channel);
const cml_param *channel_params(const Cellscape_vals *vals, gint channel);

#define CML_CHANNEL_COUNT 3
#define CML_FUNCTION_COUNT 13
#define CML_COMPOSITION_COUNT 15
#define CML_ARRANGE_COUNT 10
#define CML_INITIAL_COUNT 10

// Untranslated names (mark with N_, show with gettext).
extern const gchar *const channel_names[CML_CHANNEL_COUNT];
extern const gchar *const function_names[CML_FUNCTION_COUNT];
extern const gchar *const composition_names[CML_COMPOSITION_COUNT];
extern const gchar *const arrange_names[CML_ARRANGE_COUNT];
extern const gchar *const initial_value_names[CML_INITIAL_COUNT];

// names[value], or "unknown" for a value outside the table.
const gchar *cml_name_of(const gchar *const *names, gint count, gint value);

// A record from the store: the file name NUL-terminated within its array.
void cellscape_vals_sanitize(Cellscape_vals *vals);

// Sets last_file_name to path when it fits (with its NUL); a longer path
// would name another file, so the field is left empty instead.
void cellscape_set_last_file_name(Cellscape_vals *vals, const gchar *path);

#endif

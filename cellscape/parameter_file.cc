/*
 * Turns a settings record into text and text back into a record. Writing prints three channel
 * blocks and four shared values in a fixed order; reading takes the same order line by line into a
 * CmlParsed, which a separate step applies to the settings. The line readers share one ok flag:
 * after the first failure each later read gives 0 without touching the file, so the parser checks
 * once per block. Only a CML_PARSE_OK result is fit to apply, as a failed parse can leave blocks
 * partly filled.
 */
#include "parameter_file.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Room for a line of at most 1022 characters, its newline and NUL.
constexpr int kLineSize = 1024;

// The old format's function numbers 0..9 in today's numbering.
constexpr gint kOldFunctions[10] = {3, 4, 5, 6, 7, 9, 10, 11, 1, 2};

// A "C" numeric locale for the writing thread while it lives.
class CNumericLocale {
 public:
  // uselocale changes only the calling thread, so other threads keep the user's locale. If
  // newlocale fails, the thread's locale stays as it is and writing goes on with it.
  CNumericLocale() : c_(newlocale(LC_NUMERIC_MASK, "C", (locale_t)0)) {
    if (c_ != (locale_t)0) previous_ = uselocale(c_);
  }
  // The previous locale goes back in before c_ is freed, since a locale a thread still uses must
  // not be freed.
  ~CNumericLocale() {
    if (c_ == (locale_t)0) return;
    uselocale(previous_);
    freelocale(c_);
  }
  CNumericLocale(const CNumericLocale &) = delete;
  CNumericLocale &operator=(const CNumericLocale &) = delete;

 private:
  locale_t c_;
  locale_t previous_ = (locale_t)0;
};

// The text after the first ':' of the next line, or nullptr (and *ok FALSE).
const gchar *value_text(FILE *file, gboolean *ok, gchar *line) {
  if (!*ok) return nullptr;
  if (std::fgets(line, kLineSize - 1, file) == nullptr) {
    *ok = FALSE;
    return nullptr;
  }
  // Text after the number does no harm: from "Arrange          : 4 (With random power (0,1))" the
  // number parser takes 4 and stops at the bracket.
  const gchar *colon = std::strchr(line, ':');
  if (colon == nullptr) *ok = FALSE;
  return colon != nullptr ? colon + 1 : nullptr;
}

gboolean skip_line(FILE *file) {
  gchar line[kLineSize];
  return std::fgets(line, kLineSize - 1, file) != nullptr;
}

// The order of these lines is the format: read_block takes them by position and ignores the
// labels. %f keeps six decimals, so 0.1234567 comes back as 0.123457.
void write_block(FILE *file, const gchar *name, const cml_param *p) {
  std::fprintf(file, "\t%s\n", name);
  std::fprintf(file, "Function_type    : %d (%s)\n", p->function,
               cml_name_of(function_names, CML_FUNCTION_COUNT, p->function));
  std::fprintf(file, "Compostion_type  : %d (%s)\n", p->composition,
               cml_name_of(composition_names, CML_COMPOSITION_COUNT, p->composition));
  std::fprintf(file, "Arrange          : %d (%s)\n", p->arrange,
               cml_name_of(arrange_names, CML_ARRANGE_COUNT, p->arrange));
  std::fprintf(file, "Cyclic_range     : %d (%s)\n", p->cyclic_range,
               p->cyclic_range ? "TRUE" : "FALSE");
  std::fprintf(file, "Mod. rate        : %f\n", p->mod_rate);
  std::fprintf(file, "Env_sensitivtiy  : %f\n", p->env_sensitivity);
  std::fprintf(file, "Diffusion dist.  : %d\n", p->diffusion_dist);
  std::fprintf(file, "Ch. sensitivity  : %f\n", p->ch_sensitivity);
  std::fprintf(file, "Num. of Subranges: %d\n", p->range_num);
  std::fprintf(file, "Power_factor     : %f\n", p->power);
  std::fprintf(file, "Parameter_k      : %f\n", p->parameter_k);
  std::fprintf(file, "Range_low        : %f\n", p->range_l);
  std::fprintf(file, "Range_high       : %f\n", p->range_h);
  std::fprintf(file, "Mutation_rate    : %f\n", p->mutation_rate);
  std::fprintf(file, "Mutation_distance: %f\n", p->mutation_dist);
}

// One channel block after its name line, on the shared flag.
void read_block(FILE *file, gdouble version, gboolean *ok, cml_param *p) {
  // An old file has no composition and no diffusion line. Those fields get 0 and 2 without a read,
  // because a read would shift every later value by one line.
  const gboolean old = version < 1;
  p->function = parse_line_to_gint(file, ok);
  // Old number 0 becomes 3 and 9 becomes 2; a number outside 0..9 is kept as read.
  if (old && p->function >= 0 && p->function < (gint)G_N_ELEMENTS(kOldFunctions))
    p->function = kOldFunctions[p->function];
  p->composition = old ? 0 : parse_line_to_gint(file, ok);
  p->arrange = parse_line_to_gint(file, ok);
  p->cyclic_range = parse_line_to_gint(file, ok);
  p->mod_rate = parse_line_to_gdouble(file, ok);
  p->env_sensitivity = parse_line_to_gdouble(file, ok);
  p->diffusion_dist = old ? 2 : parse_line_to_gint(file, ok);
  p->ch_sensitivity = parse_line_to_gdouble(file, ok);
  p->range_num = parse_line_to_gint(file, ok);
  p->power = parse_line_to_gdouble(file, ok);
  p->parameter_k = parse_line_to_gdouble(file, ok);
  p->range_l = parse_line_to_gdouble(file, ok);
  p->range_h = parse_line_to_gdouble(file, ok);
  p->mutation_rate = parse_line_to_gdouble(file, ok);
  p->mutation_dist = parse_line_to_gdouble(file, ok);
}

}  // namespace

gboolean cml_write_parameter_file(FILE *file, const Cellscape_vals *vals) {
  {
    CNumericLocale c_numeric;
    std::fprintf(file, "; This is a parameter file for Cellscape\n");
    std::fprintf(file, "; File format version: %1.1f\n", 1.0);
    std::fprintf(file, ";\n");
    for (gint c = 0; c < CML_CHANNEL_COUNT; c++)
      write_block(file, channel_names[c], channel_params(vals, c));
    std::fprintf(file, "\n");
    std::fprintf(file, "Initial value  : %d (%s)\n", vals->initial_value,
                 cml_name_of(initial_value_names, CML_INITIAL_COUNT, vals->initial_value));
    std::fprintf(file, "Zoom scale     : %d\n", vals->scale);
    std::fprintf(file, "Start offset   : %d\n", vals->start_offset);
    std::fprintf(file, "Random seed    : %d\n", vals->seed);
  }
  // Flushing first brings out errors of text still in the buffer. fclose is a statement of its own
  // so that the file is closed even after a failed write.
  const gboolean written = std::fflush(file) == 0 && !std::ferror(file);
  const gboolean closed = std::fclose(file) == 0;
  return written && closed;
}

gint parse_line_to_gint(FILE *file, gboolean *ok) {
  gchar line[kLineSize];
  const gchar *text = value_text(file, ok, line);
  if (text == nullptr) return 0;
  const long value = std::strtol(text, nullptr, 10);
  if (value > G_MAXINT32) return G_MAXINT32;
  if (value < G_MININT32) return G_MININT32;
  return (gint)value;
}

gdouble parse_line_to_gdouble(FILE *file, gboolean *ok) {
  gchar line[kLineSize];
  const gchar *text = value_text(file, ok, line);
  if (text == nullptr) return 0;
  const gdouble value = g_ascii_strtod(text, nullptr);
  return std::isfinite(value) ? value : 0;
}

CmlParseResult cml_parse_parameter_file(FILE *file, CmlParsed *parsed) {
  gboolean ok = TRUE;
  gdouble version = parse_line_to_gdouble(file, &ok);
  if (version == 1.0) {
    // An old file that starts with its version line.
    version = 0.99;
  } else if (!ok) {
    // The first line had no ':', as in files written here, so the flag is cleared and the second
    // line is tried. The line skipped after it is the lone ";".
    ok = TRUE;
    version = parse_line_to_gdouble(file, &ok);
    if (ok) skip_line(file);
  }
  parsed->version = version;
  // A failed version read also gives 0, so this covers both a missing version and one that is no
  // number.
  if (version == 0) return CML_PARSE_NOT_PARAMETER_FILE;

  for (gint c = 0; c < CML_CHANNEL_COUNT && ok; c++) {
    if (!skip_line(file)) {
      ok = FALSE;
      break;
    }
    read_block(file, version, &ok, &parsed->blocks[c]);
  }
  if (!ok) return CML_PARSE_FAILED;

  // A file that ends after the blocks still counts as good and gets these values.
  parsed->initial_value = 0, parsed->scale = 1, parsed->start_offset = 0, parsed->seed = 0;
  if (skip_line(file)) {
    // A flag of its own keeps a gap here from failing the parse, and the locals make it all four
    // values or none.
    gboolean shared_ok = TRUE;
    const gint initial_value = parse_line_to_gint(file, &shared_ok);
    const gint scale = parse_line_to_gint(file, &shared_ok);
    const gint start_offset = parse_line_to_gint(file, &shared_ok);
    const gint seed = parse_line_to_gint(file, &shared_ok);
    if (shared_ok) {
      parsed->initial_value = initial_value, parsed->scale = scale;
      parsed->start_offset = start_offset, parsed->seed = seed;
    }
  }
  return CML_PARSE_OK;
}

void cml_apply_parameters(Cellscape_vals *vals, const CmlParsed *parsed, gint source,
                          gint destination, const gchar *path) {
  // Channels count from 1 here and blocks from 0: source 3 with destination 1 puts the file's
  // value block into hue.
  if (source >= 1 && source <= CML_CHANNEL_COUNT && destination >= 1 &&
      destination <= CML_CHANNEL_COUNT) {
    *channel_params(vals, destination - 1) = parsed->blocks[source - 1];
  } else {
    for (gint c = 0; c < CML_CHANNEL_COUNT; c++) *channel_params(vals, c) = parsed->blocks[c];
    vals->initial_value = parsed->initial_value;
    vals->scale = parsed->scale;
    vals->start_offset = parsed->start_offset;
    vals->seed = parsed->seed;
  }
  cellscape_set_last_file_name(vals, path);
}

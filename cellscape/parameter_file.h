// The parameter file: every setting as text, one item a line, written and
// read with a decimal point whatever the user's locale. Reading is
// positional: each value is the number after the first ':' of its line.
#ifndef CELLSCAPE_PARAMETER_FILE_H
#define CELLSCAPE_PARAMETER_FILE_H

#include <glib.h>

#include <cstdio>

#include "settings.h"

// Writes the settings to file and closes it. TRUE only when every write and
// the close succeeded.
gboolean cml_write_parameter_file(FILE *file, const Cellscape_vals *vals);

// One line (at most 1022 characters, a longer one continues as the next
// line) and the number after its first ':'. With *ok already FALSE nothing
// is read and the result is 0; a missing line or one without ':' sets *ok to
// FALSE and gives 0. A word that is not a number, "nan" and "inf" read as 0;
// integers out of range saturate.
gint parse_line_to_gint(FILE *file, gboolean *ok);
gdouble parse_line_to_gdouble(FILE *file, gboolean *ok);

enum CmlParseResult {
  CML_PARSE_OK,
  CML_PARSE_NOT_PARAMETER_FILE,  // no version on the first two lines
  CML_PARSE_FAILED,              // ends early or a line lacks its ':'
};

// What a file holds, before it is applied to the settings.
struct CmlParsed {
  gdouble version = 0;  // below 1: old format; above 1: a newer writer's
  cml_param blocks[CML_CHANNEL_COUNT] = {};
  gint32 initial_value = 0, scale = 1, start_offset = 0, seed = 0;
};

// Reads a parameter file from its start (the caller closes it).
CmlParseResult cml_parse_parameter_file(FILE *file, CmlParsed *parsed);

// Copies what was read into vals: with a selective load (source and
// destination both 1..3 for hue, saturation, value) only the file's block
// source into the settings' block destination, else all three blocks and
// the four shared values. last_file_name becomes path either way.
void cml_apply_parameters(Cellscape_vals *vals, const CmlParsed *parsed, gint source,
                          gint destination, const gchar *path);

#endif

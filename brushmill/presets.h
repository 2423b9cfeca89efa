// Preset files: the key=value text format (read and written) and the old
// binary format (the raw settings record, read only).
#ifndef BRUSHMILL_PRESETS_H
#define BRUSHMILL_PRESETS_H

#include <glib.h>

#include <string>

#include "settings.h"

// Reads a preset file into pcvals (text presets start from the defaults).
// Returns 0, or -1 with a message on the error stream when it cannot be
// opened; pcvals is then unchanged.
int loadpreset(const char *fname);
// Reads up to 4864 bytes of an old binary preset over pcvals, then checks
// the record (brushmill_vals_sanitize). Returns 0 or -1.
int loadoldpreset(const char *fname);
// Applies one key=value pair to pcvals (or to presetdesc for "desc").
void setval(const char *key, const char *value);

// Writes pcvals and presetdesc to "<first resource directory>/Presets/<name>".
// Returns 0, or -1 with a message on the error stream (no resource
// directory, a name that is not a plain file name, or a failed write, which
// leaves any earlier preset of that name as it was).
int savepreset(const char *name);
// The file contents savepreset writes for the record and description.
std::string preset_text(const brushmill_vals_t &vals, const std::string &desc);

// The decoded description of the preset `name` ("" when it has none or
// cannot be read).
std::string readdesc(const char *name);
// Removes the preset `name` when the first match along the resource
// directories is a regular file. 0 when removed, -1 otherwise.
int deletepreset_file(const char *name);
// A name that may be joined to the "Presets" folder.
bool preset_name_is_plain(const char *name);

// Decodes "\\DDD" escapes; the result is cut to BRUSHMILL_DESC_MAX bytes.
std::string parsedesc(const char *escaped);
// Escapes bytes below 32 and backslashes as "\\DDD".
std::string escapedesc(const std::string &text);
// Removes trailing bytes of code 32 or less (as signed bytes).
void chop(char *line);
int hexval(char c);
// Three bytes from six hexadecimal digits; missing or non-hex digits are 0.
void parsergbstring(const char *s, guchar *rgb);
void setorientvector(const char *text);
void setsizevector(const char *text);

#endif

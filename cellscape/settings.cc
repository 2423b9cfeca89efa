/*
 * Holds the default settings and the name tables, and gives access to a record's blocks by channel
 * number. A choice is stored as a plain number that is the index of its name, so the order of the
 * strings is tied to stored records and files. cml_name_of checks the index, since a file can
 * bring in a number outside the table.
 */
#include "settings.h"

#include <cstring>

#ifndef N_
#define N_(String) (String)
#endif

// Filled by position, so a field moved in cml_param or Cellscape_vals needs the same move here.
// Hue starts with function 11, the sin^p-based one, and the initial value 6 is "Random, ch.
// independent".
const Cellscape_vals cellscape_default_vals = {
    {11, 0, 0, 1, 0.5, 0.7, 2, 0.0, 1, 1.0, 1.0, 0.0, 1.0, 0.0, 0.1},
    {2, 0, 0, 0, 0.6, 0.1, 2, 0.0, 1, 1.4, 0.9, 0.0, 0.9, 0.0, 0.1},
    {2, 0, 0, 0, 0.5, 0.2, 2, 0.0, 1, 2.0, 1.0, 0.0, 0.9, 0.0, 0.1},
    6,
    1,
    0,
    0,
    ""};

// The result points into vals, so writing through it changes the record. channel must be 0..2.
cml_param *channel_params(Cellscape_vals *vals, gint channel) {
  cml_param *const blocks[CML_CHANNEL_COUNT] = {&vals->hue, &vals->sat, &vals->val};
  return blocks[channel];
}

// The cast only serves to share the lookup, which writes nothing; the result is const again.
const cml_param *channel_params(const Cellscape_vals *vals, gint channel) {
  return channel_params(const_cast<Cellscape_vals *>(vals), channel);
}

const gchar *const channel_names[CML_CHANNEL_COUNT] = {N_("Hue"), N_("Saturation"),
                                                       N_("Value")};

const gchar *const function_names[CML_FUNCTION_COUNT] = {
    N_("Keep image's values"),  N_("Keep the first value"),
    N_("Fill with parameter k"), N_("k{x(1-x)}^p"),
    N_("k{x(1-x)}^p stepped"),  N_("kx^p"),
    N_("kx^p stepped"),         N_("k(1-x^p)"),
    N_("k(1-x^p) stepped"),     N_("Delta function"),
    N_("Delta function stepped"), N_("sin^p-based function"),
    N_("sin^p, stepped")};

const gchar *const composition_names[CML_COMPOSITION_COUNT] = {
    N_("None"),
    N_("Max (x, -)"),
    N_("Max (x+d, -)"),
    N_("Max (x-d, -)"),
    N_("Min (x, -)"),
    N_("Min (x+d, -)"),
    N_("Min (x-d, -)"),
    N_("Max (x+d, -), (x < 0.5)"),
    N_("Max (x+d, -), (0.5 < x)"),
    N_("Max (x-d, -), (x < 0.5)"),
    N_("Max (x-d, -), (0.5 < x)"),
    N_("Min (x+d, -), (x < 0.5)"),
    N_("Min (x+d, -), (0.5 < x)"),
    N_("Min (x-d, -), (x < 0.5)"),
    N_("Min (x-d, -), (0.5 < x)")};

const gchar *const arrange_names[CML_ARRANGE_COUNT] = {
    N_("Standard"),
    N_("Use average value"),
    N_("Use reverse value"),
    N_("With random power (0,10)"),
    N_("With random power (0,1)"),
    N_("With gradient power (0,1)"),
    N_("Multiply rand. value (0,1)"),
    N_("Multiply rand. value (0,2)"),
    N_("Multiply gradient (0,1)"),
    N_("With p and random (0,1)")};

const gchar *const initial_value_names[CML_INITIAL_COUNT] = {
    N_("All black"),
    N_("All gray"),
    N_("All white"),
    N_("The first row of the image"),
    N_("Continuous gradient"),
    N_("Continuous grad. w/o gap"),
    N_("Random, ch. independent"),
    N_("Random shared"),
    N_("Randoms from seed"),
    N_("Randoms from seed (shared)")};

const gchar *cml_name_of(const gchar *const *names, gint count, gint value) {
  return value >= 0 && value < count ? names[value] : "unknown";
}

void cellscape_vals_sanitize(Cellscape_vals *vals) {
  vals->last_file_name[CML_LAST_FILE_NAME_SIZE - 1] = '\0';
}

void cellscape_set_last_file_name(Cellscape_vals *vals, const gchar *path) {
  const size_t length = path != nullptr ? std::strlen(path) : 0;
  // With 256 bytes a path of 255 characters fits and one of 256 does not; a null path clears the
  // name as well.
  if (path != nullptr && length < CML_LAST_FILE_NAME_SIZE)
    std::memcpy(vals->last_file_name, path, length + 1);
  else
    vals->last_file_name[0] = '\0';
}

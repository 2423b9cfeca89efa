// The Brushmill driver: registration, run modes, grabbing the selection
// and writing the painting back.
#ifndef BRUSHMILL_BRUSHMILL_H
#define BRUSHMILL_BRUSHMILL_H

#include <string>
#include <vector>

#include "kelo.h"
#include "ppmtool.h"
#include "settings.h"

extern KeloDrawable *drawable;
extern gint img_width, img_height, img_bpp, img_has_alpha;
extern gint sel_x1, sel_y1, sel_x2, sel_y2;
// The grabbed selection and its transparency (red byte = 255 - alpha; made
// only when the drawable has alpha). Kept once grabbed.
extern ppm_image infile, inalpha;

// Copies the selection into infile and inalpha.
void grabarea(void);
// Paints infile (grabbing it first when empty) and writes the result into
// the selection with progress. FALSE when the painter refused.
gboolean brushmill_main(void);
// The defaults, overwritten by the record stored under key, then checked.
void brushmill_get_data(const gchar *key, brushmill_vals_t *vals);
// The resource directories from kelorc "brushmill-path" or the default
// path (the personal and the data directory's "brushmill" folders).
std::vector<std::string> brushmill_resource_path(void);

#endif

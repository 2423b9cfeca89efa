// The current brush as the painter sees it: a brush file through a
// one-entry cache, or a brush cut out of a drawable by the brush page.
#ifndef BRUSHMILL_BRUSH_H
#define BRUSHMILL_BRUSH_H

#include <glib.h>

#include "ppmtool.h"

// The brush taken from a drawable.
extern ppm_image brushppm;
// Where the brush comes from: 1 the file selectedbrush, 0 brushppm, 2 not
// decided yet (start value; painted like 1).
extern gint brushfile;

// Loads the brush file `name` into target, reading the file only when the
// name differs from the last one, and sets pcvals.colorbrushes. A name that
// is not a safe resource name is refused like a missing file.
void reloadbrush(const char *name, ppm_image *target);
// 1 when the name contains ".ppm" (case-sensitive), else 0; NULL gives 0.
int colorfile(const char *name);

// Loads a resource image named by a preset or the stored record: refused
// like a missing file (message, black 10 x 10) unless the name is safe.
void load_resource_image(const char *name, ppm_image *target);

#endif

// Gray plasma texture by midpoint displacement, drawn from GLib's global
// random generator (which the painter seeds).
#ifndef BRUSHMILL_PLASMA_H
#define BRUSHMILL_PLASMA_H

#include "ppmtool.h"

// Fills the image (its size kept) with plasma; pixels no subdivision step
// reaches stay 0.
void mkgrayplasma(ppm_image *p, float scale);

// One random number 0..2147483646 from GLib's global generator.
int brushmill_random(void);

#endif

// The about boxes' logo, drawn by code: a sine-shaped colour band on a dark
// gradient with the plug-in's name across it, as a palette image.
#ifndef XENOTONE_LOGO_H
#define XENOTONE_LOGO_H

#include <glib.h>

#include <vector>

constexpr gint logo_width = 200;
constexpr gint logo_height = 72;

struct Logo {
  std::vector<guint8> header_data;   // logo_width x logo_height palette indices, row by row
  std::vector<guint8> palette_data;  // 256 RGB triples
};

// The logo with `name` (capital letters X, E, N, O, T and the digit 2; any
// other character leaves a gap) centred on it.
Logo make_logo(const char *name);

#endif

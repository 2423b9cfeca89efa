// The built-in colormaps and the colour conversions of the flame plug-in.
// No GTK and no host calls (the colormap sources of the dialog are in
// cmap_source.h).
#ifndef FLAME_CMAP_H
#define FLAME_CMAP_H

#define NCMAPS 84

// The built-in table: NCMAPS maps of 256 entries of red, green, blue bytes.
const unsigned char (*the_cmaps(void))[256][3];

// Copies built-in map `index` into out, resampled to n entries (lower
// neighbour); index -1 draws a random map, other negative values mean map 0,
// and the index wraps at NCMAPS. Returns the number of the map used.
int get_cmap(int index, double (*out)[3], int n);

// HSV with the hue in sixths of a turn (0 <= h < 6).
void rgb2hsv(const double rgb[3], double hsv[3]);
void hsv2rgb(const double hsv[3], double rgb[3]);

#endif

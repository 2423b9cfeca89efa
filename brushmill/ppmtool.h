// Brushmill's RGB image record and its library: every picture outside the
// host (the grabbed area, brushes, papers, the painting, previews, map
// images) is a ppm_image worked on by these free functions. Transforms work
// in place: the result replaces the record's buffer and size.
#ifndef BRUSHMILL_PPMTOOL_H
#define BRUSHMILL_PPMTOOL_H

#include <glib.h>

#include <cstddef>
#include <cstdio>
#include <vector>

struct ppm_image {
  int width = 0;
  int height = 0;
  guchar *pixels = nullptr;  // width * height * 3 bytes, RGB, rows top to bottom
};

// The largest image a file may ask for (pixels): larger headers are refused
// like any other bad header.
#define PPM_MAX_FILE_PIXELS (1L << 26)

inline guchar *ppm_pixel(const ppm_image *p, int x, int y) {
  return p->pixels + ((size_t)y * (size_t)p->width + (size_t)x) * 3;
}

// Black image; sizes below 1 become 1. Does not free an old buffer. A size
// whose byte count overflows ends the process like a failed allocation.
void newppm(ppm_image *p, int width, int height);
void killppm(ppm_image *p);
void copyppm(const ppm_image *source, ppm_image *dest);
void fill(ppm_image *p, const guchar *color);

// Bilinear sample at (x, y): black left of or above the image, the last
// column or row repeated beyond it.
void getrgb(const ppm_image *p, float x, float y, guchar *out);
void resize(ppm_image *p, int width, int height);
void rescale(ppm_image *p, double scale);
void resize_fast(ppm_image *p, int width, int height);
// Rotation about the centre by degrees (clockwise on screen), same size.
void freerotate(ppm_image *p, double amount);

// The polar coordinates of every pixel about the centre of one image, for
// rotating it (or exact copies of it) by several angles. Destination pixels
// farther from the centre than any non-black source pixel can reach stay
// black without being sampled.
struct rotation_table {
  int width = 0, height = 0;
  std::vector<double> r, a;
  double reach = 0;  // beyond this radius every sample is black
};
void rotation_table_init(rotation_table *t, const ppm_image *p);
void freerotate_with(const rotation_table *t, ppm_image *p, double amount);
// Keeps columns lx <= x < hx and rows ly <= y < hy (each size at least 1).
void crop(ppm_image *p, int lx, int ly, int hx, int hy);
void autocrop(ppm_image *p, int room);
void pad(ppm_image *p, int left, int right, int top, int bottom, const guchar *color);
void edgepad(ppm_image *p, int left, int right, int top, int bottom);
void ppmgamma(ppm_image *p, float e, int r, int g, int b);
void ppmbrightness(ppm_image *p, float e, int r, int g, int b);
void blur(ppm_image *p, int xrad, int yrad);
void putrgb(ppm_image *p, float xf, float yf, const guchar *color);
void drawline(ppm_image *p, float x1, float y1, float x2, float y2, const guchar *color);

// Binary PPM (P6) or PGM (P5), or the host's brush format when the name ends
// in ".gbr". A file that cannot be opened or understood leaves a black
// 10 x 10 image and a message; pixels a short file lacks stay black.
void loadppm(const char *fn, ppm_image *p);
void loadgbr(const char *fn, ppm_image *p);
// Writes a binary PPM; 0 on success, -1 when the file could not be written.
int saveppm(const ppm_image *p, const char *fn);
// One header line without comments and trailing blanks; 0, or -1 at end of file.
int readline(FILE *f, char *buffer, int len);
// The 4 bytes at `word`, read most significant first, as a native number.
void msb2lsb(guint32 *word);

// Double to int, truncated toward zero; NaN gives 0, out-of-range values
// saturate.
int trunc_to_int(double v);

// Pixel storage of width * height RGB pixels, or 0 when the count does not
// fit a size_t.
size_t ppm_bytes(long width, long height);

#endif

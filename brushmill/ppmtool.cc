// The ppm_image library: plain loops in the documented arithmetic.
#include "ppmtool.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "resources.h"

namespace {

// Replaces p's buffer by an image of the given size (buffer already made).
void take(ppm_image *p, ppm_image *result) {
  // The old buffer goes first, so result must own a different one. Clearing result afterwards
  // leaves p the only owner.
  g_free(p->pixels);
  *p = *result;
  result->pixels = nullptr;
  result->width = result->height = 0;
}

guchar byte_of(double v) {
  // The negated test also catches NaN, which would fail a plain v < 0.
  if (!(v >= 0.0)) return 0;
  if (v >= 255.0) return 255;
  return (guchar)(int)v;
}

// Opens a resource file directly or through the resource directories.
FILE *open_resource(const char *fn) {
  // The name is tried as given first, so a path that opens directly wins over the resource
  // directories.
  FILE *f = std::fopen(fn, "rb");
  if (f == nullptr) {
    const std::string full = findfile(fn);
    if (!full.empty()) f = std::fopen(full.c_str(), "rb");
  }
  return f;
}

// Reads up to n bytes; what the file does not hold is left as it was.
void read_some(FILE *f, guchar *buffer, size_t n) {
  // A short read is accepted. The callers pass zeroed buffers, so the part the file lacks ends up
  // black.
  const size_t got = std::fread(buffer, 1, n, f);
  (void)got;
}

// A header number: leading integer of s (0 when there is none), saturated.
long header_number(const char *s) {
  char *end = nullptr;
  const long v = std::strtol(s, &end, 10);
  return end == s ? 0 : v;
}

}  // namespace

int trunc_to_int(double v) {
  // NaN is the one value not equal to itself. All three tests must come before the cast, because
  // converting NaN or an out-of-range double to int is undefined.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return (int)v;
}

size_t ppm_bytes(long width, long height) {
  if (width < 0 || height < 0) return 0;
  const size_t w = (size_t)width, h = (size_t)height;
  // Dividing SIZE_MAX keeps the test itself from overflowing. A height of 0 skips the division and
  // also gives 0 bytes, so callers cannot tell an empty image from one that is too large.
  if (h != 0 && w > SIZE_MAX / 3 / h) return 0;
  return w * h * 3;
}

void newppm(ppm_image *p, int width, int height) {
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  const size_t bytes = ppm_bytes(width, height);
  // Both sizes are at least 1 by now, so 0 bytes can only mean overflow. g_error does not return,
  // which is why callers check for no failure.
  if (bytes == 0) g_error("Brushmill: an image of %d x %d pixels cannot be allocated", width, height);
  p->width = width;
  p->height = height;
  p->pixels = (guchar *)g_malloc0(bytes);
}

// The pointer is cleared and g_free accepts null, so a second call on the same record does
// nothing.
void killppm(ppm_image *p) {
  g_free(p->pixels);
  p->pixels = nullptr;
  p->width = p->height = 0;
}

void copyppm(const ppm_image *source, ppm_image *dest) {
  // Without this return, copying an image onto itself would free the source before it is read.
  if (dest == source) return;
  if (dest->pixels) killppm(dest);
  if (source->pixels == nullptr) return;
  dest->width = source->width;
  dest->height = source->height;
  const size_t bytes = ppm_bytes(source->width, source->height);
  dest->pixels = (guchar *)g_memdup2(source->pixels, bytes);
}

void fill(ppm_image *p, const guchar *color) {
  const size_t n = (size_t)p->width * p->height;
  for (size_t i = 0; i < n; i++) std::memcpy(p->pixels + i * 3, color, 3);
}

void getrgb(const ppm_image *p, float xf, float yf, guchar *out) {
  // Negated so that NaN positions give black as well.
  if (!(xf >= 0.0f && yf >= 0.0f)) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  // Clamping onto the last column or row makes the fraction 0, which gives the neighbours beyond
  // the edge a weight of 0.
  if (xf > (float)(p->width - 1)) xf = (float)(p->width - 1);
  if (yf > (float)(p->height - 1)) yf = (float)(p->height - 1);
  const int ix = (int)xf, iy = (int)yf;
  const float fx = xf - (float)ix, fy = yf - (float)iy;
  // The four weights add up to 1. At (2.25, 3.5) the fractions are 0.25 and 0.5, giving w11 0.375,
  // w21 0.125, w12 0.375 and w22 0.125.
  const float w11 = (float)((1.0 - fx) * (1.0 - fy));
  const float w21 = (float)((double)fx * (1.0 - fy));
  const float w12 = (float)((1.0 - fx) * (double)fy);
  const float w22 = (float)((double)fx * (double)fy);
  const guchar *k = ppm_pixel(p, ix, iy);
  double r = w11 * (double)k[0], g = w11 * (double)k[1], b = w11 * (double)k[2];
  // A weight of 0 must skip its neighbour: at the last column or row that pixel lies outside the
  // image. The two tests below serve the same end.
  if (w21 > 0.0f) {
    const guchar *q = k + 3;
    r += w21 * (double)q[0], g += w21 * (double)q[1], b += w21 * (double)q[2];
  }
  if (w12 > 0.0f) {
    const guchar *q = k + (size_t)p->width * 3;
    r += w12 * (double)q[0], g += w12 * (double)q[1], b += w12 * (double)q[2];
  }
  if (w22 > 0.0f) {
    const guchar *q = k + (size_t)p->width * 3 + 3;
    r += w22 * (double)q[0], g += w22 * (double)q[1], b += w22 * (double)q[2];
  }
  out[0] = (guchar)(int)r;
  out[1] = (guchar)(int)g;
  out[2] = (guchar)(int)b;
}

// Each new pixel samples the old image at its own position times old size / new size. Going from
// 100 to 50 columns gives sx 2 and reads columns 0, 2, 4 and so on, so shrinking by whole factors
// skips pixels instead of averaging them.
void resize(ppm_image *p, int width, int height) {
  ppm_image tmp;
  newppm(&tmp, width, height);
  const float sx = width != 0 ? (float)p->width / (float)width : 0.0f;
  const float sy = height != 0 ? (float)p->height / (float)height : 0.0f;
  // The loops run over the requested size, so a width or height below 1 copies nothing and leaves
  // the black image from newppm.
  for (int y = 0; y < height; y++) {
    const float fy = (float)y * sy;
    for (int x = 0; x < width; x++) getrgb(p, (float)x * sx, fy, ppm_pixel(&tmp, x, y));
  }
  take(p, &tmp);
}

void rescale(ppm_image *p, double scale) {
  // scale is a factor, not a percentage: 0.5 turns 101 x 60 into 50 x 30.
  resize(p, trunc_to_int(p->width * scale), trunc_to_int(p->height * scale));
}

// Copies the pixel at the truncated source position without blending. Growing from 3 to 6 columns
// reads 0, 0, 1, 1, 2, 2.
void resize_fast(ppm_image *p, int width, int height) {
  ppm_image tmp;
  newppm(&tmp, width, height);
  const long double sx = width != 0 ? (long double)p->width / width : 0.0L;
  const long double sy = height != 0 ? (long double)p->height / height : 0.0L;
  for (int y = 0; y < height; y++) {
    const int sy_i = (int)(y * sy);
    for (int x = 0; x < width; x++)
      std::memcpy(ppm_pixel(&tmp, x, y), ppm_pixel(p, (int)(x * sx), sy_i), 3);
  }
  take(p, &tmp);
}

// Does the square roots and arc tangents once, so that rotating by several angles only needs a
// sine and a cosine per pixel. Entries are stored row by row, the order in which freerotate_with
// indexes them.
void rotation_table_init(rotation_table *t, const ppm_image *p) {
  const int w = p->width, h = p->height;
  t->width = w;
  t->height = h;
  t->r.resize((size_t)w * h);
  t->a.resize((size_t)w * h);
  const double cx = w / 2.0, cy = h / 2.0;
  for (int y = 0; y < h; y++) {
    const double dy = y - cy;
    for (int x = 0; x < w; x++) {
      const double dx = x - cx;
      t->r[(size_t)y * w + x] = std::sqrt(dx * dx + dy * dy);
      t->a[(size_t)y * w + x] = std::atan2(dy, dx);
    }
  }
  // The box of non-black pixels. A sample reads the 2 x 2 pixels around its
  // position, within 1.5 of it, and positions beyond the right or bottom
  // edge are clamped onto the last column or row: when the box leaves those
  // free, a sample farther than 2 from the box's farthest corner is black.
  int x0 = w, x1 = -1, y0 = h, y1 = -1;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const guchar *k = ppm_pixel(p, x, y);
      if (k[0] | k[1] | k[2]) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  if (x1 < 0) {
    // Radii are never negative, so -1 makes freerotate_with skip every pixel.
    t->reach = -1;  // all black
  } else if (x1 >= w - 1 || y1 >= h - 1) {
    // Clamping can repeat a colour in the last column or row at any distance, so no radius can be
    // ruled out.
    t->reach = INFINITY;
  } else {
    double far = 0;
    for (int x : {x0, x1})
      for (int y : {y0, y1}) far = std::max(far, std::hypot(x - cx, y - cy));
    // One more than the distance of 2 derived above, which leaves room for rounding.
    t->reach = far + 3;
  }
}

// Works backwards from each destination pixel: its angle minus f gives the source position, so the
// result has no holes. p must have the size the table was made for, because the index is computed
// from p's own width.
void freerotate_with(const rotation_table *t, ppm_image *p, double amount) {
  const double f = amount * G_PI * 2 / 360.0;
  ppm_image tmp;
  newppm(&tmp, p->width, p->height);
  const double cx = p->width / 2.0, cy = p->height / 2.0;
  for (int y = 0; y < p->height; y++)
    for (int x = 0; x < p->width; x++) {
      const size_t i = (size_t)y * p->width + x;
      const double r = t->r[i], a = t->a[i];
      // Skipped pixels keep the black from newppm.
      if (!(r <= t->reach)) continue;
      getrgb(p, (float)(cx + r * std::cos(a - f)), (float)(cy + r * std::sin(a - f)),
             ppm_pixel(&tmp, x, y));
    }
  take(p, &tmp);
}

void freerotate(ppm_image *p, double amount) {
  rotation_table t;
  rotation_table_init(&t, p);
  freerotate_with(&t, p, amount);
}

void crop(ppm_image *p, int lx, int ly, int hx, int hy) {
  if (lx >= 0 && ly >= 0 && lx < hx && ly < hy && hx <= p->width && hy <= p->height) {
    // A box inside the image: its rows move up in place, each to an address
    // no later than its own, so no row is overwritten before it is read.
    const size_t row = (size_t)(hx - lx) * 3;
    for (int y = ly; y < hy; y++)
      std::memmove(p->pixels + (size_t)(y - ly) * row, ppm_pixel(p, lx, y), row);
    p->width = hx - lx;
    p->height = hy - ly;
    // The block may shrink only after the rows have moved, since its tail can still hold rows to
    // be copied.
    p->pixels = (guchar *)g_realloc(p->pixels, ppm_bytes(p->width, p->height));
    return;
  }
  // A box that is empty or sticks out of the image gets a new black image. For lx -2 and hx 3 the
  // width is 5, and source column 0 lands in column 2.
  ppm_image tmp;
  newppm(&tmp, hx - lx, hy - ly);
  // Only the part of the box inside the source is copied.
  const int x0 = std::max(lx, 0), x1 = std::min({hx, p->width, lx + tmp.width});
  const int y0 = std::max(ly, 0), y1 = std::min({hy, p->height, ly + tmp.height});
  for (int y = y0; y < y1 && x0 < x1; y++)
    std::memcpy(ppm_pixel(&tmp, x0 - lx, y - ly), ppm_pixel(p, x0, y), (size_t)(x1 - x0) * 3);
  take(p, &tmp);
}

void autocrop(ppm_image *p, int room) {
  const int w = p->width, h = p->height;
  int lx = 0, hx = w, ly = 0, hy = h;
  auto differs = [p](int x, int y, const guchar *tc) {
    return std::memcmp(ppm_pixel(p, x, y), tc, 3) != 0;
  };
  // Each side is compared with a corner colour of its own. The column scans take theirs from row
  // ly and look only at the rows from ly to hy, so the two row scans have to come first.
  guchar tc[3];
  std::memcpy(tc, ppm_pixel(p, 0, 0), 3);
  for (int y = 0; y < h; y++) {
    bool hit = false;
    for (int x = 0; x < w && !hit; x++) hit = differs(x, y, tc);
    if (hit) {
      ly = y;
      break;
    }
  }
  std::memcpy(tc, ppm_pixel(p, 0, h - 1), 3);
  for (int y = h - 1; y >= 0; y--) {
    bool hit = false;
    for (int x = 0; x < w && !hit; x++) hit = differs(x, y, tc);
    if (hit) {
      hy = y + 1;
      break;
    }
  }
  if (hy >= h) hy = h - 1;
  std::memcpy(tc, ppm_pixel(p, 0, ly), 3);
  for (int x = 0; x < w; x++) {
    bool hit = false;
    for (int y = ly; y <= hy && y < h && !hit; y++) hit = differs(x, y, tc);
    if (hit) {
      lx = x;
      break;
    }
  }
  std::memcpy(tc, ppm_pixel(p, w - 1, ly), 3);
  for (int x = w - 1; x >= 0; x--) {
    bool hit = false;
    for (int y = ly; y <= hy && y < h && !hit; y++) hit = differs(x, y, tc);
    if (hit) {
      hx = x + 1;
      break;
    }
  }
  lx = lx - room < 0 ? 0 : lx - room;
  ly = ly - room < 0 ? 0 : ly - room;
  hx = hx + room;
  if (hx >= w) hx = w - 1;
  hy = hy + room;
  if (hy >= h) hy = h - 1;
  crop(p, lx, ly, hx, hy);
}

void pad(ppm_image *p, int left, int right, int top, int bottom, const guchar *color) {
  ppm_image tmp;
  newppm(&tmp, p->width + left + right, p->height + top + bottom);
  // Colours the whole image first, so the margins need no loops of their own once the source has
  // been copied in at (left, top).
  fill(&tmp, color);
  for (int y = 0; y < p->height; y++)
    std::memcpy(ppm_pixel(&tmp, left, y + top), ppm_pixel(p, 0, y), (size_t)p->width * 3);
  take(p, &tmp);
}

void edgepad(ppm_image *p, int left, int right, int top, int bottom) {
  ppm_image tmp;
  newppm(&tmp, p->width + left + right, p->height + top + bottom);
  const size_t row = (size_t)p->width * 3;
  for (int y = 0; y < tmp.height; y++) {
    // Rows outside the source are clamped to its first or last row: with top 2, rows 0 to 2 all
    // copy source row 0.
    int sy = y - top;
    if (sy < 0) sy = 0;
    if (sy >= p->height) sy = p->height - 1;
    std::memcpy(ppm_pixel(&tmp, left, y), ppm_pixel(p, 0, sy), row);
    // The margins copy the end pixels of the row just placed in tmp, so that copy must come first.
    // In the corners this repeats the source's corner pixel.
    for (int x = 0; x < left; x++) std::memcpy(ppm_pixel(&tmp, x, y), ppm_pixel(&tmp, left, y), 3);
    const int last = tmp.width - right - 1;
    for (int x = tmp.width - right; x < tmp.width; x++)
      std::memcpy(ppm_pixel(&tmp, x, y), ppm_pixel(&tmp, last, y), 3);
  }
  take(p, &tmp);
}

namespace {

// r, g and b are switches, not amounts: a channel whose switch is 0 stays as it is. table must
// have 256 entries.
void map_channels(ppm_image *p, const guchar *table, int r, int g, int b) {
  const size_t n = (size_t)p->width * p->height;
  for (size_t i = 0; i < n; i++) {
    guchar *k = p->pixels + i * 3;
    if (r) k[0] = table[k[0]];
    if (g) k[1] = table[k[1]];
    if (b) k[2] = table[k[2]];
  }
}

}  // namespace

void ppmgamma(ppm_image *p, float e, int r, int g, int b) {
  guchar table[256];
  if (e > 0) {
    // Values of e above 1 brighten the middle tones: e 2 maps 64 to 255 * sqrt(64 / 255), about
    // 127.7, cut to 127. Black and white stay put.
    for (int i = 0; i < 256; i++) table[i] = byte_of(255.0 * std::pow(i / 255.0, 1.0 / e));
  } else if (e < 0) {
    // A negative e fills the table from the other end with the curve for -e, so the image is
    // inverted too: 0 gives 255 and 255 gives 0.
    for (int i = 0; i < 256; i++) table[255 - i] = byte_of(255.0 * std::pow(i / 255.0, -1.0 / e));
  } else {
    // Kept apart because 1 / e has no value at 0. The chosen channels become 0.
    std::memset(table, 0, sizeof table);
  }
  map_channels(p, table, r, g, b);
}

void ppmbrightness(ppm_image *p, float e, int r, int g, int b) {
  guchar table[256];
  for (int i = 0; i < 256; i++) table[i] = (guchar)trunc_to_int((double)e * i);
  map_channels(p, table, r, g, b);
}

void blur(ppm_image *p, int xrad, int yrad) {
  if (xrad < 0) xrad = 0;
  if (yrad < 0) yrad = 0;
  const int w = p->width, h = p->height;
  ppm_image tmp;
  // The averages go to a second image because later windows still need the unblurred pixels.
  newppm(&tmp, w, h);
  // The box sum is the sum of column sums over the window, so the two
  // passes add exactly the pixels the box holds.
  std::vector<int> col((size_t)w * 3);
  for (int y = 0; y < h; y++) {
    const int v0 = y - yrad < 0 ? 0 : y - yrad, v1 = y + yrad >= h ? h - 1 : y + yrad;
    std::fill(col.begin(), col.end(), 0);
    for (int v = v0; v <= v1; v++) {
      const guchar *row = ppm_pixel(p, 0, v);
      for (int i = 0; i < w * 3; i++) col[i] += row[i];
    }
    const int cy = v1 - v0 + 1;
    for (int x = 0; x < w; x++) {
      // The window is cut off at the image's edges and count holds only the pixels left in it, so
      // borders do not darken. With xrad 2, column 0 of a 10-column image averages columns 0 to 2.
      const int u0 = x - xrad < 0 ? 0 : x - xrad, u1 = x + xrad >= w ? w - 1 : x + xrad;
      int s[3] = {0, 0, 0};
      for (int u = u0; u <= u1; u++)
        for (int c = 0; c < 3; c++) s[c] += col[(size_t)u * 3 + c];
      const int count = (u1 - u0 + 1) * cy;
      guchar *d = ppm_pixel(&tmp, x, y);
      for (int c = 0; c < 3; c++) d[c] = (guchar)(s[c] / count);
    }
  }
  take(p, &tmp);
}

// Spreads one dot over the four pixels around its position, by bilinear weights that add up to 1.
// At (2.5, 3) pixels (2, 3) and (3, 3) each take half of the colour and keep half of their own.
void putrgb(ppm_image *p, float xf, float yf, const guchar *color) {
  if (!(xf >= 0.0f && yf >= 0.0f)) return;
  // (int)xf >= width - 1 exactly when xf >= width - 1; testing the float
  // also keeps huge positions from being converted.
  if (!(xf < (float)(p->width - 1) && yf < (float)(p->height - 1))) return;
  // x + 1 and y + 1 now lie inside the image; for that reason a dot in the last column or row is
  // not drawn.
  const int x = (int)xf, y = (int)yf;
  const float fx = xf - (float)x, fy = yf - (float)y;
  const float w[4] = {(float)((1.0 - fx) * (1.0 - fy)), (float)((double)fx * (1.0 - fy)),
                      (float)((1.0 - fx) * (double)fy), (float)((double)fx * (double)fy)};
  guchar *k[4] = {ppm_pixel(p, x, y), ppm_pixel(p, x + 1, y), ppm_pixel(p, x, y + 1),
                  ppm_pixel(p, x + 1, y + 1)};
  for (int i = 0; i < 4; i++)
    for (int c = 0; c < 3; c++) k[i][c] = (guchar)(int)(k[i][c] * (1.0 - w[i]));
  for (int i = 0; i < 4; i++)
    for (int c = 0; c < 3; c++) k[i][c] = (guchar)(int)(k[i][c] + w[i] * (double)color[c]);
}

void drawline(ppm_image *p, float x1, float y1, float x2, float y2, const guchar *color) {
  // Coordinates far outside any image (or not numbers) would make the
  // single-precision steps stall; such lines are not drawn.
  const float limit = 1048576.0f;
  for (float v : {x1, y1, x2, y2})
    if (!(v > -limit && v < limit)) return;
  // The line advances one pixel at a time along its longer axis, so it has no gaps, and the ends
  // are swapped where needed so that the loop counts upwards. From (0, 0) to (4, 2), m is 0.5 and
  // y runs 0, 0.5, 1, 1.5, 2.
  if (std::fabs(y1 - y2) < std::fabs(x1 - x2)) {
    if (x1 > x2) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    const float m = (y2 - y1) / (x2 - x1);
    float y = y1;
    for (float x = x1; x <= x2; x += 1.0f) {
      putrgb(p, x, y, color);
      y += m;
    }
  } else {
    if (y1 > y2) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    // Equal y values here mean equal x values too, since y is the longer axis. m is then 0 and a
    // single dot is drawn.
    const float m = y2 != y1 ? (x2 - x1) / (y2 - y1) : 0.0f;
    float x = x1;
    for (float y = y1; y <= y2; y += 1.0f) {
      putrgb(p, x, y, color);
      x += m;
    }
  }
}

int readline(FILE *f, char *buffer, int len) {
  // At the end of the file the buffer may still hold the last comment line, so callers empty it
  // themselves when they get -1.
  do {
    if (std::fgets(buffer, len, f) == nullptr) return -1;
  } while (buffer[0] == '#');
  size_t n = std::strlen(buffer);
  while (n > 0 && (signed char)buffer[n - 1] <= 32) buffer[--n] = '\0';
  return 0;
}

void msb2lsb(guint32 *word) {
  guchar b[4];
  // Taking the bytes one by one makes the result the same on machines of either byte order.
  std::memcpy(b, word, 4);
  *word = ((guint32)b[0] << 24) | ((guint32)b[1] << 16) | ((guint32)b[2] << 8) | (guint32)b[3];
}

void loadppm(const char *fn, ppm_image *p) {
  const size_t len = std::strlen(fn);
  if (len >= 4 && std::strcmp(fn + len - 4, ".gbr") == 0) {
    loadgbr(fn, p);
    return;
  }
  FILE *f = open_resource(fn);
  // The old image is freed even if the file did not open, so pixels must be null or a buffer p
  // owns. Every path below then makes a new image.
  if (p->pixels) killppm(p);
  if (f == nullptr) {
    std::fprintf(stderr, "loadppm: Unable to open file \"%s\"!\n", fn);
    newppm(p, 10, 10);
    return;
  }
  char line[200];
  // A failed read becomes an empty line, which the tests below refuse like any wrong header.
  if (readline(f, line, sizeof line) < 0) line[0] = '\0';
  const bool color = std::strcmp(line, "P6") == 0;
  if (!color && std::strcmp(line, "P5") != 0) {
    std::fclose(f);
    std::printf("loadppm: File \"%s\" not PPM/PGM? (line=\"%s\")%c\n", fn, line, 7);
    std::fflush(stdout);
    newppm(p, 10, 10);
    return;
  }
  // The size line: the width at its start, the height after its first space.
  if (readline(f, line, sizeof line) < 0) line[0] = '\0';
  const char *space = std::strchr(line, ' ');
  const long width = header_number(line), height = space ? header_number(space + 1) : 0;
  // The INT_MAX tests come before the product, which keeps it within a 64-bit long.
  bool valid = space != nullptr && width > 0 && height > 0 && width <= INT_MAX &&
               height <= INT_MAX && width * height <= PPM_MAX_FILE_PIXELS;
  if (valid) {
    if (readline(f, line, sizeof line) < 0) line[0] = '\0';
    // Requiring 255 means that each sample is a single byte, as the reads below assume.
    valid = std::strcmp(line, "255") == 0;
  }
  if (!valid) {
    std::fclose(f);
    std::printf("loadppm: File \"%s\" not valid PPM/PGM? (line=\"%s\")%c\n", fn, line, 7);
    std::fflush(stdout);
    newppm(p, 10, 10);
    return;
  }
  newppm(p, (int)width, (int)height);
  const size_t npix = (size_t)width * (size_t)height;
  if (color) {
    read_some(f, p->pixels, npix * 3);
  } else {
    // Gray data has one byte per pixel, so it is read into its own buffer and then spread over the
    // three channels.
    std::vector<guchar> gray(npix, 0);
    read_some(f, gray.data(), npix);
    for (size_t i = 0; i < npix; i++) p->pixels[i * 3] = p->pixels[i * 3 + 1] = p->pixels[i * 3 + 2] = gray[i];
  }
  std::fclose(f);
}

void loadgbr(const char *fn, ppm_image *p) {
  FILE *f = open_resource(fn);
  if (p->pixels) killppm(p);
  if (f == nullptr) {
    std::fprintf(stderr, "loadgbr: Unable to open file \"%s\"!\n", fn);
    newppm(p, 10, 10);
    return;
  }
  guint32 header[7];
  const bool complete = std::fread(header, 1, sizeof header, f) == sizeof header;
  for (guint32 &word : header) msb2lsb(&word);
  const guint32 hsize = header[0], width = header[2], height = header[3];
  // The product is taken in 64 bits, where two values up to INT_MAX cannot overflow.
  if (!complete || width == 0 || height == 0 || width > INT_MAX || height > INT_MAX ||
      (guint64)width * height > (guint64)PPM_MAX_FILE_PIXELS) {
    std::fclose(f);
    std::fprintf(stderr, "loadgbr: File \"%s\" is not a valid brush file!\n", fn);
    newppm(p, 10, 10);
    return;
  }
  newppm(p, (int)width, (int)height);
  // hsize counts from the start of the file, so the seek passes over whatever follows the seven
  // words read above. If it fails, the image stays black at the size the header gave.
  if (std::fseek(f, (long)hsize, SEEK_SET) == 0) {
    std::vector<guchar> row(width);
    for (guint32 y = 0; y < height; y++) {
      const size_t got = std::fread(row.data(), 1, width, f);
      guchar *d = ppm_pixel(p, 0, (int)y);
      // Only the bytes really read are spread, so the rest of a short row and all rows below it
      // stay black.
      for (size_t x = 0; x < got; x++) d[x * 3] = d[x * 3 + 1] = d[x * 3 + 2] = row[x];
      if (got < width) break;
    }
  }
  std::fclose(f);
}

int saveppm(const ppm_image *p, const char *fn) {
  FILE *f = std::fopen(fn, "wb");
  if (f == nullptr) return -1;
  std::fprintf(f, "P6\n%d %d\n255\n", p->width, p->height);
  std::fwrite(p->pixels, 1, ppm_bytes(p->width, p->height), f);
  // The error flag has to be read before fclose ends the stream. fclose can fail as well when it
  // writes out the last buffered bytes, so both results count.
  const bool failed = std::ferror(f) != 0;
  return (std::fclose(f) != 0 || failed) ? -1 : 0;
}

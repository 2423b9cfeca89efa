// The mosaic's inner loops on a 2048 x 2048 photograph (a sample photo
// scaled up bilinearly) with the default settings, against plain
// transcriptions of the formulas: the gradient passes (column by column and
// row by row through line buffers, every tap clamped, integer division),
// the localisation, and the tile rendering (per tile scan tables over the
// whole extent, freshly allocated, every pixel through a bounds check).
// Each fast path is checked against its transcription's bytes before it is
// timed. With --write-photo PATH the program saves the photo as PPM and
// exits (the end-to-end runs of run-bench use it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gradients.h"
#include "kelo_testing.h"
#include "render.h"

namespace {

constexpr int kSide = 2048, kBpp = 3;

// Built once on the first call and shared from then on. Sample positions are pixel centres: for a
// source 512 wide, x = 0 maps to fx = -0.375, whose floor of -1 clamps to column 0 with weight 0,
// so the border repeats the edge pixel instead of reading outside the source.
const std::vector<guchar> &photo() {
  static const std::vector<guchar> big = [] {
    const kelo_testing::Pixels p = kelo_testing::read_image(MOSAIC_BENCH_PHOTO);
    std::vector<guchar> out((size_t)kSide * kSide * kBpp);
    for (int y = 0; y < kSide; y++)
      for (int x = 0; x < kSide; x++) {
        const double fx = (x + 0.5) * p.width / kSide - 0.5, fy = (y + 0.5) * p.height / kSide - 0.5;
        const int x0 = std::clamp((int)std::floor(fx), 0, p.width - 1), y0 = std::clamp((int)std::floor(fy), 0, p.height - 1);
        const int x1 = std::min(x0 + 1, p.width - 1), y1 = std::min(y0 + 1, p.height - 1);
        const double ax = std::clamp(fx - x0, 0.0, 1.0), ay = std::clamp(fy - y0, 0.0, 1.0);
        for (int b = 0; b < kBpp; b++) {
          const double top = p.at(x0, y0)[b] * (1 - ax) + p.at(x1, y0)[b] * ax;
          const double bottom = p.at(x0, y1)[b] * (1 - ax) + p.at(x1, y1)[b] * ax;
          out[((size_t)y * kSide + x) * kBpp + b] = (guchar)std::lround(top * (1 - ay) + bottom * ay);
        }
      }
    return out;
  }();
  return big;
}

// Ends the whole program with status 1, so a benchmark whose check fails reports no time.
[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "mosaic_bench: %s differs from the plain transcription\n", what);
  std::exit(1);
}

// ---- Plain transcription of the gradient passes -----------------------------

struct PlainKernel {
  // Weights for the offsets -3 to 3 around a pixel; the weighted sum is divided by divisor.
  int taps[7];
  int divisor;
};

// Filters one line of n pixels, each channel by itself; taps past either end reuse the end pixel.
// The division truncates toward zero before 128 is added, and that order shows in the bytes: with
// the derivative taps, a step from 255 down to 0 sums to -58905, which over 462 gives -127 and so
// 1, where adding the bias before dividing would give 0.
void plain_convolve(const guchar *line, int *acc, guchar *out, int n, int bpp, const PlainKernel &k,
                    bool derivative) {
  for (int p = 0; p < n; p++)
    for (int b = 0; b < bpp; b++) {
      int sum = 0;
      for (int t = -3; t <= 3; t++) sum += k.taps[t + 3] * line[std::clamp(p + t, 0, n - 1) * bpp + b];
      acc[p * bpp + b] = sum;
    }
  for (int i = 0; i < n * bpp; i++) {
    const int v = acc[i] / k.divisor + (derivative ? 128 : 0);
    out[i] = (guchar)std::clamp(v, 0, 255);
  }
}

// Filters the columns into dest, then filters the rows of dest in place. Type 0 takes the
// derivative along rows and type 1 along columns, with smoothing in the other direction. The first
// pass is already rounded to bytes when the second reads it, so swapping the passes could change
// the result.
void plain_gaussian_deriv(const guchar *src, guchar *dest, int w, int h, int bpp, int type) {
  // The smoothing taps add up to 635, so a flat area keeps its value; the derivative taps add up
  // to 0, so a flat area comes out as 128.
  const PlainKernel smooth = {{2, 34, 154, 255, 154, 34, 2}, 635};
  const PlainKernel deriv = {{-8, -69, -154, 0, 154, 69, 8}, 462};
  const int longest = std::max(w, h);
  std::vector<guchar> in((size_t)longest * bpp), out((size_t)longest * bpp);
  std::vector<int> acc((size_t)longest * bpp);
  for (int x = 0; x < w; x++) {
    for (int y = 0; y < h; y++) std::memcpy(&in[(size_t)y * bpp], &src[((size_t)y * w + x) * bpp], bpp);
    plain_convolve(in.data(), acc.data(), out.data(), h, bpp, type == 1 ? deriv : smooth, type == 1);
    for (int y = 0; y < h; y++) std::memcpy(&dest[((size_t)y * w + x) * bpp], &out[(size_t)y * bpp], bpp);
  }
  for (int y = 0; y < h; y++) {
    std::memcpy(in.data(), &dest[(size_t)y * w * bpp], (size_t)w * bpp);
    plain_convolve(in.data(), acc.data(), out.data(), w, bpp, type == 0 ? deriv : smooth, type == 0);
    std::memcpy(&dest[(size_t)y * w * bpp], out.data(), (size_t)w * bpp);
  }
}

// Fills the three maps with one byte per pixel. Each direction keeps the largest biased byte among
// the channels, so 20, 128 and 140 give 140; the magnitude is then measured from 128, the level of
// no change.
void plain_find_gradients(const guchar *src, int w, int h, int bpp, GradientBuffers *g) {
  const size_t n = (size_t)w * h;
  g->h_grad.assign(n, 0), g->v_grad.assign(n, 0), g->m_grad.assign(n, 0);
  std::vector<guchar> shadow(n * bpp);
  for (int type = 0; type < 2; type++) {
    plain_gaussian_deriv(src, shadow.data(), w, h, bpp, type);
    guchar *map = type == 0 ? g->h_grad.data() : g->v_grad.data();
    for (size_t i = 0; i < n; i++) {
      guchar m = 0;
      for (int b = 0; b < bpp; b++) m = std::max(m, shadow[i * bpp + b]);
      map[i] = m;
    }
  }
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const size_t e = (size_t)y * w + x;
      // The outermost pixels get 7, just under the 7.5 that plain_process asks of an edge pixel,
      // so the image border does not count as an edge. Inside, the largest possible root is about
      // 181, which fits a byte.
      if (y == 0 || y == h - 1 || x == 0 || x == w - 1)
        g->m_grad[e] = 7;
      else
        g->m_grad[e] = (guchar)std::sqrt((double)((g->h_grad[e] - 128) * (g->h_grad[e] - 128) +
                                                  (g->v_grad[e] - 128) * (g->v_grad[e] - 128)));
    }
}

// ---- Plain transcription of the tile rendering --------------------------------

struct Plain {
  MosaicParams mv;
  double light_x, light_y, scale;
  guchar fore[4], back[4];
  const guchar *src;
  guchar *dest;
  int x1, y1, x2, y2, bpp;
  const GradientBuffers *g;
  // Scratch for the polygon being filled: plain_fill sets one entry per edge before
  // plain_spec_contrib reads them.
  EdgeLight vecs[MAX_POINTS];
};

// Widens the span of each row the edge crosses, taking x at the middle of the row. The edge (0,0)
// to (4,2) has slope 2 and gives x = 1 in row 0 and x = 3 in row 1. The lower end row is left out
// and horizontal edges add nothing. The caller must start left high and right low, and offset is
// the row stored at index 0.
void plain_convert_segment(int xa, int ya, int xb, int yb, int offset, int *left, int *right) {
  if (ya > yb) std::swap(xa, xb), std::swap(ya, yb);
  if (ya == yb) return;
  const double slope = (double)(xb - xa) / (yb - ya);
  double x = xa + slope * 0.5;
  for (int y = ya; y < yb; y++) {
    const int i = y - offset;
    if (x < left[i]) left[i] = (int)x;
    if (x > right[i]) right[i] = (int)x;
    x += slope;
  }
}

// Stores the edge's unit normal and its dot product with the light direction. An edge from (0,0)
// to (10,0) has normal (0,1), so its light is light_y. An edge of no length gets a zero normal and
// no light, which avoids dividing by zero.
void plain_spec_vec(Plain &P, EdgeLight *v, int xs, int ys, int xe, int ye) {
  v->base_x = xs, v->base_y = ys;
  const double len = std::sqrt((double)(xe - xs) * (xe - xs) + (double)(ye - ys) * (ye - ys));
  if (len > 0) v->norm_x = (ys - ye) / len, v->norm_y = (xe - xs) / len;
  else v->norm_x = v->norm_y = 0;
  v->light = v->norm_x * P.light_x + v->norm_y * P.light_y;
}

// Sums the light of the edges near a point, by distance to each edge's line: in full below 1, then
// fading linearly to nothing at tile_height. With a height of 4, a distance of 2 counts half. A
// ROUGH surface draws one random number per edge and call, so the order of pixels and edges
// decides the result.
double plain_spec_contrib(Plain &P, int n, double x, double y) {
  double sum = 0;
  for (int i = 0; i < n; i++) {
    double dist = std::fabs((x - P.vecs[i].base_x) * P.vecs[i].norm_x + (y - P.vecs[i].base_y) * P.vecs[i].norm_y);
    if (P.mv.tile_surface == ROUGH) dist = dist - dist * (std::rand() / 2147483647.0);
    if (dist < 1) sum += P.vecs[i].light;
    else if (dist <= P.mv.tile_height) sum += (1 - dist / P.mv.tile_height) * P.vecs[i].light;
  }
  return sum * 0.25;
}

// Both fills; colour is null for the image fill.
void plain_fill(Plain &P, const TilePoly &poly, const guchar *colour, double amount) {
  // Antialiasing splits each pixel into 3 x 3 samples worth 255 each, averaged into a coverage: 4
  // of 9 samples give 1020 / 9 = 113. Without it the coverage is 0 or 255.
  const int sub = P.mv.antialiasing ? 3 : 1, sub2 = sub * sub, n = poly.npts;
  for (int i = 0; i < n; i++) {
    const GridVertex &a = poly.pts[i == 0 ? n - 1 : i - 1], &b = poly.pts[i];
    plain_spec_vec(P, &P.vecs[i], (int)a.x, (int)a.y, (int)b.x, (int)b.y);
  }
  double mnx, mny, mxx, mxy;
  polygon_extents(&poly, &mnx, &mny, &mxx, &mxy);
  const int xmin = (int)mnx, ymin = (int)mny, xmax = (int)mxx, ymax = (int)mxy;
  const int rows = (ymax - ymin) * sub, cols = (xmax - xmin) * sub;
  int *left = (int *)std::malloc(sizeof(int) * (rows + 1)), *right = (int *)std::malloc(sizeof(int) * (rows + 1));
  int *acc = (int *)std::malloc(sizeof(int) * (cols + 1));
  // Spans start inside out, so a row that no edge touches stays empty.
  for (int i = 0; i < rows; i++) left[i] = xmax * sub, right[i] = xmin * sub;
  for (int i = 0; i < n; i++) {
    const GridVertex &a = poly.pts[i == 0 ? n - 1 : i - 1], &b = poly.pts[i];
    plain_convert_segment((int)a.x * sub, (int)a.y * sub, (int)b.x * sub, (int)b.y * sub, ymin * sub, left, right);
  }
  for (int i = 0; i < rows; i++) {
    // The accumulator gathers the sub rows of one pixel row: it is cleared at the first of them
    // and turned into pixels only after the last.
    if (i % sub == 0) std::memset(acc, 0, sizeof(int) * cols);
    for (int j = left[i]; j < right[i]; j++) acc[j - xmin * sub] += 255;
    if ((i + 1) % sub != 0) continue;
    const int y = i / sub + ymin;
    if (y < P.y1 || y >= P.y2) continue;
    for (int j = 0; j < cols; j += sub) {
      const int x = j / sub + xmin;
      if (x < P.x1 || x >= P.x2) continue;
      int sum = 0;
      for (int m = 0; m < sub; m++) sum += acc[j + m];
      const int coverage = sum / sub2;
      if (coverage <= 0) continue;
      // i is still the last sub row here, so with antialiasing the light is taken two thirds of a
      // pixel down but at the pixel's left side. Coming after the bounds and coverage tests, it
      // draws random numbers only for pixels that get painted.
      const double relief = plain_spec_contrib(P, n, (double)j / sub + xmin, (double)i / sub + ymin);
      const size_t e = ((size_t)(y - P.y1) * (P.x2 - P.x1) + (x - P.x1)) * P.bpp;
      for (int b = 0; b < P.bpp; b++) {
        const int p = colour ? colour[b] : P.src[e + b];
        // Negative relief pulls the value toward back, positive toward fore: a value of 200 with
        // fore 255 and relief 0.5 gains (int)27.5 = 27.
        const int diff = relief < 0 ? p - P.back[b] : P.fore[b] - p;
        int v;
        // A flat colour already contains amount, added by plain_poly_color; the image fill adds it
        // here, pixel by pixel, and clamps before blending with the background.
        if (colour) {
          v = (coverage * (p + (int)(relief * diff)) + P.back[b] * (255 - coverage)) / 255;
        } else {
          v = std::clamp((int)(p + (int)(relief * diff) + amount), 0, 255);
          v = (v * coverage + P.back[b] * (255 - coverage)) / 255;
        }
        P.dest[e + b] = (guchar)std::clamp(v, 0, 255);
      }
    }
  }
  std::free(left), std::free(right), std::free(acc);
}

// Calls visit (x, y) for the covered pixels of the selection.
template <typename Visit>
void plain_pixels(Plain &P, const TilePoly &poly, Visit visit) {
  // Uses one sample per pixel whatever the antialiasing setting; spans include left and exclude
  // right, and pixels outside the selection are skipped.
  double mnx, mny, mxx, mxy;
  polygon_extents(&poly, &mnx, &mny, &mxx, &mxy);
  const int ymin = (int)mny, rows = (int)mxy - ymin;
  int *left = (int *)std::malloc(sizeof(int) * (rows + 1)), *right = (int *)std::malloc(sizeof(int) * (rows + 1));
  for (int i = 0; i < rows; i++) left[i] = (int)mxx, right[i] = (int)mnx;
  const int n = poly.npts;
  for (int i = 0; i < n; i++) {
    const GridVertex &a = poly.pts[i == 0 ? n - 1 : i - 1], &b = poly.pts[i];
    plain_convert_segment((int)a.x, (int)a.y, (int)b.x, (int)b.y, ymin, left, right);
  }
  for (int i = 0; i < rows; i++) {
    const int y = ymin + i;
    if (y < P.y1 || y >= P.y2) continue;
    for (int x = left[i]; x < right[i]; x++)
      if (x >= P.x1 && x < P.x2) visit(x, y);
  }
  std::free(left), std::free(right);
}

void plain_poly_color(Plain &P, const TilePoly &poly, guchar *colour, double amount) {
  long sum[4] = {0, 0, 0, 0}, count = 0;
  plain_pixels(P, poly, [&](int x, int y) {
    const size_t e = ((size_t)(y - P.y1) * (P.x2 - P.x1) + (x - P.x1)) * P.bpp;
    for (int b = 0; b < P.bpp; b++) sum[b] += P.src[e + b];
    count++;
  });
  // When no pixel of the polygon lies in the selection, colour keeps what the previously averaged
  // tile left in it, since plain_grid_render passes one buffer for all tiles.
  if (count)
    for (int b = 0; b < P.bpp; b++) colour[b] = (guchar)std::clamp((int)(sum[b] / count + amount), 0, 255);
}

// The average is taken over the full polygon, before it is shrunk in place about (cx, cy) to open
// the spacing between tiles.
void plain_paint(Plain &P, TilePoly *poly, double cx, double cy, guchar *colour, double amount) {
  if (P.mv.color_averaging) plain_poly_color(P, *poly, colour, amount);
  for (int i = 0; i < poly->npts; i++) {
    poly->pts[i].x = (poly->pts[i].x - cx) * P.scale + cx;
    poly->pts[i].y = (poly->pts[i].y - cy) * P.scale + cy;
  }
  plain_fill(P, *poly, P.mv.color_averaging ? colour : nullptr, amount);
}

void plain_process(Plain &P, TilePoly *poly, bool may_split, guchar *colour, bool vary) {
  // The draws must come in the same number and order as in grid_render, as both start from the
  // same seed and their bytes are compared. The sign is drawn even when amount is 0.
  double amount = vary ? fp_rand(P.mv.color_variation) : 0;
  if (std::rand() % 2 == 0) amount = -amount;
  amount *= 127;
  double dx = 0, dy = 0, lx = 0, ly = 0;
  long edges = 0, pixels = 0;
  plain_pixels(P, *poly, [&](int x, int y) {
    pixels++;
    const size_t e = (size_t)(y - P.y1) * (P.x2 - P.x1) + (x - P.x1);
    if (P.g->m_grad[e] > 7.5) dx += P.g->h_grad[e], dy += P.g->v_grad[e], lx += x, ly += y, edges++;
  });
  if (pixels) {
    // At most one edge pixel in ten counts as no edge: 10 of 100 resets the direction to the
    // neutral 128, while 11 of 100 is averaged. The averaging branch therefore has at least one
    // edge pixel to divide by.
    if ((double)edges / pixels <= 0.1) dx = dy = 128, lx = ly = 0;
    else dx /= edges, dy /= edges, lx /= edges, ly /= edges;
  }
  const double strength = std::sqrt((dx - 128) * (dx - 128) + (dy - 128) * (dy - 128));
  double cx, cy;
  polygon_find_center(poly, &cx, &cy);
  const double d = std::sqrt((lx - cx) * (lx - cx) + (ly - cy) * (ly - cy));
  // A tile is split only along a clear edge whose mean position lies within a quarter of tile_size
  // from the centre, for instance closer than 3.75 for a size of 15.
  if (!(strength > 7.5 && 2 * d / P.mv.tile_size < 0.5 && may_split)) {
    plain_paint(P, poly, cx, cy, colour, amount);
    return;
  }
  // plain_paint later scales each half about the same centre, so dividing by the scale here leaves
  // exactly half of tile_spacing on each side of the cut.
  const double gap = P.mv.tile_spacing / (2 * P.scale);
  polygon_translate(poly, -cx, -cy);
  const double gx = dx - 128, gy = dy - 128, mag = std::sqrt(gx * gx + gy * gy);
  // The cut runs at right angles to the gradient, through a point moved off the centre by gap.
  // Reversing both vectors after the first pass yields the other half. mag cannot be 0, as
  // strength was above 7.5.
  GridVertex l = {-gy / mag, gx / mag}, o = {-gx / mag * gap, -gy / mag * gap};
  for (int half = 0; half < 2; half++) {
    TilePoly out;
    polygon_reset(&out);
    clip_poly(l, o, *poly, &out);
    polygon_translate(&out, cx, cy);
    if (out.npts) plain_paint(P, &out, cx, cy, colour, amount);
    l = {-l.x, -l.y}, o = {-o.x, -o.y};
  }
}

void plain_grid_render(const MosaicGrid &grid, const GradientBuffers &g, const MosaicCanvas &c,
                       guchar *dest) {
  Plain P{c.mvals, c.light_x, c.light_y, c.scale, {}, {}, c.src, dest, c.x1, c.y1, c.x2, c.y2, c.bpp, &g, {}};
  std::memcpy(P.fore, c.fore, 4), std::memcpy(P.back, c.back, 4);
  // Pixels that no tile covers keep this background.
  for (int i = 0; i < (c.x2 - c.x1) * (c.y2 - c.y1); i++) std::memcpy(dest + (size_t)i * c.bpp, c.back, c.bpp);
  const int total = (grid.grid_cols + 1) * (grid.grid_rows + 1);
  const int threshold = (int)(total * c.mvals.color_variation);
  guchar colour[4] = {0, 0, 0, 0};
  TilePoly poly;
  for (int r = -1; r < grid.grid_rows; r++)
    for (int col = -1; col < grid.grid_cols; col++) {
      // Drawn once per cell and shared by its tiles: with 100 cells and a variation of 0.2 the
      // threshold is 20, so about one cell in five varies.
      const bool vary = std::rand() % total < threshold;
      for (const TileShape &shape : grid_cell_tiles(c.mvals.tile_type)) {
        polygon_reset(&poly);
        for (int i = 0; i < shape.npts; i++) {
          const TileCorner &k = shape.corners[i];
          const GridVertex &v = grid.at(r + k.dr, (gint64)(col + k.dc) * grid.grid_multiple + k.k);
          polygon_add_point(&poly, v.x, v.y);
        }
        plain_process(P, &poly, shape.may_split, colour, vary);
      }
    }
}

// ---- The benchmarks ---------------------------------------------------------------

const GradientBuffers &maps() {
  // The maps are computed and checked once, on first use. Benchmarks call maps() ahead of their
  // loop to keep that cost out of the timing.
  static const GradientBuffers g = [] {
    GradientBuffers fast, plain;
    find_gradients(photo().data(), kSide, kSide, kBpp, std_dev, &fast, nullptr);
    plain_find_gradients(photo().data(), kSide, kSide, kBpp, &plain);
    if (fast.h_grad != plain.h_grad || fast.v_grad != plain.v_grad || fast.m_grad != plain.m_grad)
      fail("the gradient maps");
    return fast;
  }();
  return g;
}

MosaicParams params_of(int type, int aa) {
  MosaicParams p = mosaic_default_params;
  p.tile_type = type;
  p.antialiasing = aa;
  return p;
}

// Seeds rand first, so equal parameters start from the same random state on each call.
MosaicGrid localized(const MosaicParams &p) {
  MosaicGrid grid;
  std::srand(1);
  grid_create(&grid, p, 0, 0, kSide, kSide);
  grid_localize(&grid, p, maps().m_grad.data(), 0, 0, kSide, kSide);
  return grid;
}

// The canvas only points at the photo and at dest, so dest must outlive it.
MosaicCanvas canvas_of(const MosaicParams &p, guchar *dest) {
  MosaicCanvas c;
  const guchar none[3] = {0, 0, 0};
  mosaic_canvas_setup(&c, p, none, none, FALSE, kBpp);
  c.src = photo().data();
  c.dest = dest;
  c.x2 = c.y2 = kSide;
  return c;
}

void BM_Gradients(benchmark::State &state) {
  maps();
  GradientBuffers g;
  for (auto _ : state) {
    find_gradients(photo().data(), kSide, kSide, kBpp, std_dev, &g, nullptr);
    benchmark::DoNotOptimize(g.m_grad.data());
  }
}

void BM_GradientsPlain(benchmark::State &state) {
  GradientBuffers g;
  for (auto _ : state) {
    plain_find_gradients(photo().data(), kSide, kSide, kBpp, &g);
    benchmark::DoNotOptimize(g.m_grad.data());
  }
}

void BM_Localize(benchmark::State &state) {
  const MosaicParams p = params_of((int)state.range(0), 1);
  maps();
  for (auto _ : state) {
    // Each iteration times the creation of the grid as well as its localisation.
    MosaicGrid grid = localized(p);
    benchmark::DoNotOptimize(grid.vertices.data());
  }
}

void BM_Render(benchmark::State &state) {
  const MosaicParams p = params_of((int)state.range(0), (int)state.range(1));
  const MosaicGrid grid = localized(p);
  const GradientBuffers &g = maps();
  std::vector<guchar> fast(photo().size()), plain(photo().size());
  MosaicCanvas c = canvas_of(p, fast.data());
  const GradientMaps m{g.h_grad.data(), g.v_grad.data(), g.m_grad.data()};
  std::srand(1);
  grid_render(grid, m, &c, nullptr);
  // Both renderers must start from the same seed, or their random draws, and so their bytes, would
  // differ.
  std::srand(1);
  plain_grid_render(grid, g, c, plain.data());
  if (fast != plain) fail("the rendered tiles");
  for (auto _ : state) {
    // Reseeding gives each iteration the same tiles to draw, and so the same work.
    std::srand(1);
    grid_render(grid, m, &c, nullptr);
    benchmark::DoNotOptimize(fast.data());
  }
}

void BM_RenderPlain(benchmark::State &state) {
  const MosaicParams p = params_of((int)state.range(0), (int)state.range(1));
  const MosaicGrid grid = localized(p);
  std::vector<guchar> plain(photo().size());
  const MosaicCanvas c = canvas_of(p, plain.data());
  for (auto _ : state) {
    std::srand(1);
    plain_grid_render(grid, maps(), c, plain.data());
    benchmark::DoNotOptimize(plain.data());
  }
}

void tile_args(benchmark::internal::Benchmark *b) {
  // Six runs, with the tile type as range(0) and antialiasing as range(1), the order in which the
  // render benchmarks read them.
  for (int type : {SQUARES, HEXAGONS, OCTAGONS})
    for (int aa : {0, 1}) b->Args({type, aa});
}

BENCHMARK(BM_Gradients)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GradientsPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Localize)->Arg(SQUARES)->Arg(HEXAGONS)->Arg(OCTAGONS)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Render)->Apply(tile_args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderPlain)->Apply(tile_args)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::string(argv[1]) == "--write-photo") {
    FILE *f = std::fopen(argv[2], "wb");
    if (f == nullptr) return 1;
    std::fprintf(f, "P6\n%d %d\n255\n", kSide, kSide);
    const bool ok = std::fwrite(photo().data(), 1, photo().size(), f) == photo().size();
    // fclose is called first so that the file is closed even after a short write, and an error
    // while flushing also yields status 1.
    return std::fclose(f) == 0 && ok ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

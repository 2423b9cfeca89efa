// The flare over a 2048 x 2048 RGB picture (the default flare, radius 600 at
// the centre of a flat grey picture): the computation per pixel against the
// plain transcription of the formulas (tests/reference.h), and the adaptive
// supersampler at depth 3, driven a row at a time as the plug-in drives it,
// against the plain supersampler and against the same picture rendered
// without it, on the flare and on an area the flare does not reach. Before
// any timing the computation and the transcription, and the supersamplers
// and the plain one over the transcription, are checked to give the same
// bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "asupsample.h"
#include "calc.h"
#include "flare_samples.h"
#include "reference.h"

namespace {

namespace ref = glarex_reference;

constexpr int kSize = 2048;
constexpr double kRadius = 600;

struct Scene {
  Glarex flare = default_glarex;
  std::vector<guchar> source;  // RGB
  double xc, yc;
};

// Kinds: 0 the flare at the centre of a flat grey picture; 1 the same
// picture with the flare far outside (every sample equal); 2 the flare over
// a picture of varying bytes (for the byte check).
Scene make_scene(int kind) {
  Scene s;
  s.source.resize((size_t)kSize * kSize * 3);
  for (size_t i = 0; i < s.source.size(); i++)
    s.source[i] = kind == 2 ? (guchar)((i * 2654435761u) >> 24) : 90;
  s.xc = kind == 1 ? -5000 : kSize / 2;
  s.yc = kind == 1 ? -5000 : kSize / 2;
  return s;
}

void setup_calc(Scene &s) {
  calc_init_params(&s.flare, CALC_GLOW | CALC_RAYS | CALC_SFLARE, s.xc, s.yc, kRadius, 0, 0,
                   60, 400);
  while (calc_init_progress()) {
  }
}

void render_calc(const Scene &s, std::vector<guchar> &out) {
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) {
      const guchar *p = &s.source[((size_t)y * kSize + x) * 3];
      const guchar src[4] = {p[0], p[1], p[2], 255};
      guchar pix[4];
      calc_glarex_pix(pix, x, y, src);
      memcpy(&out[((size_t)y * kSize + x) * 3], pix, 3);
    }
}

void render_plain(const Scene &s, const ref::Flare &f, std::vector<guchar> &out) {
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) {
      const guchar *p = &s.source[((size_t)y * kSize + x) * 3];
      const ref::Pix c = ref::flare(f, x, y, {{p[0], p[1], p[2], 255}});
      guchar *d = &out[((size_t)y * kSize + x) * 3];
      for (int k = 0; k < 3; k++) d[k] = (guchar)c.c[k];
    }
}

struct SuperData {
  const Scene *scene;
  std::vector<guchar> *out;
  std::vector<guchar> row;  // RGBA pixels of a row of samples
  const ref::Flare *plain = nullptr;  // for plain_render
};

// The source pixel (px, py) as RGBA; black outside the picture.
void source_rgba(const Scene &s, int px, int py, guchar *rgba) {
  rgba[0] = rgba[1] = rgba[2] = 0;
  rgba[3] = 255;
  if (px >= 0 && px < kSize && py >= 0 && py < kSize)
    memcpy(rgba, &s.source[((size_t)py * kSize + px) * 3], 3);
}

void super_render(gdouble x, gdouble y, SupersampleColor *c, gpointer data) {
  const Scene &s = *static_cast<SuperData *>(data)->scene;
  guchar src[4], pix[4];
  source_rgba(s, flare_sample_source(x), flare_sample_source(y), src);
  calc_glarex_pix(pix, x, y, src);
  flare_sample_color(c, pix);
}

// The same from the plain transcription of the formulas.
void plain_render(gdouble x, gdouble y, SupersampleColor *c, gpointer data) {
  const auto *d = static_cast<SuperData *>(data);
  guchar src[4];
  source_rgba(*d->scene, (int)std::floor(x + 0.5), (int)std::floor(y + 0.5), src);
  const ref::Pix p = ref::flare(*d->plain, x, y, {{src[0], src[1], src[2], src[3]}});
  c->r = p.c[0] / 255.0;
  c->g = p.c[1] / 255.0;
  c->b = p.c[2] / 255.0;
  c->a = p.c[3] / 255.0;
}

void super_render_row(gint x1, gint n, gdouble xoffset, gdouble y, SupersampleColor *colors,
                      gpointer data) {
  auto *d = static_cast<SuperData *>(data);
  d->row.resize((size_t)n * 4);
  const int py = flare_sample_source(y);
  guchar *pixels = d->row.data();
  for (int j = 0; j < n; j++, pixels += 4)
    source_rgba(*d->scene, flare_sample_source((gdouble)(x1 + j) + xoffset), py, pixels);
  flare_sample_row(colors, x1, n, xoffset, y, d->row.data());
}

void super_put(gint x, gint y, SupersampleColor c, gpointer data) {
  guchar *d = &(*static_cast<SuperData *>(data)->out)[((size_t)y * kSize + x) * 3];
  d[0] = (guchar)(c.r * 255);
  d[1] = (guchar)(c.g * 255);
  d[2] = (guchar)(c.b * 255);
}

void super_put_row(gint x1, gint n, gint y, const SupersampleColor *colors, gpointer data) {
  guchar *d = &(*static_cast<SuperData *>(data)->out)[((size_t)y * kSize + x1) * 3];
  for (int j = 0; j < n; j++, d += 3) {
    d[0] = (guchar)(colors[j].r * 255);
    d[1] = (guchar)(colors[j].g * 255);
    d[2] = (guchar)(colors[j].b * 255);
  }
}

// The supersampler a row at a time, as the plug-in drives it.
gulong supersample_rows(int x1, int y1, int x2, int y2, SuperData &data) {
  return adaptive_supersample_rows(x1, y1, x2, y2, 3, 0.2, super_render, super_render_row, &data,
                                   super_put_row, &data, nullptr, nullptr);
}

// The supersampler as written: the pixel's block copied in from the row
// buffers and out again, ready flags cleared, columns exchanged.
struct PlainEntry {
  bool ready;
  SupersampleColor c;
};

gulong plain_sub_pixel(int max_depth, int depth, std::vector<PlainEntry> &block, int x, int y,
                       int bx1, int by1, int bx3, int by3, double threshold, int s,
                       SupersampleRenderFunc render, SupersampleColor *color, void *data) {
  gulong count = 0;
  const int h = s / 2;
  SupersampleColor c[4];
  const int corners[4][2] = {{bx1, by1}, {bx3, by1}, {bx1, by3}, {bx3, by3}};
  for (int i = 0; i < 4; i++) {
    PlainEntry &e = block[(size_t)corners[i][1] * (s + 1) + corners[i][0]];
    if (!e.ready) {
      render(x + (double)(corners[i][0] - h) / s, y + (double)(corners[i][1] - h) / s, &e.c,
             data);
      e.ready = true;
      count++;
    }
    c[i] = e.c;
  }
  auto dist = [](const SupersampleColor &a, const SupersampleColor &b) {
    return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b) +
           std::fabs(a.a - b.a);
  };
  if (depth <= max_depth &&
      (dist(c[0], c[1]) >= threshold || dist(c[0], c[2]) >= threshold ||
       dist(c[0], c[3]) >= threshold || dist(c[1], c[2]) >= threshold ||
       dist(c[1], c[3]) >= threshold || dist(c[2], c[3]) >= threshold)) {
    const int bx2 = (bx1 + bx3) / 2, by2 = (by1 + by3) / 2;
    count += plain_sub_pixel(max_depth, depth + 1, block, x, y, bx1, by1, bx2, by2, threshold, s,
                             render, &c[0], data);
    count += plain_sub_pixel(max_depth, depth + 1, block, x, y, bx2, by1, bx3, by2, threshold, s,
                             render, &c[1], data);
    count += plain_sub_pixel(max_depth, depth + 1, block, x, y, bx1, by2, bx2, by3, threshold, s,
                             render, &c[2], data);
    count += plain_sub_pixel(max_depth, depth + 1, block, x, y, bx2, by2, bx3, by3, threshold, s,
                             render, &c[3], data);
  }
  color->r = (c[0].r + c[1].r + c[2].r + c[3].r) * 0.25;
  color->g = (c[0].g + c[1].g + c[2].g + c[3].g) * 0.25;
  color->b = (c[0].b + c[1].b + c[2].b + c[3].b) * 0.25;
  color->a = (c[0].a + c[1].a + c[2].a + c[3].a) * 0.25;
  return count;
}

gulong plain_supersample(int x1, int y1, int x2, int y2, int max_depth, double threshold,
                         SupersampleRenderFunc render, SupersamplePutPixelFunc put, void *data) {
  const int s = 1 << max_depth, width = x2 - x1 + 1;
  std::vector<PlainEntry> top((size_t)s * width + 1), bot(top.size()),
      block((size_t)(s + 1) * (s + 1));
  gulong count = 0;
  for (int y = y1; y <= y2; y++) {
    for (auto &e : bot) e.ready = false;
    for (int by = 0; by <= s; by++) block[(size_t)by * (s + 1)].ready = false;
    for (int x = x1; x <= x2; x++) {
      const size_t i = (size_t)(x - x1) * s;
      for (int by = 1; by <= s; by++)
        for (int bx = 1; bx <= s; bx++) block[(size_t)by * (s + 1) + bx].ready = false;
      for (int bx = 0; bx <= s; bx++) block[bx] = top[i + bx];
      SupersampleColor color;
      count += plain_sub_pixel(max_depth, 1, block, x, y, 0, 0, s, s, threshold, s, render,
                               &color, data);
      put(x, y, color, data);
      top[i + s] = block[s];
      for (int bx = 0; bx <= s; bx++) bot[i + bx] = block[(size_t)s * (s + 1) + bx];
      for (int by = 0; by <= s; by++)
        std::swap(block[(size_t)by * (s + 1)], block[(size_t)by * (s + 1) + s]);
    }
    std::swap(top, bot);
  }
  return count;
}

// range(0): the scene kind.
void BM_Flare(benchmark::State &state) {
  Scene s = make_scene((int)state.range(0));
  setup_calc(s);
  std::vector<guchar> out(s.source.size());
  for (auto _ : state) {
    render_calc(s, out);
    benchmark::DoNotOptimize(out.data());
  }
  calc_deinit();
}
BENCHMARK(BM_Flare)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainFlare(benchmark::State &state) {
  Scene s = make_scene((int)state.range(0));
  const ref::Flare f = ref::setup(&s.flare, 7, s.xc, s.yc, kRadius, 0, 0, 60, 400);
  std::vector<guchar> out(s.source.size());
  for (auto _ : state) {
    render_plain(s, f, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PlainFlare)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Supersample(benchmark::State &state) {
  Scene s = make_scene((int)state.range(0));
  setup_calc(s);
  std::vector<guchar> out(s.source.size());
  SuperData data = {&s, &out, {}};
  for (auto _ : state) {
    supersample_rows(0, 0, kSize - 1, kSize - 1, data);
    benchmark::DoNotOptimize(out.data());
  }
  calc_deinit();
}
BENCHMARK(BM_Supersample)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainSupersample(benchmark::State &state) {
  Scene s = make_scene((int)state.range(0));
  setup_calc(s);
  std::vector<guchar> out(s.source.size());
  SuperData data = {&s, &out, {}};
  for (auto _ : state) {
    plain_supersample(0, 0, kSize - 1, kSize - 1, 3, 0.2, super_render, super_put, &data);
    benchmark::DoNotOptimize(out.data());
  }
  calc_deinit();
}
BENCHMARK(BM_PlainSupersample)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

bool same_bytes() {
  for (int kind : {0, 1, 2}) {
    Scene s = make_scene(kind);
    const ref::Flare f = ref::setup(&s.flare, 7, s.xc, s.yc, kRadius, 0, 0, 60, 400);
    setup_calc(s);
    std::vector<guchar> a(s.source.size()), b(s.source.size());
    render_calc(s, a);
    calc_deinit();
    render_plain(s, f, b);
    if (a != b) {
      std::fprintf(stderr, "glarex_bench: computation and plain formulas differ (scene %d)\n",
                   kind);
      return false;
    }
  }
  // The supersampler, a row at a time and a point at a time, against the
  // plain one over the plain formulas: the same bytes and render calls on
  // each timed scene and on a picture whose every byte varies (it
  // subdivides a great deal).
  for (int kind : {0, 1, 2}) {
    Scene s = make_scene(kind);
    const ref::Flare f = ref::setup(&s.flare, 7, s.xc, s.yc, kRadius, 0, 0, 60, 400);
    setup_calc(s);
    const int lo = kind == 2 ? 800 : 0, hi = kind == 2 ? 1200 : kSize - 1;
    std::vector<guchar> rows(s.source.size()), points(s.source.size()), plain(s.source.size());
    SuperData dr = {&s, &rows, {}}, dp = {&s, &points, {}}, dq = {&s, &plain, {}, &f};
    const gulong cr = supersample_rows(lo, lo, hi, hi, dr);
    const gulong cp = adaptive_supersample_area(lo, lo, hi, hi, 3, 0.2, super_render, &dp,
                                                super_put, &dp, nullptr, nullptr);
    const gulong cq = plain_supersample(lo, lo, hi, hi, 3, 0.2, plain_render, super_put, &dq);
    calc_deinit();
    if (rows != plain || points != plain || cr != cq || cp != cq) {
      std::fprintf(stderr,
                   "glarex_bench: supersamplers and plain one differ (scene %d; %lu, %lu, %lu "
                   "calls)\n",
                   kind, cr, cp, cq);
      return false;
    }
  }
  return true;
}

}  // namespace

// Render calls per pixel of the supersampler on each timed scene, on
// standard error for run-bench.
void report_render_calls() {
  for (int kind : {0, 1}) {
    Scene s = make_scene(kind);
    setup_calc(s);
    std::vector<guchar> out(s.source.size());
    SuperData data = {&s, &out, {}};
    const gulong calls = supersample_rows(0, 0, kSize - 1, kSize - 1, data);
    calc_deinit();
    std::fprintf(stderr, "render calls per pixel %d: %.4f\n", kind,
                 (double)calls / ((double)kSize * kSize));
  }
}

int main(int argc, char **argv) {
  if (!same_bytes()) return 1;
  report_render_calls();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

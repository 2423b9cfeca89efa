// The stroke painter.
#include "repaint.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "brush.h"
#include "orientmap.h"
#include "paper.h"
#include "plasma.h"
#include "sizemap.h"
#include "stroke.h"

// Paints an image as a series of brush strokes. repaint copies the settings, has prepare_brushes
// build the rotated and scaled brushes, makes the maps that choose among them, gets the stroke
// count from plan_strokes and stamps the strokes onto a new image that replaces the source. The
// running flag refuses a nested call, and a stop request is noticed at the progress reports inside
// the stroke loop. Progress goes to either the preview hook or the general hook, depending on the
// copied settings.
void (*repaint_progress_hook)(double) = nullptr;
void (*repaint_preview_hook)(double) = nullptr;
void (*repaint_preview_done_hook)(void) = nullptr;

namespace {

guint32 time_seed(void) { return (guint32)std::time(nullptr); }

// Guards against re-entry: a progress hook may process user events, and one of those can ask for
// another painting.
gboolean running = FALSE;
gboolean stop_requested = FALSE;

const guchar black[3] = {0, 0, 0};

// Counts beyond an int are allocation failures, as for images.
int checked_count(gint64 n, const char *what) {
  // g_error ends the program, so a count too large for an int is not truncated and used.
  if (n > INT_MAX) g_error("Brushmill: %s cannot be allocated", what);
  return (int)n;
}

int map_value(const ppm_image *map, int x, int y) {
  // Maps have the working image's size; the manual map of a working image
  // smaller than two brushes is only clamped onto.
  x = std::clamp(x, 0, map->width - 1);
  y = std::clamp(y, 0, map->height - 1);
  return ppm_pixel(map, x, y)[0];
}

// The index 0..num-1 a map value selects.
int map_index(const ppm_image *map, int x, int y, int num) {
  // Dividing by 256 rather than 255 keeps the result below num: with 8 directions, value 100 gives
  // 800 / 256 = 3 and 255 gives 2040 / 256 = 7.
  return (int)(((gint64)map_value(map, x, y) * num) / 256);
}

// The plasma is made at about a sixth of the size and enlarged, which gives broad, smooth changes;
// 150 x 150 starts as 30 x 30. The added 5 keeps tiny images from starting at zero size.
void flowing_map(ppm_image *map, int w, int h) {
  newppm(map, w / 6 + 5, h / 6 + 5);
  mkgrayplasma(map, 15);
  blur(map, 2, 2);
  blur(map, 2, 2);
  resize(map, w, h);
  blur(map, 2, 2);
}

}  // namespace

guint32 (*repaint_seed_hook)(void) = time_seed;

brush_set::~brush_set() {
  for (ppm_image &b : brushes) killppm(&b);
  for (ppm_image &b : shadows) killppm(&b);
}

gboolean repaint_running(void) { return running; }

// A request made while nothing is painting is dropped.
void repaint_request_stop(void) {
  if (running) stop_requested = TRUE;
}

// Fills set with sizenum * orientnum brushes, where size s and direction o are at index s *
// orientnum + o. On return the brushes share one size, maxw x maxh. The caller's brush is copied,
// not changed.
void prepare_brushes(const brushmill_vals_t *v, const ppm_image *brush, brush_set *set) {
  const int orientnum = std::max(1, v->orientnum), sizenum = std::max(1, v->sizenum);
  const int numbrush = checked_count((gint64)orientnum * sizenum, "the brushes");
  set->orientnum = orientnum;
  set->sizenum = sizenum;

  ppm_image b0;
  copyppm(brush, &b0);
  // An empty brush is replaced by a 10 x 10 image so that the size calculations below have
  // something to divide by.
  if (b0.pixels == nullptr) newppm(&b0, 10, 10);
  // Aspect (a resize to the same size copies every pixel exactly).
  const int aspect_h = trunc_to_int(std::pow(10.0, v->brushaspect) * b0.height);
  // The height factor is a power of ten: aspect 0 keeps the height, and 0.5 turns 40 into 126.
  if (aspect_h != b0.height) resize(&b0, b0.width, aspect_h);
  // Size and gamma.
  const double scale = v->sizelast / std::max(b0.width, b0.height);
  if (v->brushgamma != 1) ppmgamma(&b0, (float)(1 / v->brushgamma), 1, 1, 1);
  // The longer side becomes sizelast: a 40 x 20 brush with sizelast 80 becomes 80 x 40. The other
  // sizes are derived from this one further down.
  resize(&b0, trunc_to_int(b0.width * scale), trunc_to_int(b0.height * scale));
  // Room to rotate.
  const int d = (int)(std::sqrt((double)b0.width * b0.width + (double)b0.height * b0.height) + 1);
  // d exceeds the diagonal, so corners stay inside at whatever angle. A 30 x 40 brush has diagonal
  // 50 and d 51, and grows to 72 x 62.
  pad(&b0, d - b0.width, d - b0.width, d - b0.height, d - b0.height, black);

  // Every slot starts as a copy of b0 and is rotated by its direction's
  // angle before it is scaled, so the rotations are made once per
  // direction and shared by all sizes.
  rotation_table table;
  rotation_table_init(&table, &b0);
  std::vector<ppm_image> rotated((size_t)orientnum);
  for (int o = 0; o < orientnum; o++) {
    copyppm(&b0, &rotated[o]);
    // The end of the span is left out: first 0, span 180 and 4 directions give 0, 45, 90 and 135.
    // A span of 360 therefore does not repeat its first direction.
    freerotate_with(&table, &rotated[o], v->orientfirst + o * v->orientlast / orientnum);
  }
  killppm(&b0);
  set->brushes.assign((size_t)numbrush, ppm_image());
  for (int s = 0; s < sizenum; s++) {
    // Size index 0 is sizelast and the highest index is sizefirst. With sizefirst 20, sizelast 60
    // and three sizes, the brushes measure 60, 40 and 20. A single size uses sizefirst.
    const double f = sizenum > 1 ? (double)s / (sizenum - 1) : 1;
    const double factor =
        v->sizelast > 0 ? (f * v->sizefirst + (1 - f) * v->sizelast) / v->sizelast : 1;
    for (int o = 0; o < orientnum; o++) {
      ppm_image &b = set->brushes[(size_t)s * orientnum + o];
      copyppm(&rotated[o], &b);
      rescale(&b, factor);
      autocrop(&b, 1);
    }
  }
  for (ppm_image &r : rotated) killppm(&r);

  set->sums.assign((size_t)numbrush, 0.0);
  set->maxw = set->maxh = 0;
  for (int k = 0; k < numbrush; k++) {
    ppm_image &b = set->brushes[k];
    if (!v->colorbrushes) prepbrush(&b);
    set->sums[k] = sumbrush(&b);
    set->maxw = std::max(set->maxw, b.width);
    set->maxh = std::max(set->maxh, b.height);
  }
  // Equal sizes let repaint use one margin and one corner offset for whichever brush is chosen. An
  // odd difference puts the extra pixel on the second side: 5 becomes 2 and 3.
  for (ppm_image &b : set->brushes) {
    const int dx = set->maxw - b.width, dy = set->maxh - b.height;
    pad(&b, dx / 2, dx - dx / 2, dy / 2, dy - dy / 2, black);
  }

  // An empty shadows vector is how repaint knows that strokes have no shadow.
  set->shadows.clear();
  if (v->generaldropshadow) {
    const int blur_times = std::max(0, v->generalshadowblur);
    // Checks the padded size before the shadows are made: each blur pass adds 4 to the width and
    // height, so 60 with 5 passes becomes 80.
    if (ppm_bytes((long)set->maxw + 4L * blur_times, (long)set->maxh + 4L * blur_times) == 0 ||
        (long)set->maxw + 4L * blur_times > INT_MAX || (long)set->maxh + 4L * blur_times > INT_MAX)
      g_error("Brushmill: shadows of blur %d cannot be allocated", blur_times);
    set->shadows.assign((size_t)numbrush, ppm_image());
    for (int k = 0; k < numbrush; k++) {
      ppm_image &s = set->shadows[k];
      copyppm(&set->brushes[k], &s);
      ppmgamma(&s, 0, 1, 1, 0);
      pad(&s, 2 * blur_times, 2 * blur_times, 2 * blur_times, 2 * blur_times, black);
      for (int i = 0; i < blur_times; i++) blur(&s, 2, 2);
    }
  }
}

// Writes a value into the first byte of each pixel for the computed rules, which is the byte
// map_value reads. which is 0 for directions and 1 for sizes, and matters just for the manual
// rule. Random and unknown rules return FALSE and leave map empty. Whatever map held is freed
// first, so it must be initialized.
gboolean make_rule_map(int rule, int which, const ppm_image *work, int maxw, int maxh,
                       const brushmill_vals_t *vals, ppm_image *map) {
  const int w = work->width, h = work->height;
  const int cx = w / 2, cy = h / 2;
  const int maxdist = (int)std::sqrt((double)cx * cx + (double)cy * cy);
  killppm(map);
  switch (rule) {
    case RULE_VALUE:
      newppm(map, w, h);
      for (size_t i = 0; i < (size_t)w * h; i++) {
        const guchar *k = work->pixels + i * 3;
        map->pixels[i * 3] = (guchar)((k[0] + k[1] + k[2]) / 3);
      }
      return TRUE;
    case RULE_RADIUS:
      newppm(map, w, h);
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
          const double r = std::sqrt((double)(cy - y) * (cy - y) + (double)(cx - x) * (cx - x));
          // Distance from the centre scaled to a byte: in a 150 x 150 image maxdist is 106, so a
          // pixel 53 away gets 127. A 1 x 1 image has maxdist 0, hence the test.
          ppm_pixel(map, x, y)[0] = maxdist > 0 ? (guchar)(int)(r * 255 / maxdist) : 0;
        }
      return TRUE;
    case RULE_RADIAL:
      // The angle around the centre, shifted from -pi..pi to 0..255: straight right gives 127 and
      // straight up gives 191.
      newppm(map, w, h);
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
          ppm_pixel(map, x, y)[0] =
              (guchar)(int)((std::atan2(cy - y, cx - x) + G_PI) * 255 / (2 * G_PI));
      return TRUE;
    case RULE_FLOWING:
      flowing_map(map, w, h);
      return TRUE;
    case RULE_HUE:
      newppm(map, w, h);
      for (size_t i = 0; i < (size_t)w * h; i++)
        map->pixels[i * 3] = (guchar)gethue(work->pixels + i * 3);
      return TRUE;
    case RULE_ADAPTIVE:
      // The contents are not used, since rule_index answers -1 for this rule without looking at
      // the map.
      newppm(map, w, h);
      return TRUE;
    case RULE_MANUAL:
      if (which == 0)
        make_orientmap(map, w - 2 * maxw, h - 2 * maxh, vals);
      else
        make_sizemap(map, w - 2 * maxw, h - 2 * maxh, vals);
      // The manual map covers the image inside a margin of one brush; this padding brings it to
      // the working image's size, so stroke positions index it directly.
      edgepad(map, maxw, maxw, maxh, maxh);
      return TRUE;
    default:
      return FALSE;
  }
}

// True for rules whose map would come out the same for directions and sizes. Flowing is left out
// because each call makes a new plasma, and manual because the two have separate maps.
gboolean rule_map_is_shared(int rule) {
  return rule == RULE_VALUE || rule == RULE_RADIUS || rule == RULE_RADIAL || rule == RULE_HUE ||
         rule == RULE_ADAPTIVE;
}

namespace {

// The two hooks use different scales: fraction runs up to 0.8, percent up to 100.
void report_progress(double fraction, double percent) {
  if (runningvals.run || repaint_preview_hook == nullptr) {
    if (repaint_progress_hook) repaint_progress_hook(fraction);
  } else {
    repaint_preview_hook(percent);
  }
}

// The index a rule gives for a stroke at (tx, ty): random, from a map, or
// -1 for the adaptive rule (decided by bestbrush).
int rule_index(int rule, const ppm_image *map, int tx, int ty, int num, bool *warned,
               const char *message) {
  switch (rule) {
    case RULE_RANDOM:
      return brushmill_random() % num;
    case RULE_VALUE:
    case RULE_RADIUS:
    case RULE_RADIAL:
    case RULE_FLOWING:
    case RULE_HUE:
    case RULE_MANUAL:
      return map_index(map, tx, ty, num);
    case RULE_ADAPTIVE:
      return -1;
    default:
      // The flag limits the message to one per painting instead of one per stroke.
      if (!*warned) std::fprintf(stderr, "%s", message);
      *warned = true;
      return 0;
  }
}

int clamp_byte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Shifts the channel by up to half of noise either way: 20 moves it by about -10 to 10, then it is
// clamped to a byte.
void add_noise(int *c, double noise) {
  *c = clamp_byte(trunc_to_int(*c + brushmill_random() / 2147483648.0 * noise - noise / 2));
}

}  // namespace

// Returns the number of strokes, at least 1. xs and ys are filled just for even placement;
// otherwise repaint draws random positions. With W x H 300 x 200, brushes of 60 x 50 and density
// 1, both methods give 20.
int plan_strokes(const brushmill_vals_t *v, double density, int W, int H, int maxw, int maxh,
                    std::vector<int> *xs, std::vector<int> *ys) {
  const bool even = v->placetype == 1;
  // Written as a negation so that NaN lands here too, along with zero, negative and infinite
  // densities.
  if (!(density > 0 && std::isfinite(density))) {
    if (even) {
      xs->assign(1, maxw / 2);
      ys->assign(1, maxh / 2);
    }
    return 1;
  }
  double n;
  if (even)
    n = std::trunc(W * density / maxw) * std::trunc(H * density / maxh);
  else
    n = std::trunc((double)(((gint64)W * H) / ((gint64)maxw * maxh)) * density);
  // Tested while still a double, because converting an out-of-range value to int is undefined.
  if (n > (double)INT_MAX) g_error("Brushmill: %g strokes cannot be allocated", n);
  int count = (int)n;
  if (count <= 0) count = 1;
  if (even) {
    const int cols = std::max(1, trunc_to_int(W * density / maxw + 0.5));
    xs->resize((size_t)count);
    ys->resize((size_t)count);
    // Lays the centres out row by row: with 60 x 50 brushes, density 1 and 5 columns, stroke 7 is
    // in column 2, row 1, at (150, 75).
    for (int i = 0; i < count; i++) {
      (*xs)[i] = trunc_to_int(maxw / 2 + (double)((gint64)(i % cols) * maxw) / density);
      (*ys)[i] = trunc_to_int(maxh / 2 + (double)((gint64)(i / cols) * maxh) / density);
    }
    // Mixes the order so that overlapping strokes do not pile up row by row; x and y are swapped
    // together to keep each point intact.
    for (int i = 0; i < count; i++) {
      const int j = brushmill_random() % count;
      std::swap((*xs)[i], (*xs)[j]);
      std::swap((*ys)[i], (*ys)[j]);
    }
  }
  return count;
}


// On success the pixels of source and alpha are freed and replaced by the result. FALSE means that
// a painting was already running or the two sizes differ, and the images are then untouched. A
// stopped painting still returns TRUE with the strokes made so far. alpha may be null.
gboolean repaint(ppm_image *source, ppm_image *alpha) {
  if (running) return FALSE;
  running = TRUE;
  stop_requested = FALSE;
  // The painting works from this copy, so edits to pcvals made during event processing do not
  // disturb it.
  runningvals = pcvals;
  if (alpha && (alpha->width != source->width || alpha->height != source->height)) {
    std::fprintf(stderr, "Huh? Image size != alpha size?\n");
    running = FALSE;
    return FALSE;
  }
  g_random_set_seed(repaint_seed_hook());
  const brushmill_vals_t &v = runningvals;
  const double density = v.placetype == 1 ? v.brushdensity / 3 : v.brushdensity;

  // Brush set.
  ppm_image brush0;
  if (brushfile != 0) {
    reloadbrush(v.selectedbrush, &brush0);
    // Picks up colorbrushes again after reloadbrush, since the copy was taken before the reload; v
    // refers to runningvals and sees the change.
    runningvals.colorbrushes = pcvals.colorbrushes;
  } else {
    copyppm(&brushppm, &brush0);
  }
  brush_set set;
  prepare_brushes(&v, &brush0, &set);
  killppm(&brush0);
  const int maxw = set.maxw, maxh = set.maxh;
  const int orientnum = set.orientnum, sizenum = set.sizenum;
  const int numbrush = orientnum * sizenum;

  // Working image, transparency and background.
  const bool paintedges = v.generalpaintedges != 0;
  if (paintedges) {
    // The margin of one brush lets strokes run over the picture's edges: 150 x 150 with 60 x 50
    // brushes becomes 270 x 250. It is cropped off at the end.
    edgepad(source, maxw, maxw, maxh, maxh);
    if (alpha) edgepad(alpha, maxw, maxw, maxh, maxh);
  }
  const int W = source->width, H = source->height;
  ppm_image paintalpha;
  if (alpha) {
    // 255 means fully transparent here, so the painting begins with nothing visible.
    if (v.generalbgtype == BG_TRANSPARENT) {
      newppm(&paintalpha, alpha->width, alpha->height);
      const guchar clear[3] = {255, 255, 255};
      fill(&paintalpha, clear);
    } else {
      copyppm(alpha, &paintalpha);
    }
  }
  ppm_image painting, paper;
  switch (v.generalbgtype) {
    case BG_SOLID:
      newppm(&painting, W, H);
      fill(&painting, v.color);
      break;
    case BG_KEEP:
      copyppm(source, &painting);
      break;
    case BG_PAPER:
    case BG_TRANSPARENT:
      newppm(&painting, W, H);
      load_paper(&paper, &v);
      tile_paper(&painting, &paper);
      break;
    default:
      newppm(&painting, W, H);
      break;
  }

  // Maps.
  ppm_image dirmap, sizmap;
  make_rule_map(v.orienttype, 0, source, maxw, maxh, &v, &dirmap);
  const bool one_map = v.sizetype == v.orienttype && rule_map_is_shared(v.sizetype);
  if (!one_map) make_rule_map(v.sizetype, 1, source, maxw, maxh, &v, &sizmap);
  const ppm_image *sizes = one_map ? &dirmap : &sizmap;

  // Strokes.
  std::vector<int> xs, ys;
  const int n = plan_strokes(&v, density, W, H, maxw, maxh, &xs, &ys);
  const int progstep = std::max(10, n / 30);
  const bool even = v.placetype == 1;
  // Random placement takes a remainder by W - maxw and H - maxh, which must be above zero. Even
  // placement has no such division.
  const bool room = W > maxw && H > maxh;
  stroke_tables *tables = g_new(stroke_tables, 1);
  stroke_tables_init(tables, &v);
  bool warned_orient = false, warned_size = false;
  for (int i = n; i > 0 && (even || room); i--) {
    if (i % progstep == 0) {
      report_progress(0.8 - 0.8 * i / n, (1 - (double)i / n) * 100);
      // Leaves just the loop; cropping, handing over the result and clearing running still take
      // place.
      if (stop_requested) break;
    }
    int tx, ty;
    if (even) {
      tx = xs[i - 1];
      ty = ys[i - 1];
    } else {
      tx = brushmill_random() % (W - maxw) + maxw / 2;
      ty = brushmill_random() % (H - maxh) + maxh / 2;
    }
    // Pulls the stroke towards the middle by a random share of up to 0.75: with W 270, tx 30 and r
    // 0.5 give 82.
    if (v.placecenter) {
      const double r = brushmill_random() * 0.75 / 2147483647;
      tx = trunc_to_int(tx * (1 - r) + (W / 2) * r);
      ty = trunc_to_int(ty * (1 - r) + (H / 2) * r);
    }
    // Keeps the whole brush inside the image: with W 270 and maxw 60, tx may be 30 to 239.
    if (tx < maxw / 2 || ty < maxh / 2 || tx + maxw / 2 >= W || ty + maxh / 2 >= H) continue;
    // Skips strokes whose centre is more than about half transparent.
    if (alpha && ppm_pixel(alpha, tx, ty)[0] > 128) continue;

    const int o = rule_index(v.orienttype, &dirmap, tx, ty, orientnum, &warned_orient,
                             "Internal error; Unknown orientationtype\n");
    const int s = rule_index(v.sizetype, sizes, tx, ty, sizenum, &warned_size,
                             "Internal error; Unknown sizetype\n");
    const int cornx = tx - maxw / 2, corny = ty - maxh / 2;
    int k;
    // bestbrush searches just the indices left open. With 8 directions, a fixed size 2 leaves 16
    // to 23, and a fixed direction 3 leaves 3, 11, 19 and so on in steps of 8.
    if (o < 0 && s < 0)
      k = bestbrush(source, alpha, cornx, corny, set.brushes.data(), numbrush, set.sums.data(), 0, 1);
    else if (o < 0)
      k = bestbrush(source, alpha, cornx, corny, set.brushes.data(), (s + 1) * orientnum,
                    set.sums.data(), s * orientnum, 1);
    else if (s < 0)
      k = bestbrush(source, alpha, cornx, corny, set.brushes.data(), numbrush, set.sums.data(), o,
                    orientnum);
    else
      k = o + s * orientnum;
    k = std::clamp(k, 0, numbrush - 1);
    const ppm_image *brush = &set.brushes[k];

    int r = 0, g = 0, b = 0;
    if (v.colortype == 0) {
      brush_average_color(brush, set.sums[k], source, cornx, corny, &r, &g, &b);
    } else if (v.colortype == 1) {
      const guchar *c = ppm_pixel(source, cornx + brush->width / 2, corny + brush->height / 2);
      r = c[0], g = c[1], b = c[2];
    }
    if (v.colornoise > 0) {
      add_noise(&r, v.colornoise);
      add_noise(&g, v.colornoise);
      add_noise(&b, v.colornoise);
    }
    const ppm_image *shadow = set.shadows.empty() ? nullptr : &set.shadows[k];
    ppm_image *pa = alpha ? &paintalpha : nullptr;
    applybrush_with(tables, brush, shadow, &painting, pa, cornx, corny, r, g, b);
    // Repeats a stroke that crosses a picture edge one picture width or height away, so opposite
    // edges match. With W 270 and maxw 60 the picture is columns 60 to 209; a stroke at 40 is
    // repeated at 190, which supplies the 20 columns cut off on the left.
    if (v.generaltileable && paintedges) {
      const int w2 = W - 2 * maxw, h2 = H - 2 * maxh;
      int hflag = 0, vflag = 0;
      if (cornx < maxw) {
        applybrush_with(tables, brush, shadow, &painting, pa, cornx + w2, corny, r, g, b);
        hflag = -1;
      } else if (cornx > w2) {
        applybrush_with(tables, brush, shadow, &painting, pa, cornx - w2, corny, r, g, b);
        hflag = 1;
      }
      if (corny < maxh) {
        applybrush_with(tables, brush, shadow, &painting, pa, cornx, corny + h2, r, g, b);
        vflag = 1;
      } else if (corny > h2) {
        applybrush_with(tables, brush, shadow, &painting, pa, cornx, corny - h2, r, g, b);
        vflag = -1;
      }
      // A stroke over a corner needs a fourth, diagonal copy. The flags have opposite signs: hflag
      // -1 moves right, vflag 1 moves down.
      if (hflag && vflag)
        applybrush_with(tables, brush, shadow, &painting, pa, cornx - hflag * w2,
                        corny + vflag * h2, r, g, b);
    }
  }
  g_free(tables);

  // Finishing.
  if (paintedges) {
    crop(&painting, maxw, maxh, W - maxw, H - maxh);
    if (alpha) crop(&paintalpha, maxw, maxh, W - maxw, H - maxh);
  }
  // The assignment after this hands over the pixel pointer, so painting must not be freed as well.
  killppm(source);
  *source = painting;
  if (alpha) {
    killppm(alpha);
    *alpha = paintalpha;
  }
  if (v.paperrelief / 100 > 0.001) {
    // The paper is already loaded when it served as the background; otherwise it is loaded here.
    // The relief goes on after the crop, at the final size.
    if (paper.pixels == nullptr) load_paper(&paper, &v);
    apply_paper_relief(source, &paper, &v);
  }
  killppm(&paper);
  killppm(&dirmap);
  killppm(&sizmap);
  if (runningvals.run || repaint_preview_hook == nullptr) {
    if (repaint_progress_hook) repaint_progress_hook(0.8);
  } else if (repaint_preview_done_hook) {
    repaint_preview_done_hook();
  }
  // Cleared last, so a request arriving from the hooks above is still refused.
  running = FALSE;
  return TRUE;
}

// The stroke painter: turns an RGB image (and its transparency) into a
// painting of brush strokes, with the settings snapshot runningvals.
#ifndef BRUSHMILL_REPAINT_H
#define BRUSHMILL_REPAINT_H

#include <glib.h>

#include <vector>

#include "ppmtool.h"
#include "settings.h"

// Paints `source` in place, and `alpha` (transparency: red byte =
// 255 - alpha; NULL when the drawable has none) beside it. Returns FALSE
// when it did not paint: a painting is already running, or alpha's size
// differs from source's (with a message on the error stream).
gboolean repaint(ppm_image *source, ppm_image *alpha);

// TRUE while a painting runs.
gboolean repaint_running(void);
// Ends the running painting after its current stroke (the result is then
// whatever was painted so far).
void repaint_request_stop(void);

// Progress. A real run (runningvals.run set), or any painting while no
// preview hook is set, reports repaint_progress_hook (fraction 0..0.8). A
// preview painting reports repaint_preview_hook (percent done) at each
// progress step and repaint_preview_done_hook at its end. NULL hooks are
// skipped.
extern void (*repaint_progress_hook)(double fraction);
extern void (*repaint_preview_hook)(double percent);
extern void (*repaint_preview_done_hook)(void);
// The seed of each painting's random numbers: the current time in seconds
// unless a test sets another source.
extern guint32 (*repaint_seed_hook)(void);

// The prepared brushes of one painting: orientnum x sizenum brushes, brush
// k = s * orientnum + o, all maxw x maxh, with their sums and (with drop
// shadows) shadow brushes.
struct brush_set {
  int orientnum = 1, sizenum = 1;
  std::vector<ppm_image> brushes, shadows;
  std::vector<double> sums;
  int maxw = 0, maxh = 0;
  brush_set() = default;
  brush_set(const brush_set &) = delete;
  brush_set &operator=(const brush_set &) = delete;
  ~brush_set();
};

// Brush preparation from the current brush image (rotations, sizes, relief
// channels, common padding, shadows), as the painter does it.
void prepare_brushes(const brushmill_vals_t *vals, const ppm_image *brush, brush_set *set);

// A direction (which 0) or size (which 1) map of the working image for the
// rule; FALSE when the rule needs none.
gboolean make_rule_map(int rule, int which, const ppm_image *work, int maxw, int maxh,
                       const brushmill_vals_t *vals, ppm_image *map);
// TRUE for the rules whose map depends only on the working image (not on
// which use it is for, nor on the generator): when both rules are the
// same such rule, the painter makes one map for both.
gboolean rule_map_is_shared(int rule);

// The number of strokes of a W x H working image with the given density
// (already divided by 3 for even placement), and for even placement their
// shuffled centres in xs and ys.
int plan_strokes(const brushmill_vals_t *vals, double density, int W, int H, int maxw, int maxh,
                 std::vector<int> *xs, std::vector<int> *ys);

#endif

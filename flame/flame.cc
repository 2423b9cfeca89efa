// The flame plug-in's driver: registration, the run modes and the
// rendering of the drawable.
#include "flame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "frame.h"
#include "random.h"

// Registers one procedure and runs it on a drawable. A run restores the stored settings into
// config, lets the dialog change them in interactive mode, and has doit render config.cp over the
// whole drawable. config and drawable are globals that flame.h declares for the other files, so a
// run must fill them before it opens the dialog or renders. The zeroed cp given here marks a flame
// that maybe_init_cp still has to fill.
config_t config = {0, -2, CMAP_GRADIENT, {}};
KeloDrawable *drawable = nullptr;

namespace {

const KeloParamDef args[] = {
    {KELO_PDB_INT32, "run_mode", "Interactive, non-interactive"},
    {KELO_PDB_IMAGE, "image", "Input image (unused)"},
    {KELO_PDB_DRAWABLE, "drawable", "Input drawable"},
};

void query(void) {
  kelo_install_procedure(FLAME_PROCEDURE, "Creates cosmic recursive fractal flames",
                         "Creates cosmic recursive fractal flames", "The Kelo developers",
                         "The Kelo developers", "2026", "<Image>/Filters/Render/Nature/Flame...",
                         "RGB*", KELO_PLUGIN, (gint)G_N_ELEMENTS(args), 0, args, nullptr);
}

// A buffer the process cannot do without: a size that does not fit or
// cannot be had ends it with a message.
guchar *must_allocate(gsize count, gsize each) {
  // Dividing tests the product without forming it: a product above G_MAXSIZE would wrap to a small
  // size, and the caller would write past the buffer.
  const bool fits = each == 0 || count <= G_MAXSIZE / each;
  const gsize bytes = fits ? count * each : G_MAXSIZE;
  guchar *p = fits ? (guchar *)g_try_malloc(bytes) : nullptr;
  // g_try_malloc returns null for 0 bytes too, so only a null for a nonzero size ends the process.
  if (p == nullptr && bytes != 0) {
    fprintf(stderr, "flame: cannot malloc %zu bytes.\n", (size_t)bytes);
    exit(1);
  }
  return p;
}

void run(const gchar *, gint nparams, const KeloParam *param, gint *nreturn_vals,
         KeloParam **return_vals) {
  gint32 status = KELO_PDB_SUCCESS;
  kelo_frame_return_values(nreturn_vals, return_vals, status);
  flame_random_set_seed((guint32)time(nullptr));
  if (!kelo_frame_has_run_records(nparams, param)) return;
  const gint32 run_mode = param[0].data.d_int32;
  if (run_mode == KELO_RUN_NONINTERACTIVE) {
    kelo_frame_set_status(KELO_PDB_CALLING_ERROR);
    return;
  }

  kelo_frame_ui_localisation();
  kelo_procedural_db_get_data(FLAME_DATA_KEY, &config);
  maybe_init_cp();
  // A drawable of an earlier run may be gone: take the gradient instead.
  if (config.cmap_drawable >= 0) config.cmap_drawable = CMAP_GRADIENT;
  drawable = kelo_frame_get_drawable(param);
  if (drawable == nullptr) return;
  // The restored record may hold the size of another drawable, so this one's size replaces it
  // before the dialog or the renderer uses it.
  config.cp.width = (gint32)drawable->width;
  config.cp.height = (gint32)drawable->height;

  if (run_mode == KELO_RUN_INTERACTIVE) {
    if (!kelo_frame_ui_init_check("flame", TRUE)) {
      g_message("%s", _("Flame: cannot open the display; the dialog needs a graphical session"));
      status = KELO_PDB_EXECUTION_ERROR;
    } else if (const auto main_dialog = KELO_FRAME_UI_ENTRY(dialog);
               main_dialog == nullptr || !main_dialog()) {
      status = KELO_PDB_EXECUTION_ERROR;
    }
  }

  if (status == KELO_PDB_SUCCESS) {
    // The lambda captures nothing and reads the global drawable, which therefore has to stay set
    // until this call returns.
    status = kelo_frame_run_filter(run_mode, kelo_drawable_is_rgb(drawable->id),
                                   _("Drawing Flame..."),
                                   kelo_frame_two_tile_rows(drawable->width), [] { doit(drawable); },
                                   FLAME_DATA_KEY, &config, sizeof config);
    // The last-values mode stores the record too.
    if (status == KELO_PDB_SUCCESS && run_mode == KELO_RUN_WITH_LAST_VALS)
      kelo_procedural_db_set_data(FLAME_DATA_KEY, &config, sizeof config);
  }
  kelo_frame_set_status(status);
  // A cancelled dialog or a missing display also falls through to here, so the drawable is
  // detached once on each of these paths.
  kelo_drawable_detach(drawable);
  drawable = nullptr;
}

}  // namespace

KeloPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

void maybe_init_cp(void) {
  if (config.cp.spatial_oversample != 0) return;
  config.randomize = 0;
  config.variation = -2;
  config.cmap_drawable = CMAP_GRADIENT;
  control_point &cp = config.cp;
  // This sets only the colormap, the time and the xforms; -1 lets it draw the variation itself.
  // The remaining fields are set below.
  random_control_point(&cp, -1);
  // Any nonzero value here also marks cp as filled, so a later call leaves the flame alone.
  cp.spatial_oversample = 2;
  cp.nbatches = 1;
  cp.white_level = 200;
  cp.cmap_index = 72;
  cp.width = 256;
  cp.height = 256;
  cp.center[0] = 0.0;
  cp.center[1] = 0.0;
  cp.pixels_per_unit = 100.0;
  cp.gamma = 2.0;
  cp.contrast = 1.0;
  cp.brightness = 1.0;
  cp.spatial_filter_radius = 0.75;
  cp.sample_density = 5.0;
  cp.zoom = 0.0;
}

void doit(KeloDrawable *d) {
  const gint W = (gint)d->width, H = (gint)d->height;
  const guint bpp = d->bpp;
  if (bpp != 3 && bpp != 4) {
    g_message("%s", _("Flame works only on RGB drawables."));
    return;
  }
  // Widening before multiplying matters: 50000 by 50000 pixels is 2.5e9, more than a gint holds.
  guchar *flame = must_allocate((gsize)W * (gsize)H, 4);
  config.cp.width = W;
  config.cp.height = H;
  // This has to come before the rendering, which reads the colormap through the pointer in spec.
  drawable_to_cmap(&config.cp);
  frame_spec spec = {0.0, &config.cp, 1, 0.0};
  render_rectangle(&spec, flame, W, 0, 4, kelo_progress_update);

  KeloPixelRgn dest;
  kelo_pixel_rgn_init(&dest, d, 0, 0, W, H, TRUE, TRUE);
  if (bpp == 4) {
    kelo_pixel_rgn_set_rect(&dest, flame, 0, 0, W, H);
  } else {
    // The flame over the image, its alpha as coverage.
    KeloPixelRgn src;
    kelo_pixel_rgn_init(&src, d, 0, 0, W, H, FALSE, FALSE);
    guchar *row = must_allocate((gsize)W, 3);
    for (gint y = 0; y < H; y++) {
      kelo_pixel_rgn_get_row(&src, row, 0, y, W);
      const guchar *f = flame + (gsize)y * W * 4;
      for (gint x = 0; x < W; x++) {
        const guint alpha = f[4 * x + 3];
        for (int c = 0; c < 3; c++) {
          // The flame's colour is added unscaled and only the image is dimmed. With flame 100,
          // alpha 128 and image 200, the image keeps 200 * 128 >> 8 = 100 and the sum is 200. The
          // factor 256 keeps the image byte exact at alpha 0.
          const guint v = f[4 * x + c] + ((row[3 * x + c] * (256 - alpha)) >> 8);
          // The sum can pass 255 and the cast alone would wrap it: flame 200, alpha 100 and image
          // 255 give 355, which would become 99.
          row[3 * x + c] = (guchar)(v > 255 ? 255 : v);
        }
      }
      kelo_pixel_rgn_set_row(&dest, row, 0, y, W);
    }
    g_free(row);
  }
  g_free(flame);
  kelo_frame_finish(d, 0, 0, W, H);
}

// The mosaic plug-in: registration, run modes, and the filter that finds
// the edges, lays and localises the grid and renders the tiles.
#include "mosaic.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "frame.h"
#include "gradients.h"
#include "grid.h"
#include "render.h"

// Global because the dialog edits it while the filter and the last-values store read it.
MosaicParams mvals = mosaic_default_params;

namespace {

// The order is a contract: values_from_params reads the records by index, so inserting or moving
// an entry means renumbering its param[] reads.
const KeloParamDef args[] = {
    {KELO_PDB_INT32, "run_mode", "Interactive, non-interactive"},
    {KELO_PDB_IMAGE, "image", "Input image"},
    {KELO_PDB_DRAWABLE, "drawable", "Input drawable"},
    {KELO_PDB_FLOAT, "tile_size", "Average diameter of each tile (in pixels)"},
    {KELO_PDB_FLOAT, "tile_height", "Apparent height of each tile (in pixels)"},
    {KELO_PDB_FLOAT, "tile_spacing", "Inter-tile spacing (in pixels)"},
    {KELO_PDB_FLOAT, "tile_neatness", "Deviation from perfectly formed tiles (0.0 - 1.0)"},
    {KELO_PDB_FLOAT, "light_dir", "Direction of light-source (in degrees)"},
    {KELO_PDB_FLOAT, "color_variation", "Magnitude of random color variations (0.0 - 1.0)"},
    {KELO_PDB_INT32, "antialiasing", "Enables smoother tile output at the cost of speed"},
    {KELO_PDB_INT32, "color_averaging", "Tile color based on average of subsumed pixels"},
    {KELO_PDB_INT32, "tile_type", "Tile geometry: { SQUARES (0), HEXAGONS (1), OCTAGONS (2) }"},
    {KELO_PDB_INT32, "tile_surface", "Surface characteristics: { SMOOTH (0), ROUGH (1) }"},
    {KELO_PDB_INT32, "grout_color",
     "Grout color (black/white or fore/background): { BW (0), FG_BG (1) }"},
};
const gint nargs = (gint)G_N_ELEMENTS(args);

void query(void) {
  kelo_frame_bind_text_domains();
  kelo_install_procedure("plug_in_mosaic", "Convert the input drawable into a collection of tiles",
                         "Help not yet written for this plug-in", "The Kelo developers",
                         "The Kelo developers", "2026", "<Image>/Filters/Render/Pattern/Mosaic...",
                         "RGB*, GRAY*", KELO_PLUGIN, nargs, 0, args, nullptr);
}

// Non-interactive parameters into mvals; every record must carry its
// registered type. Values are copied even when a later check fails.
gint32 values_from_params(gint nparams, const KeloParam *param) {
  // The count and types are checked first, since the reads below index up to param[13] and pick a
  // data member by the registered type.
  if (!kelo_frame_params_match(nparams, param, args, nargs)) return KELO_PDB_CALLING_ERROR;
  // Records 0 to 2 are run mode, image and drawable, so the settings start at 3.
  mvals.tile_size = param[3].data.d_float;
  mvals.tile_height = param[4].data.d_float;
  mvals.tile_spacing = param[5].data.d_float;
  mvals.tile_neatness = param[6].data.d_float;
  mvals.light_dir = param[7].data.d_float;
  mvals.color_variation = param[8].data.d_float;
  mvals.antialiasing = param[9].data.d_int32 != 0;
  mvals.color_averaging = param[10].data.d_int32 != 0;
  mvals.tile_type = param[11].data.d_int32;
  mvals.tile_surface = param[12].data.d_int32;
  mvals.grout_color = param[13].data.d_int32;
  return mosaic_params_valid(mvals) ? KELO_PDB_SUCCESS : KELO_PDB_CALLING_ERROR;
}

// The last values; a damaged record (one that could not be rendered) gives
// way to the defaults.
void last_values(void) {
  kelo_procedural_db_get_data(MOSAIC_DATA_KEY, &mvals);
  if (!mosaic_params_valid(mvals)) mvals = mosaic_default_params;
}

// The switch settles mvals, then the paths that do not return early meet at the drawable fetch and
// the filter call.
void run(const gchar *, gint nparams, const KeloParam *param, gint *nreturn_vals,
         KeloParam **return_vals) {
  gint32 status = KELO_PDB_SUCCESS;
  kelo_frame_return_values(nreturn_vals, return_vals, status);
  if (!kelo_frame_has_run_records(nparams, param)) return;
  const gint32 run_mode = param[0].data.d_int32;

  switch (run_mode) {
    case KELO_RUN_INTERACTIVE: {
      kelo_frame_ui_localisation();
      last_values();
      // Without a display the dialog cannot run: an error, not a cancel.
      if (!kelo_frame_ui_init_check("mosaic", TRUE)) {
        g_message("%s",
                  _("Mosaic: cannot open the display; the dialog needs a graphical session"));
        kelo_frame_set_status(KELO_PDB_EXECUTION_ERROR);
        return;
      }
      const auto dialog = KELO_FRAME_UI_ENTRY(mosaic_dialog);
      if (dialog == nullptr) {
        kelo_frame_set_status(KELO_PDB_EXECUTION_ERROR);
        return;
      }
      // Cancel leaves before the drawable is fetched, so no filter runs.
      if (!dialog()) return;
      break;
    }
    case KELO_RUN_NONINTERACTIVE:
      kelo_frame_bind_text_domains();
      // A rejected record does not return here: status carries the error past the filter to the
      // common exit, where it is reported and the drawable detached.
      status = values_from_params(nparams, param);
      break;
    case KELO_RUN_WITH_LAST_VALS:
      last_values();
      break;
    default:
      break;
  }

  KeloDrawable *drawable = kelo_frame_get_drawable(param);
  if (drawable == nullptr) return;
  if (status == KELO_PDB_SUCCESS) {
    // The count passed below follows the longer side: for 1000 pixels and a host tile width of 64
    // it is 2 * 15 + 2 = 32, the division dropping the remainder.
    const guint side = std::max(drawable->width, drawable->height);
    // The result replaces status, so a failure in the filter call is what gets reported after this
    // block.
    status = kelo_frame_run_filter(
        run_mode, kelo_drawable_is_rgb(drawable->id) || kelo_drawable_is_gray(drawable->id),
        nullptr, 2 * (side / kelo_tile_width()) + 2, [drawable] { mosaic(drawable); },
        MOSAIC_DATA_KEY, &mvals, sizeof(mvals));
  }
  kelo_frame_set_status(status);
  kelo_drawable_detach(drawable);
}

}  // namespace

KeloPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

void mosaic(KeloDrawable *drawable) {
  gint x1, y1, x2, y2;
  kelo_drawable_mask_bounds(drawable->id, &x1, &y1, &x2, &y2);
  // An empty selection ends here, before any buffer is sized or grid laid.
  if (x2 <= x1 || y2 <= y1) return;
  const gint width = x2 - x1, height = y2 - y1, bpp = (gint)drawable->bpp;
  // Both are written whole before they are read (the selection's pixels,
  // the grout), so they are not zeroed first.
  const gsize bytes = (gsize)width * height * bpp;
  const auto src = std::make_unique_for_overwrite<guchar[]>(bytes);
  const auto dest = std::make_unique_for_overwrite<guchar[]>(bytes);
  KeloPixelRgn src_rgn;
  kelo_pixel_rgn_init(&src_rgn, drawable, x1, y1, width, height, FALSE, FALSE);
  kelo_pixel_rgn_get_rect(&src_rgn, src.get(), x1, y1, width, height);

  kelo_progress_init(_("Finding Edges..."));
  // g owns the three maps; GradientMaps below only borrows their pointers, so g has to live until
  // grid_render returns.
  GradientBuffers g;
  find_gradients(src.get(), width, height, bpp, std_dev, &g,
                 [](gdouble f) { kelo_progress_update(f); });

  MosaicGrid grid;
  // The order matters: grid_localize works on the grid that grid_create laid and reads the
  // magnitude map, so find_gradients and grid_create must both come first.
  grid_create(&grid, mvals, x1, y1, x2, y2);
  grid_localize(&grid, mvals, g.m_grad.data(), x1, y1, x2, y2);

  // White and black only hold the place here: with BW grout mosaic_canvas_setup ignores both
  // arrays and sets its own.
  guchar fg[3] = {255, 255, 255}, bg[3] = {0, 0, 0};
  if (mvals.grout_color == FG_BG) {
    kelo_palette_get_foreground(&fg[0], &fg[1], &fg[2]);
    kelo_palette_get_background(&bg[0], &bg[1], &bg[2]);
  }
  MosaicCanvas canvas;
  // Setup copies the settings and derives the grout colours, light vector and shrink factor
  // (spacing 1 on size 15 gives 1 - 1/15, about 0.93). It leaves the buffers and bounds alone, so
  // the assignments below must precede grid_render.
  mosaic_canvas_setup(&canvas, mvals, fg, bg, kelo_drawable_has_alpha(drawable->id), bpp);
  canvas.src = src.get();
  canvas.dest = dest.get();
  canvas.x1 = x1, canvas.y1 = y1, canvas.x2 = x2, canvas.y2 = y2;

  kelo_progress_init(_("Rendering Tiles..."));
  grid_render(grid, GradientMaps{g.h_grad.data(), g.v_grad.data(), g.m_grad.data()}, &canvas,
              [](gdouble f) { kelo_progress_update(f); });

  KeloPixelRgn dest_rgn;
  // The result reaches the drawable in one write after the tiles are painted, and their colours
  // come from the src copy, not from pixels already painted.
  kelo_pixel_rgn_init(&dest_rgn, drawable, x1, y1, width, height, TRUE, TRUE);
  kelo_pixel_rgn_set_rect(&dest_rgn, dest.get(), x1, y1, width, height);
  kelo_frame_finish(drawable, x1, y1, x2, y2);
}

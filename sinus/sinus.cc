// The sinus plug-in: registration, run modes and rendering over the
// selection.
#include "sinus.h"

#include <cmath>
#include <initializer_list>

#include "dialog.h"
#include "frame.h"

SinusVals svals = sinus_default_vals;
// Only an interactive run sets this, and run clears it first so that no earlier result carries
// over. Other modes leave it FALSE for gray drawables too, which does not alter their gray bytes:
// these come from the blend value alone.
gboolean drawable_is_grayscale = FALSE;
// Not null only while run is at work: both ways out after it is fetched detach it and reset the
// pointer.
KeloDrawable *drawable = nullptr;
SinusPreview thePreview = {0, 0, 3, 1.0};

namespace {

// The order is a contract with callers and with values_from_params, which reads the records by
// index. It differs from the field order of SinusVals: blend is record 14 here, behind the colours
// and alphas.
const KeloParamDef args[] = {
    {KELO_PDB_INT32, "run_mode", "Interactive, non-interactive"},
    {KELO_PDB_IMAGE, "image", "Input image (unused)"},
    {KELO_PDB_DRAWABLE, "drawable", "Input drawable"},
    {KELO_PDB_FLOAT, "xscale", "Scale value for x axis"},
    {KELO_PDB_FLOAT, "yscale", "Scale value dor y axis"},
    {KELO_PDB_FLOAT, "complex", "Complexity factor"},
    {KELO_PDB_INT32, "seed", "Seed value for random number generator"},
    {KELO_PDB_INT32, "tiling", "If set, the pattern generated will tile"},
    {KELO_PDB_INT32, "perturb", "If set, the pattern is a little more distorted..."},
    {KELO_PDB_INT32, "colors", "where to take the colors (0= B&W,  1= fg/bg, 2= col1/col2)"},
    {KELO_PDB_COLOR, "col1", "fist color (sometimes unused)"},
    {KELO_PDB_COLOR, "col2", "second color (sometimes unused)"},
    {KELO_PDB_FLOAT, "alpha1",
     "alpha for the first color (used if the drawable has an alpha chanel)"},
    {KELO_PDB_FLOAT, "alpha2",
     "alpha for the second color (used if the drawable has an alpha chanel)"},
    {KELO_PDB_INT32, "blend", "0= linear, 1= bilinear, 2= sinusoidal"},
    {KELO_PDB_FLOAT, "blend_power", "Power used to strech the blend"},
};
const gint nargs = (gint)G_N_ELEMENTS(args);

void query(void) {
  kelo_frame_bind_text_domains();
  kelo_install_procedure("plug_in_sinus", "Generates a texture with sinus functions",
                         "FIX ME: sinus help", "The Kelo developers", "The Kelo developers",
                         "2024", "<Image>/Filters/Render/Sinus...", "RGB*, GRAY*", KELO_PLUGIN,
                         nargs, 0, args, nullptr);
}

// Non-interactive parameters into svals. Every record must carry its
// registered type, so no value is read from the wrong field; doubles must be
// finite. Values are copied even when a later check fails.
gint32 values_from_params(gint nparams, const KeloParam *param) {
  // Has to come before the reads below: their fixed indices and data members rely on the count and
  // types it checks.
  if (!kelo_frame_params_match(nparams, param, args, nargs)) return KELO_PDB_CALLING_ERROR;

  svals.xscale = param[3].data.d_float;
  svals.yscale = param[4].data.d_float;
  svals.complex = param[5].data.d_float;
  svals.seed = param[6].data.d_int32;
  svals.tiling = param[7].data.d_int32;
  svals.perturb = param[8].data.d_int32;
  svals.colors = param[9].data.d_int32;
  svals.col1[0] = param[10].data.d_color.red;
  svals.col1[1] = param[10].data.d_color.green;
  svals.col1[2] = param[10].data.d_color.blue;
  svals.col2[0] = param[11].data.d_color.red;
  svals.col2[1] = param[11].data.d_color.green;
  svals.col2[2] = param[11].data.d_color.blue;
  svals.col1[3] = sinus_alpha_byte(param[12].data.d_float);
  svals.col2[3] = sinus_alpha_byte(param[13].data.d_float);
  svals.blend = param[14].data.d_int32;
  svals.blend_power = param[15].data.d_float;

  // These six indices are the float records. The two alphas are tested in their raw form, because
  // sinus_alpha_byte has already turned a NaN into an ordinary 0 byte.
  for (gint i : {3, 4, 5, 12, 13, 15})
    if (!std::isfinite(param[i].data.d_float)) return KELO_PDB_CALLING_ERROR;
  return KELO_PDB_SUCCESS;
}

void run(const gchar *, gint nparams, const KeloParam *param, gint *nreturn_vals,
         KeloParam **return_vals) {
  gint32 status = KELO_PDB_SUCCESS;
  kelo_frame_return_values(nreturn_vals, return_vals, status);
  if (!kelo_frame_has_run_records(nparams, param)) return;
  const gint32 run_mode = param[0].data.d_int32;
  kelo_frame_ui_localisation();
  drawable_is_grayscale = FALSE;

  drawable = kelo_frame_get_drawable(param);
  if (drawable == nullptr) return;

  switch (run_mode) {
    case KELO_RUN_INTERACTIVE: {
      kelo_procedural_db_get_data(SINUS_DATA_KEY, &svals);
      // The stored bytes go straight into the record, so a non-finite double has to be caught
      // before the dialog and the preview work with it.
      sinus_vals_sanitize(&svals);
      mw_preview_build_virgin(&thePreview, drawable->width, drawable->height);
      drawable_is_grayscale = kelo_drawable_is_gray(drawable->id);
      const auto dialog = KELO_FRAME_UI_ENTRY(sinus_dialog);
      if (dialog == nullptr) {
        status = KELO_PDB_EXECUTION_ERROR;
      } else if (!dialog()) {
        // Cancelled: leaving here skips both the rendering and kelo_frame_set_status, so the
        // caller still sees the initial success.
        kelo_drawable_detach(drawable);
        drawable = nullptr;
        return;
      }
      break;
    }
    case KELO_RUN_NONINTERACTIVE:
      status = values_from_params(nparams, param);
      break;
    case KELO_RUN_WITH_LAST_VALS:
      kelo_procedural_db_get_data(SINUS_DATA_KEY, &svals);
      sinus_vals_sanitize(&svals);
      break;
    default:
      break;
  }

  // Bad parameters or a missing dialog skip the rendering but still pass through the status and
  // detach steps below. The condition handed on covers the colour model and the pixel size, since
  // sinus calls its compute pointer unchecked.
  if (status == KELO_PDB_SUCCESS)
    status = kelo_frame_run_filter(
        run_mode,
        (kelo_drawable_is_rgb(drawable->id) || kelo_drawable_is_gray(drawable->id)) &&
            sinus_compute_block_for(drawable->bpp) != nullptr,
        _("Sinus: rendering..."), 1, [] { sinus(); }, SINUS_DATA_KEY, &svals, sizeof(svals));

  kelo_frame_set_status(status);
  kelo_drawable_detach(drawable);
  drawable = nullptr;
}

}  // namespace

KeloPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

void sinus_prepare_coef(SinusParams *params) {
  guchar foreground[3] = {0, 0, 0}, background[3] = {255, 255, 255};
  // The palette is queried just when prepare_coef will use it; otherwise the initial black and
  // white are passed and ignored.
  if (!drawable_is_grayscale && svals.colors == SINUS_COLORS_FG_BG) {
    kelo_palette_get_foreground(&foreground[0], &foreground[1], &foreground[2]);
    kelo_palette_get_background(&background[0], &background[1], &background[2]);
  }
  prepare_coef(params, svals, drawable_is_grayscale, foreground, background);
}

void sinus(void) {
  SinusParams params;
  // Called once, ahead of the piece loop, so all pieces share one set of coefficients. It leaves
  // width and height unset, hence the assignments below, which compute needs as divisors.
  sinus_prepare_coef(&params);
  gint x1, y1, x2, y2;
  kelo_drawable_mask_bounds(drawable->id, &x1, &y1, &x2, &y2);
  // The pattern lives in drawable coordinates, whatever the selection.
  params.width = (gint32)drawable->width;
  params.height = (gint32)drawable->height;
  const SinusComputeBlock compute = sinus_compute_block_for(drawable->bpp);

  KeloPixelRgn dest_rgn;
  kelo_pixel_rgn_init(&dest_rgn, drawable, x1, y1, x2 - x1, y2 - y1, TRUE, TRUE);
  // Counted in double: the area of a large selection, say 50000 x 50000 pixels, exceeds the gint
  // range.
  const double size = (double)(x2 - x1) * (double)(y2 - y1);
  double done = 0.0;
  for (gpointer pr = kelo_pixel_rgns_register(1, &dest_rgn); pr != nullptr;
       pr = kelo_pixel_rgns_process(pr)) {
    // Each piece passes its absolute position, so neighbouring pieces meet without a seam although
    // each is computed on its own.
    compute(dest_rgn.data, (gint)dest_rgn.rowstride, (gint)dest_rgn.x, (gint)dest_rgn.y,
            (gint)dest_rgn.w, (gint)dest_rgn.h, &params);
    done += (double)dest_rgn.w * (double)dest_rgn.h;
    kelo_progress_update(done / size);
  }
  kelo_frame_finish(drawable, x1, y1, x2, y2);
}

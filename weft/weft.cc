// Registration and run of "plug_in_apply_canvas", and the filter loop.
#include "weft.h"

#include "emboss.h"
#include "frame.h"

// Settings shared by the dialog, run and weftpi: run fills them from the store or the call's
// parameters, and the row loop reads them here.
WeftVals svals = kWeftDefaults;

namespace {

// Positions matter: run takes direction from param[3] and depth from param[4], so reordering
// entries needs the same change there.
const KeloParamDef args[] = {
    {KELO_PDB_INT32, "run_mode", "Interactive, non-interactive"},
    {KELO_PDB_IMAGE, "image", "Input image (unused)"},
    {KELO_PDB_DRAWABLE, "drawable", "Input drawable"},
    {KELO_PDB_INT32, "direction", "Light direction (0 - 3)"},
    {KELO_PDB_INT32, "depth", "Texture depth (1 - 50)"},
};
const gint nargs = (gint)G_N_ELEMENTS(args);

// Progress is reported on rows whose index is a multiple of this.
constexpr gint kProgressCadence = 5;

void query(void) {
  kelo_frame_bind_text_domains();
  kelo_install_procedure(WEFT_PROCEDURE, "Adds a canvas texture map to the picture",
                         "This function applies a canvas texture map to the drawable.",
                         "Kelo weft developers", "Kelo weft developers", "2026",
                         "<Image>/Filters/Artistic/Apply Canvas...", "RGB*, GRAY*", KELO_PLUGIN,
                         nargs, 0, args, nullptr);
}

void run(const gchar *, gint nparams, const KeloParam *param, gint *nreturn_vals,
         KeloParam **return_vals) {
  // Comes before the checks, because the early returns below skip kelo_frame_set_status.
  kelo_frame_return_values(nreturn_vals, return_vals, KELO_PDB_SUCCESS);
  if (!kelo_frame_has_run_records(nparams, param)) return;
  gint32 status = KELO_PDB_SUCCESS;
  const gint32 run_mode = param[0].data.d_int32;

  if (run_mode == KELO_RUN_INTERACTIVE) kelo_frame_set_locale();
  kelo_frame_bind_text_domains();

  KeloDrawable *drawable = kelo_frame_get_drawable(param);
  if (drawable == nullptr) return;

  switch (run_mode) {
    case KELO_RUN_INTERACTIVE: {
      kelo_procedural_db_get_data(WEFT_DATA_KEY, &svals);
      // The stored record is brought into range before use: depth 0 becomes 1 and direction 9
      // becomes 4.
      weft_clamp_vals(&svals);
      const auto dialog = KELO_FRAME_UI_ENTRY(weft_dialog);
      if (dialog == nullptr) {
        // Without a dialog entry the error status skips the filter, yet control still reaches the
        // final detach.
        status = KELO_PDB_EXECUTION_ERROR;
      } else if (!dialog()) {
        // Leaving without OK bypasses the shared exit, so the drawable is detached here.
        kelo_drawable_detach(drawable);
        return;
      }
      break;
    }
    case KELO_RUN_NONINTERACTIVE:
      // The exact count of five guards the reads of param[3] and param[4].
      if (nparams != nargs) {
        status = KELO_PDB_CALLING_ERROR;
      } else {
        svals.direction = param[3].data.d_int32;
        svals.depth = param[4].data.d_int32;
        // Rejected values stay in svals, but the error status keeps the filter from running with
        // them.
        if (!weft_direction_valid(svals.direction)) status = KELO_PDB_CALLING_ERROR;
        if (!weft_depth_valid(svals.depth)) status = KELO_PDB_CALLING_ERROR;
      }
      break;
    case KELO_RUN_WITH_LAST_VALS:
      kelo_procedural_db_get_data(WEFT_DATA_KEY, &svals);
      weft_clamp_vals(&svals);
      break;
    default:
      break;
  }

  // An error from the switch passes through unchanged; otherwise the filter's own result becomes
  // the final status.
  if (status == KELO_PDB_SUCCESS)
    status = kelo_frame_run_filter(
        run_mode, kelo_drawable_is_rgb(drawable->id) || kelo_drawable_is_gray(drawable->id),
        _("Applying Canvas..."), kelo_frame_two_tile_rows(drawable->width),
        [drawable] { weftpi(drawable); }, WEFT_DATA_KEY, &svals, sizeof(svals));

  kelo_frame_set_status(status);
  kelo_drawable_detach(drawable);
}

}  // namespace

KeloPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

void weftpi(KeloDrawable *drawable) {
  // The texture row counter starts at 0 on the selection's top row and wraps
  // every texture height.
  kelo_frame_filter_rows(drawable, kProgressCadence,
                         [](const guchar *src, guchar *dest, gint width, guint bpp, gint row) {
                           // The lambda captures nothing and reads the global svals for each row,
                           // so the settings must not change during the loop.
                           weft_emboss_row(src, dest, width, (gint)bpp, row % kWeftTextureSize,
                                           svals.direction, svals.depth);
                         });
}

// The Cellscape plug-in: registration, the run modes (a parameter file
// drives the non-interactive one) and the synthesis into the drawable or the
// dialog's preview.
#include "cellscape.h"

#include <algorithm>
#include <cstdio>

#include "dialog.h"
#include "frame.h"
#include "parameter_file.h"

Cellscape_vals VALS = cellscape_default_vals;
const CmlPreviewTarget *cml_preview_target = nullptr;
gint32 drawable_id = -1;
CmlLattice cml_lattice;
gint selective_load_source = 0, selective_load_destination = 0;

namespace {

// run() reads these records by position: 0 is the mode, 2 the drawable and 3 the file name, so
// their order must stay in step with it.
const KeloParamDef args[] = {
    {KELO_PDB_INT32, "run_mode", "Interactive, non-interactive"},
    {KELO_PDB_IMAGE, "image", "Input image (not used)"},
    {KELO_PDB_DRAWABLE, "drawable", "Input drawable"},
    {KELO_PDB_STRING, "parameter_file_name",
     "The name of parameter file. Cellscape makes an image with its settings."},
};
const gint nargs = (gint)G_N_ELEMENTS(args);

void query(void) {
  kelo_install_procedure(
      "plug_in_Cellscape", "Make an image of Coupled-Map Lattice",
      "Make an image of Coupled-Map Lattice (CML). CML is a kind of Cellula Automata on "
      "continuous (value) domain. In KELO_RUN_NONINTERACTIVE, the name of a prameter file is "
      "passed as the 4th arg. You can control Cellscape via parameter file.",
      "The Kelo developers", "The Kelo developers", "2026",
      "<Image>/Filters/Render/Pattern/Cellscape...", "RGB*, GRAY*", KELO_PLUGIN, nargs, 0, args,
      nullptr);
}

void run(const gchar *, gint nparams, const KeloParam *param, gint *nreturn_vals,
         KeloParam **return_vals) {
  // The error status is set first, so an early return below reports failure without further work;
  // the render's own status replaces it only at the end.
  kelo_frame_return_values(nreturn_vals, return_vals, KELO_PDB_EXECUTION_ERROR);
  if (!kelo_frame_has_run_records(nparams, param)) return;
  const gint32 run_mode = param[0].data.d_int32;
  drawable_id = param[2].data.d_drawable;

  switch (run_mode) {
    case KELO_RUN_INTERACTIVE:
      kelo_frame_ui_localisation();
      // Settings stored by an earlier run replace those in VALS and pass through
      // cellscape_vals_sanitize before the dialog or a render uses them.
      kelo_procedural_db_get_data(CELLSCAPE_DATA_KEY, &VALS);
      cellscape_vals_sanitize(&VALS);
      // Without a display the dialog cannot run: an error, as a cancel is.
      if (!kelo_frame_ui_init_check("Cellscape", TRUE)) {
        g_message("%s",
                  _("Cellscape: cannot open the display; the dialog needs a graphical session"));
        return;
      }
      // A missing entry point and a cancelled dialog both end the run with the error status, and
      // nothing is stored.
      if (const auto dialog = KELO_FRAME_UI_ENTRY(Cellscape_dialog); dialog == nullptr || !dialog())
        return;
      break;
    case KELO_RUN_NONINTERACTIVE:
      // The file name is the fourth record and must be a string.
      if (nparams < nargs || param[3].type != KELO_PDB_STRING) {
        kelo_frame_set_status(KELO_PDB_CALLING_ERROR);
        return;
      }
      if (!CML_load_parameter_file(param[3].data.d_string, FALSE)) return;
      break;
    case KELO_RUN_WITH_LAST_VALS:
      kelo_procedural_db_get_data(CELLSCAPE_DATA_KEY, &VALS);
      cellscape_vals_sanitize(&VALS);
      break;
    default:
      break;
  }

  kelo_tile_cache_ntiles(32);
  const gint32 status = CML_main_function(FALSE);
  if (run_mode != KELO_RUN_NONINTERACTIVE) kelo_displays_flush();
  // Only settings accepted in the dialog and then rendered are stored; a parameter file does not
  // replace the ones a later run starts from.
  if (run_mode == KELO_RUN_INTERACTIVE && status == KELO_PDB_SUCCESS)
    kelo_procedural_db_set_data(CELLSCAPE_DATA_KEY, &VALS, sizeof(VALS));
  // The previews and the final render share this storage, so it is released only after the final
  // render.
  cml_lattice.release();
  kelo_frame_set_status(status);
}

}  // namespace

KeloPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

// Describes the selection to cml_render as a canvas whose callbacks move rows between its buffers
// and the drawable or the preview. Once the drawable is obtained, each way out detaches it.
gint32 CML_main_function(gboolean preview) {
  if (preview && cml_preview_target == nullptr) return KELO_PDB_EXECUTION_ERROR;
  KeloDrawable *drawable = kelo_drawable_get(drawable_id);
  if (drawable == nullptr) return KELO_PDB_EXECUTION_ERROR;
  gint x1, y1, x2, y2;
  kelo_drawable_mask_bounds(drawable->id, &x1, &y1, &x2, &y2);
  const gboolean has_alpha = kelo_drawable_has_alpha(drawable->id);
  const gboolean is_gray = kelo_drawable_is_gray(drawable->id);
  CmlCanvas canvas;
  canvas.src_gray = is_gray;
  // Gray with alpha gives 1 + 1 = 2 bytes a pixel, RGB without alpha 3 + 0 = 3. The sum must match
  // the drawable's own bpp.
  canvas.src_bpp = (is_gray ? 1 : 3) + (has_alpha ? 1 : 0);
  // An indexed drawable has neither layout; its bytes would be overrun.
  if ((!is_gray && !kelo_drawable_is_rgb(drawable->id)) || canvas.src_bpp != drawable->bpp) {
    kelo_drawable_detach(drawable);
    return KELO_PDB_EXECUTION_ERROR;
  }
  if (preview) {
    // The preview takes RGB rows even when the drawable is gray.
    canvas.out_bpp = 3;
    // A selection from x1 = 40 to x2 = 340 is cut to x2 = 104, which is 64 columns; a narrower one
    // keeps its width.
    x2 = std::min(x2, x1 + CML_PREVIEW_WIDTH);
    y2 = std::min(y2, y1 + CML_PREVIEW_HEIGHT);
  } else {
    canvas.out_bpp = canvas.src_bpp;
    canvas.out_gray = is_gray;
  }
  canvas.width = x2 - x1;
  canvas.height = y2 - y1;
  if (canvas.width <= 0 || canvas.height <= 0) {
    kelo_drawable_detach(drawable);
    return KELO_PDB_EXECUTION_ERROR;
  }

  KeloPixelRgn src_rgn, dest_rgn;
  kelo_pixel_rgn_init(&src_rgn, drawable, x1, y1, canvas.width, canvas.height, FALSE, FALSE);
  // The canvas counts rows from the selection's top: with y1 = 50, its row 10 is row 60 of the
  // drawable. The lambdas capture locals by reference, so the canvas must not outlive this call.
  canvas.read_rows = [&](guchar *buf, gint y, gint rows) {
    kelo_pixel_rgn_get_rect(&src_rgn, buf, x1, y1 + y, canvas.width, rows);
  };
  if (preview) {
    canvas.write_rows = [&](const guchar *buf, gint y, gint rows) {
      cml_preview_target->draw_rows(buf, y, rows, canvas.width);
    };
  } else {
    kelo_pixel_rgn_init(&dest_rgn, drawable, x1, y1, canvas.width, canvas.height, TRUE, TRUE);
    canvas.write_rows = [&](const guchar *buf, gint y, gint rows) {
      kelo_pixel_rgn_set_rect(&dest_rgn, buf, x1, y1 + y, canvas.width, rows);
    };
    canvas.progress = [](gdouble fraction) { kelo_progress_update(fraction); };
    kelo_progress_init(_("Cellscape: evoluting..."));
  }

  if (!cml_render(&VALS, &cml_lattice, canvas)) {
    g_message("%s", _("Cellscape: not enough memory for the lattice"));
    kelo_drawable_detach(drawable);
    return KELO_PDB_EXECUTION_ERROR;
  }
  if (preview) {
    cml_preview_target->show();
  } else {
    kelo_progress_update(1.0);
    // The finishing step takes the corners of the area, not its width and height.
    kelo_frame_finish(drawable, x1, y1, x2, y2);
  }
  kelo_drawable_detach(drawable);
  return KELO_PDB_SUCCESS;
}

// Parses into a local record and touches VALS only in the last step, so a failure on the way
// cannot leave the settings half loaded.
gboolean CML_load_parameter_file(const gchar *path, gboolean interactive) {
  FILE *file = path != nullptr ? std::fopen(path, "r") : nullptr;
  CmlParsed parsed;
  CmlParseResult result = CML_PARSE_FAILED;
  gboolean readable = file != nullptr;
  if (file != nullptr) {
    result = cml_parse_parameter_file(file, &parsed);
    // A directory opens but cannot be read: as unopenable.
    readable = !std::ferror(file);
    // The error flag belongs to the open stream, so it has to be read before this.
    std::fclose(file);
  }
  if (!readable) {
    g_message(_("Error: could not open \"%s\""), path != nullptr ? path : "");
    return FALSE;
  }
  if (result == CML_PARSE_NOT_PARAMETER_FILE) {
    if (interactive) kelo_message(_("Error: it's not CML parameter file."));
    return FALSE;
  }
  // The version is reported before the parse result is judged, so a file that then fails to load
  // still gets its warning. Version 1 gives none.
  if (interactive && parsed.version < 1) g_message("%s", _("Warning: it's an old format file."));
  if (interactive && parsed.version > 1)
    g_message("%s", _("Warning: Hmmm, it's a parameter file for newer Cellscape than me."));
  if (result != CML_PARSE_OK) {
    if (interactive) kelo_message(_("Error: failed to load parameters"));
    return FALSE;
  }
  cml_apply_parameters(&VALS, &parsed, selective_load_source, selective_load_destination, path);
  return TRUE;
}

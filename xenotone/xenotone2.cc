// Registration and run of "plug_in_xenotone2", and its filter.
#include "xenotone2.h"

#include <cmath>

#include "frame.h"
#include "preview.h"

// xenotone.cc defines a global of the same name with another type, and PLUG_IN_INFO as well, so
// the two files cannot be linked into one program.
Xenotone2Values wvals;

namespace {

// Progress is reported on rows whose index is a multiple of this.
constexpr gint kProgressCadence = 10;

// The order is a contract with run: six floating-point values from param[3] to param[8], the
// colour model in param[9] and the modes from param[10] to param[12].
const KeloParamDef args[] = {
    {KELO_PDB_INT32, "run_mode", "Interactive, non-interactive"},
    {KELO_PDB_IMAGE, "image", "Input image"},
    {KELO_PDB_DRAWABLE, "drawable", "Input drawable"},
    {KELO_PDB_FLOAT, "redfrequency", "Red/hue component frequency factor"},
    {KELO_PDB_FLOAT, "redangle", "Red/hue component angle factor (0-360)"},
    {KELO_PDB_FLOAT, "greenfrequency", "Green/saturation component frequency factor"},
    {KELO_PDB_FLOAT, "greenangle", "Green/saturation component angle factor (0-360)"},
    {KELO_PDB_FLOAT, "bluefrequency", "Blue/luminance component frequency factor"},
    {KELO_PDB_FLOAT, "blueangle", "Blue/luminance component angle factor (0-360)"},
    {KELO_PDB_INT8, "colormodel", "Color model (0: RGB_MODEL, 1: HSL_MODEL)"},
    {KELO_PDB_INT8, "redmode", "Red/hue application mode (TRUE, FALSE)"},
    {KELO_PDB_INT8, "greenmode", "Green/saturation application mode (TRUE, FALSE)"},
    {KELO_PDB_INT8, "bluemode", "Blue/luminance application mode (TRUE, FALSE)"},
};
const gint nargs = (gint)G_N_ELEMENTS(args);

void query(void) {
  kelo_frame_bind_text_domains();
  kelo_install_procedure(XENOTONE2_PROCEDURE, "Xenotone2 Color Transformation Plug-In",
                         "No help yet. Just try it and you'll see!", "Kelo xenotone developers",
                         "Kelo xenotone developers", "2026",
                         "<Image>/Filters/Colors/Map/Xenotone 2...", "RGB*", KELO_PLUGIN, nargs,
                         0, args, nullptr);
}

// Each run mode fills wvals in its own way, and the common end filters and reports the status. A
// failure in the switch is only noted in status, so that the drawable is still detached below.
void run(const gchar *, gint nparams, const KeloParam *param, gint *nreturn_vals,
         KeloParam **return_vals) {
  kelo_frame_return_values(nreturn_vals, return_vals, KELO_PDB_SUCCESS);
  // Guards the read of param[0] below.
  if (!kelo_frame_has_run_records(nparams, param)) return;
  gint32 status = KELO_PDB_SUCCESS;
  const gint32 run_mode = param[0].data.d_int32;
  kelo_frame_ui_localisation();

  KeloDrawable *d = kelo_frame_get_drawable(param);
  if (d == nullptr) return;
  xenotone_set_geometry(d);

  switch (run_mode) {
    case KELO_RUN_INTERACTIVE: {
      // Loads the stored values before the dialog opens, so that it starts from them.
      kelo_procedural_db_get_data(XENOTONE2_DATA_KEY, &wvals);
      const auto dialog = KELO_FRAME_UI_ENTRY(xenotone2_dialog);
      if (dialog == nullptr) {
        status = KELO_PDB_EXECUTION_ERROR;
      } else if (!dialog()) {
        // The dialog was left without OK: the drawable is released here because the common end is
        // skipped, and the status stays success.
        kelo_drawable_detach(d);
        return;
      }
      break;
    }
    case KELO_RUN_NONINTERACTIVE:
      // The count includes the three leading parameters, so 13 are needed: 3 + 6 + 1 + 3.
      if (nparams != nargs) {
        status = KELO_PDB_CALLING_ERROR;
      } else {
        // Listed in the order of args, because the loop pairs entry i with param[3 + i]:
        // redfrequency with param[3], blueangle with param[8].
        gdouble *doubles[] = {&wvals.redfrequency,   &wvals.redangle,      &wvals.greenfrequency,
                              &wvals.greenangle,     &wvals.bluefrequency, &wvals.blueangle};
        // The loop goes on after a refused value, which stays in wvals. The error status keeps it
        // from the filter and the store.
        for (gint i = 0; i < 6; i++) {
          *doubles[i] = param[3 + i].data.d_float;
          // No range check; a value that is not a number at all is refused.
          if (!std::isfinite(*doubles[i])) status = KELO_PDB_CALLING_ERROR;
        }
        // The colour model is passed on as given, while the modes below are reduced to 0 or 1, so
        // that -1 becomes 1.
        wvals.colormodel = param[9].data.d_int8;
        wvals.redmode = param[10].data.d_int8 != 0;
        wvals.greenmode = param[11].data.d_int8 != 0;
        wvals.bluemode = param[12].data.d_int8 != 0;
      }
      break;
    case KELO_RUN_WITH_LAST_VALS:
      kelo_procedural_db_get_data(XENOTONE2_DATA_KEY, &wvals);
      break;
    default:
      break;
  }

  // The key and the record go along because storing is left to kelo_frame_run_filter, which is
  // given the run mode to decide by.
  if (status == KELO_PDB_SUCCESS)
    status = kelo_frame_run_filter(run_mode, kelo_drawable_is_rgb(d->id),
                                   _("Xenotone2: Transforming..."),
                                   kelo_frame_two_tile_rows(d->width), [d] { xenotone2(d); },
                                   XENOTONE2_DATA_KEY, &wvals, sizeof(wvals));

  kelo_frame_set_status(status);
  kelo_drawable_detach(d);
}

}  // namespace

KeloPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

void xenotone2(KeloDrawable *d) {
  // One mapper is built from wvals and serves all rows by reference. It is local, so the rows must
  // be finished before this function returns.
  Xenotone2Mapper mapper(wvals);
  kelo_frame_filter_rows(d, kProgressCadence,
                         [&mapper](const guchar *src, guchar *dest, gint width, guint bpp, gint) {
                           mapper.render_row(src, dest, (gsize)width, bpp);
                         });
}

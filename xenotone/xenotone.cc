// Registration and run of "plug_in_xenotone", and its filter.
#include "xenotone.h"

#include "frame.h"
#include "preview.h"

// Starts with the defaults, is filled by run or edited by the dialog, and is read by the filter.
// Its bytes are stored as they are, so a change to the struct's size makes records stored earlier
// unusable.
XenotoneValues wvals;

namespace {

// Progress is reported on rows whose index is a multiple of this.
constexpr gint kProgressCadence = 10;

// The order is a contract with run, which reads the stretches from param[3] to param[5] and the
// modes from param[6] to param[8].
const KeloParamDef args[] = {
    {KELO_PDB_INT32, "run_mode", "Interactive, non-interactive"},
    {KELO_PDB_IMAGE, "image", "Input image"},
    {KELO_PDB_DRAWABLE, "drawable", "Input drawable"},
    {KELO_PDB_INT8, "redstretch", "Red component stretching factor (0-128)"},
    {KELO_PDB_INT8, "greenstretch", "Green component stretching factor (0-128)"},
    {KELO_PDB_INT8, "bluestretch", "Blue component stretching factor (0-128)"},
    {KELO_PDB_INT8, "redmode", "Red application mode (0:SIN;1:COS;2:NONE)"},
    {KELO_PDB_INT8, "greenmode", "Green application mode (0:SIN;1:COS;2:NONE)"},
    {KELO_PDB_INT8, "bluemode", "Blue application mode (0:SIN;1:COS;2:NONE)"},
};
const gint nargs = (gint)G_N_ELEMENTS(args);

void query(void) {
  kelo_frame_bind_text_domains();
  kelo_install_procedure(XENOTONE_PROCEDURE, "Xenotone Color Transformation Plug-In",
                         "No help yet. Just try it and you'll see!", "Kelo xenotone developers",
                         "Kelo xenotone developers", "2026",
                         "<Image>/Filters/Colors/Map/Xenotone...", "RGB*", KELO_PLUGIN, nargs, 0,
                         args, nullptr);
}

// Brings wvals up to date according to the run mode, then filters if nothing failed. The success
// status is set first and replaced at the end.
void run(const gchar *, gint nparams, const KeloParam *param, gint *nreturn_vals,
         KeloParam **return_vals) {
  kelo_frame_return_values(nreturn_vals, return_vals, KELO_PDB_SUCCESS);
  // param[0] may be read only after this check. It and kelo_frame_get_drawable set the error
  // status themselves, so run just returns.
  if (!kelo_frame_has_run_records(nparams, param)) return;
  gint32 status = KELO_PDB_SUCCESS;
  const gint32 run_mode = param[0].data.d_int32;
  kelo_frame_ui_localisation();

  // From here on each way out must detach the drawable.
  KeloDrawable *d = kelo_frame_get_drawable(param);
  if (d == nullptr) return;
  xenotone_set_geometry(d);

  switch (run_mode) {
    case KELO_RUN_INTERACTIVE: {
      // When nothing is stored, wvals keeps its defaults.
      kelo_procedural_db_get_data(XENOTONE_DATA_KEY, &wvals);
      const auto dialog = KELO_FRAME_UI_ENTRY(xenotone_dialog);
      if (dialog == nullptr) {
        status = KELO_PDB_EXECUTION_ERROR;
      } else if (!dialog()) {
        // Cancelled or closed: the status is already success, and returning here skips both the
        // filter and the store.
        kelo_drawable_detach(d);
        return;
      }
      break;
    }
    case KELO_RUN_NONINTERACTIVE:
      // The values are taken as they come: no range check.
      if (nparams != nargs) {
        status = KELO_PDB_CALLING_ERROR;
      } else {
        // The parameter is signed, so it carries -128 to 127. A stretch of 128 comes only from the
        // dialog, the store or the defaults.
        wvals.redstretch = (gdouble)param[3].data.d_int8;
        wvals.greenstretch = (gdouble)param[4].data.d_int8;
        wvals.bluestretch = (gdouble)param[5].data.d_int8;
        wvals.redmode = param[6].data.d_int8;
        wvals.greenmode = param[7].data.d_int8;
        wvals.bluemode = param[8].data.d_int8;
      }
      break;
    case KELO_RUN_WITH_LAST_VALS:
      kelo_procedural_db_get_data(XENOTONE_DATA_KEY, &wvals);
      break;
    default:
      break;
  }

  // The filter's own result becomes the status, so a drawable that is not RGB ends as an execution
  // error.
  if (status == KELO_PDB_SUCCESS)
    status = kelo_frame_run_filter(run_mode, kelo_drawable_is_rgb(d->id),
                                   _("Xenotone: Transforming..."),
                                   kelo_frame_two_tile_rows(d->width), [d] { xenotone(d); },
                                   XENOTONE_DATA_KEY, &wvals, sizeof(wvals));

  kelo_frame_set_status(status);
  kelo_drawable_detach(d);
}

}  // namespace

KeloPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

void xenotone(KeloDrawable *d) {
  // The values are worked into tables once, before the first row. The row function holds a
  // reference to this local, so it must not be called after xenotone returns.
  const ChannelTables tables = xenotone_tables(wvals);
  kelo_frame_filter_rows(d, kProgressCadence,
                         [&tables](const guchar *src, guchar *dest, gint width, guint bpp, gint) {
                           xenotone_render_row(src, dest, (gsize)width, bpp, tables);
                         });
}

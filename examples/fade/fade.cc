// fade: an example plug-in built against the installed SDK. It lightens the
// selection towards white by an amount, c + (255 - c) * amount per channel,
// in all three run modes, with a dialog that previews the result, the last
// values kept by the host, progress, and its texts in its own catalogue.
#include <libintl.h>

#include <algorithm>
#include <vector>

#define FADE_TEXT_DOMAIN "kelo-fade"
// Looks texts up in the plug-in's own domain by name, so they are found whatever the process's
// default domain is.
#define _(String) dgettext(FADE_TEXT_DOMAIN, String)

#include "frame.h"
#include "kelo.h"
#include "keloui.h"

namespace {

const char kProcedure[] = "plug_in_fade";
// Upper limit for each side of the preview; a smaller selection gives a smaller preview.
const int kPreviewSize = 96;

// The host gets this struct as raw bytes with its sizeof, so it must stay plain data, without
// pointers or containers. Changing its layout changes the stored record.
struct FadeValues {
  double amount = 0.5;  // 0..1
};
// The one place the amount lives: run and the slider write it, and fade_row reads it for both
// preview and result.
FadeValues values;

// The order is the calling convention: run reads run_mode as param[0] and amount as param[3].
const KeloParamDef kArgs[] = {
    {KELO_PDB_INT32, "run_mode", "Interactive, non-interactive"},
    {KELO_PDB_IMAGE, "image", "Input image"},
    {KELO_PDB_DRAWABLE, "drawable", "Input drawable"},
    {KELO_PDB_FLOAT, "amount", "How far towards white (0.0 - 1.0)"},
};
const int kNargs = sizeof kArgs / sizeof kArgs[0];

void query() {
  kelo_install_procedure(kProcedure, "Lightens the image towards white",
                         "Moves every channel of the selection towards 255 by the amount.",
                         "Example", "Example", "2026", "<Image>/Filters/Colors/Fade...",
                         "RGB*, GRAY*", KELO_PLUGIN, kNargs, 0, kArgs, nullptr);
}

// Adding 0.5 rounds to nearest: c = 100 at amount 0.5 gives 100 + 77.5 + 0.5 = 178. An amount of 1
// gives 255.5, cut to 255, so the byte can't overflow while the amount is within 0..1.
void fade_row(const guchar *src, guchar *dest, gint width, guint bpp, gint) {
  for (gint i = 0; i < width * gint(bpp); i++)
    dest[i] = guchar(src[i] + (255 - src[i]) * values.amount + 0.5);
}

// ---- the dialog ----

struct Dialog {
  KeloDrawable *drawable;
  GtkWidget *preview;
  // Read once when the dialog opens, so moving the slider never goes back to the drawable.
  std::vector<guchar> sample;  // the selection's top left corner, RGB rows
  gint width, height;
};

// Always starts from the untouched sample, so repeated slider moves don't add up.
void draw_preview(Dialog &d) {
  std::vector<guchar> row(size_t(d.width) * 3);
  for (gint y = 0; y < d.height; y++) {
    fade_row(&d.sample[size_t(y) * d.width * 3], row.data(), d.width, 3, y);
    kelo_preview_draw_row(d.preview, row.data(), 0, y, d.width);
  }
  kelo_preview_redraw(d.preview);
}

void amount_changed(GtkAdjustment *adjustment, gpointer data) {
  values.amount = gtk_adjustment_get_value(adjustment);
  draw_preview(*static_cast<Dialog *>(data));
}

// Reads the corner the preview shows, as RGB (gray repeated, alpha dropped).
void read_sample(Dialog &d) {
  gint x1, y1, x2, y2;
  kelo_drawable_mask_bounds(d.drawable->id, &x1, &y1, &x2, &y2);
  // A selection of 300 by 50 gives a preview of 96 by 50.
  d.width = std::min(kPreviewSize, x2 - x1);
  d.height = std::min(kPreviewSize, y2 - y1);
  const guint bpp = d.drawable->bpp;
  KeloPixelRgn rgn;
  kelo_pixel_rgn_init(&rgn, d.drawable, x1, y1, d.width, d.height, FALSE, FALSE);
  std::vector<guchar> row(size_t(d.width) * bpp);
  d.sample.resize(size_t(d.width) * d.height * 3);
  // One or two bytes per pixel mean gray without or with alpha; then byte 0 serves all three
  // channels.
  const bool gray = bpp <= 2;
  for (gint y = 0; y < d.height; y++) {
    kelo_pixel_rgn_get_row(&rgn, row.data(), x1, y1 + y, d.width);
    for (gint x = 0; x < d.width; x++)
      for (int c = 0; c < 3; c++)
        d.sample[(size_t(y) * d.width + x) * 3 + c] = row[size_t(x) * bpp + (gray ? 0 : c)];
  }
}

// Tells OK from every other way of closing the dialog, which leaves it FALSE.
gboolean run_flag;

void ok_clicked(GtkWidget *button, gpointer) {
  run_flag = TRUE;
  // Destroying the window fires the "destroy" handler, which ends gtk_main and lets run_dialog
  // return.
  gtk_widget_destroy(gtk_widget_get_toplevel(button));
}

gboolean run_dialog(KeloDrawable *drawable) {
  run_flag = FALSE;
  kelo_ui_init("fade", TRUE);
  GtkWidget *dialog = kelo_dialog_new(
      _("Fade"), "fade", nullptr, nullptr, GTK_WIN_POS_MOUSE, FALSE, TRUE, FALSE,
      _("OK"), G_CALLBACK(ok_clicked), (gpointer) nullptr, (gpointer) nullptr,
      (gpointer) nullptr, TRUE, FALSE,
      _("Cancel"), (GCallback) nullptr, (gpointer) nullptr, (gpointer) nullptr,
      (gpointer) nullptr, FALSE, TRUE,
      nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget *grid = kelo_grid_new(4, 4, 6);
  gtk_box_pack_start(GTK_BOX(kelo_dialog_get_content_area(dialog)), grid, TRUE, TRUE, 0);

  // The slider's handler keeps a pointer to this local. That works because gtk_main runs inside
  // this function, so d outlives the handler's calls.
  Dialog d{drawable, nullptr, {}, 0, 0};
  // Has to come before the preview widget is made, since it sets the width and height.
  read_sample(d);
  d.preview = kelo_preview_new(KELO_PREVIEW_COLOR, d.width, d.height);
  gtk_grid_attach(GTK_GRID(grid), kelo_framed(_("Preview"), d.preview), 0, 0, 3, 1);
  GtkAdjustment *amount = kelo_scale_entry_new(GTK_GRID(grid), 0, 1, _("Amount:"), 150, 0,
                                               values.amount, 0.0, 1.0, 0.01, 0.1, 2, TRUE, 0, 0,
                                               nullptr, nullptr);
  g_signal_connect(amount, "value-changed", G_CALLBACK(amount_changed), &d);
  draw_preview(d);
  gtk_widget_show_all(dialog);
  gtk_main();
  return run_flag;
}

// ---- the run ----

void run(const gchar *, gint nparams, const KeloParam *param, gint *nreturn_vals,
         KeloParam **return_vals) {
  // Success is set first, so a cancelled dialog returns it without further action.
  kelo_frame_return_values(nreturn_vals, return_vals, KELO_PDB_SUCCESS);
  if (!kelo_frame_has_run_records(nparams, param)) return;
  const gint32 run_mode = param[0].data.d_int32;
  KeloDrawable *drawable = kelo_frame_get_drawable(param);
  if (drawable == nullptr) return;
  // Its own catalogue, installed as <prefix>/lib/locale/LANG/LC_MESSAGES/kelo-fade.mo.
  gchar *locale_dir = g_build_filename(kelo_toplevel_directory(), "lib", "locale", nullptr);
  bindtextdomain(FADE_TEXT_DOMAIN, locale_dir);
  bind_textdomain_codeset(FADE_TEXT_DOMAIN, "UTF-8");
  // gettext keeps its own copy of the directory name.
  g_free(locale_dir);

  switch (run_mode) {
    case KELO_RUN_INTERACTIVE:
      // Loaded before the dialog opens, because the slider takes its starting position from
      // values.
      kelo_procedural_db_get_data(kProcedure, &values);
      kelo_frame_ui_localisation();
      if (!run_dialog(drawable)) {
        kelo_drawable_detach(drawable);
        return;  // cancelled: nothing changes
      }
      break;
    case KELO_RUN_NONINTERACTIVE:
      // The parameters are matched first, so param[3] is read only once the arguments are known to
      // fit.
      if (!kelo_frame_params_match(nparams, param, kArgs, kNargs) ||
          param[3].data.d_float < 0.0 || param[3].data.d_float > 1.0) {
        kelo_frame_set_status(KELO_PDB_CALLING_ERROR);
        kelo_drawable_detach(drawable);
        return;
      }
      values.amount = param[3].data.d_float;
      break;
    case KELO_RUN_WITH_LAST_VALS:
      kelo_procedural_db_get_data(kProcedure, &values);
      break;
  }

  // The row filter is passed as a callback, and the procedure name and values go along for
  // storing. The dialog's preview used this same fade_row, so both agree.
  const gint32 status = kelo_frame_run_filter(
      run_mode, TRUE, _("Fading..."), kelo_frame_two_tile_rows(drawable->width),
      [&] { kelo_frame_filter_rows(drawable, 8, fade_row); }, kProcedure, &values,
      sizeof values);
  kelo_frame_set_status(status);
  kelo_drawable_detach(drawable);
}

}  // namespace

KeloPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

KELO_MAIN()

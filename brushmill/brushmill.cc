// The Brushmill plug-in: registration, run modes, grab and write-back.
#include "brushmill.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "dialog.h"
#include "frame.h"
#include "repaint.h"
#include "resources.h"

// Set by run() and used by grabarea() and brushmill_main(), so both need a run in progress; run()
// detaches it and resets it to null.
KeloDrawable *drawable = nullptr;
gint img_width = 0, img_height = 0, img_bpp = 0, img_has_alpha = 0;
gint sel_x1 = 0, sel_y1 = 0, sel_x2 = 0, sel_y2 = 0;
// The selection's pixels as RGB, and its alpha inverted: 0 stands for opaque and 255 for
// transparent.
ppm_image infile, inalpha;

namespace {

const KeloParamDef args[] = {
    {KELO_PDB_INT32, "run_mode", "Interactive"},
    {KELO_PDB_IMAGE, "image", "Input image"},
    {KELO_PDB_DRAWABLE, "drawable", "Input drawable"},
};

void query(void) {
  kelo_frame_bind_text_domains();
  kelo_install_procedure("plug_in_brushmill", "Performs various artistic operations on an image",
                         "Performs various artistic operations on an image",
                         "The Kelo developers", "The Kelo developers", "2026",
                         "<Image>/Filters/Artistic/Brushmill...", "RGB*, GRAY*", KELO_PLUGIN,
                         (gint)G_N_ELEMENTS(args), 0, args, nullptr);
}

bool is_dir(const gchar *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Steps 6 and 7 of the run skeleton; Brushmill opens its progress bar in
// the filter and leaves the tile cache alone.
gint32 paint(gint32 run_mode) {
  if (!kelo_drawable_is_rgb(drawable->id) && !kelo_drawable_is_gray(drawable->id))
    return KELO_PDB_EXECUTION_ERROR;
  if (!brushmill_main()) return KELO_PDB_EXECUTION_ERROR;
  kelo_displays_flush();
  // The settings are stored only after a painting that succeeded, and only when they came from the
  // dialog.
  if (run_mode == KELO_RUN_INTERACTIVE)
    kelo_procedural_db_set_data(BRUSHMILL_DATA_KEY, &pcvals, sizeof pcvals);
  return KELO_PDB_SUCCESS;
}

void run(const gchar *, gint nparams, const KeloParam *param, gint *nreturn_vals,
         KeloParam **return_vals) {
  gint32 status = KELO_PDB_SUCCESS;
  // The return values are filled in before the first early return, and kelo_frame_set_status()
  // updates them at the end.
  kelo_frame_return_values(nreturn_vals, return_vals, status);
  if (!kelo_frame_has_run_records(nparams, param)) return;
  const gint32 run_mode = param[0].data.d_int32;
  drawable = kelo_frame_get_drawable(param);
  if (drawable == nullptr) return;
  img_width = (gint)kelo_drawable_width(drawable->id);
  img_height = (gint)kelo_drawable_height(drawable->id);
  img_bpp = (gint)kelo_drawable_bytes(drawable->id);
  img_has_alpha = kelo_drawable_has_alpha(drawable->id);
  kelo_drawable_mask_bounds(drawable->id, &sel_x1, &sel_y1, &sel_x2, &sel_y2);
  // This comes before the dialog and the painting, as both can look up resources.
  set_resource_path_provider(brushmill_resource_path);

  switch (run_mode) {
    case KELO_RUN_INTERACTIVE: {
      kelo_frame_ui_localisation();
      brushmill_get_data(BRUSHMILL_DATA_KEY, &pcvals);
      if (!kelo_frame_ui_init_check("brushmill", TRUE)) {
        g_message("%s", _("Brushmill: cannot open the display; the dialog needs a graphical session"));
        status = KELO_PDB_EXECUTION_ERROR;
        break;
      }
      const auto dialog = KELO_FRAME_UI_ENTRY(create_brushmill);
      // A positive outcome goes on to paint, 0 ends the run with the drawable unchanged and the
      // initial success status, and a negative one is an error. An entry that cannot be found
      // counts as -1.
      const gint outcome = dialog != nullptr ? dialog() : -1;
      if (outcome == 0) {
        kelo_drawable_detach(drawable);
        drawable = nullptr;
        return;
      }
      if (outcome < 0) status = KELO_PDB_EXECUTION_ERROR;
      break;
    }
    case KELO_RUN_NONINTERACTIVE:
      kelo_frame_bind_text_domains();
      g_message("%s", _("Brushmill: KELO_RUN_NONINTERACTIVE not implemented yet!\n"));
      status = KELO_PDB_EXECUTION_ERROR;
      break;
    case KELO_RUN_WITH_LAST_VALS:
      kelo_frame_ui_localisation();
      // Repeats the stored settings without a dialog, or the defaults if none were stored.
      brushmill_get_data(BRUSHMILL_DATA_KEY, &pcvals);
      break;
    default:
      g_message("%s", "Huh?!\n");
      status = KELO_PDB_EXECUTION_ERROR;
      break;
  }

  if (status == KELO_PDB_SUCCESS) status = paint(run_mode);
  kelo_frame_set_status(status);
  kelo_drawable_detach(drawable);
  drawable = nullptr;
}

}  // namespace

KeloPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

void brushmill_get_data(const gchar *key, brushmill_vals_t *vals) {
  *vals = defaultpcvals;
  // The defaults are in place first, so a lookup that writes nothing still leaves complete
  // settings. Sanitizing comes last so that it covers a stored record as well.
  kelo_procedural_db_get_data(key, vals);
  brushmill_vals_sanitize(vals);
}

// Returns the directories in search order. Without a configured path the personal directory
// precedes the shared one, so it is also where the brush page's save dialog opens.
std::vector<std::string> brushmill_resource_path(void) {
  gchar *personal = g_build_filename(kelo_directory(), "brushmill", nullptr);
  gchar *data = g_build_filename(kelo_data_directory(), "brushmill", nullptr);
  gchar *path = kelo_kelorc_query("brushmill-path");
  if (path == nullptr) {
    path = g_strconcat(personal, ";", data, nullptr);
    if (!is_dir(data))
      g_log(nullptr, G_LOG_LEVEL_MESSAGE, "%s",
            "*** Warning ***\nIt is highly recommended to add\n (brushmill-path "
            "\"${kelo_dir}\\brushmill;${kelo_data_dir}\\brushmill\")\n(or similar) to your "
            "kelorc file.\n");
  }
  std::vector<std::string> dirs;
  GList *list = kelo_path_parse(path, 16, FALSE, nullptr);
  for (GList *l = list; l; l = l->next) {
    // Trailing separators are removed because callers append parts such as "/Brushes/". The size
    // test keeps a lone root separator from becoming an empty string.
    std::string dir = (const gchar *)l->data;
    while (dir.size() > 1 && dir.back() == G_DIR_SEPARATOR) dir.pop_back();
    dirs.push_back(dir);
  }
  // The strings in dirs are copies, so the parsed list can be freed here.
  kelo_path_free(list);
  g_free(path);
  g_free(personal);
  g_free(data);
  return dirs;
}

namespace {

// Write-back of one painted row in the drawable's format.
void put_row(guchar *dest, const ppm_image *img, const ppm_image *alpha, int row, int bpp) {
  const guchar *s = ppm_pixel(img, 0, row);
  const guchar *a = alpha && alpha->pixels ? ppm_pixel(alpha, 0, row) : nullptr;
  for (int x = 0; x < img->width; x++, s += 3, dest += bpp) {
    // The alpha image has three bytes per pixel, of which the first is used. Without one, t is 0
    // and the alpha written below is 255.
    const guchar t = a ? a[x * 3] : 0;
    switch (bpp) {
      case 1:
        // The integer mean rounds down, so 10, 20, 40 gives 23. A gray pixel that was not
        // repainted has three equal channels and comes back exactly.
        dest[0] = (guchar)((s[0] + s[1] + s[2]) / 3);
        break;
      case 2:
        dest[0] = (guchar)((s[0] + s[1] + s[2]) / 3);
        dest[1] = (guchar)(255 - t);
        break;
      case 3:
        std::memcpy(dest, s, 3);
        break;
      default:
        std::memcpy(dest, s, 3);
        dest[3] = (guchar)(255 - t);
        break;
    }
  }
}

}  // namespace

namespace {

// Calls row (y, bytes) for each row of the selection's rows 0 .. h - 1, with
// the rows read or to be written in strips that end on tile-row borders,
// so each strip's transfer covers whole tiles.
template <typename Row>
void selection_strips(KeloPixelRgn *rgn, gboolean write, gint x1, gint y1, gint w, gint h,
                      gint bpp, Row row) {
  const gint tile = (gint)kelo_tile_height();
  const size_t stride = (size_t)w * bpp;
  // No strip is taller than a tile or than the selection, so one buffer serves them all.
  std::vector<guchar> strip((size_t)std::min(tile, h) * stride);
  for (gint top = 0; top < h && w > 0;) {
    // With 64-row tiles and y1 = 100, the first strip ends at 128 - 100 = 28 and the next at 192 -
    // 100 = 92, so only the first and last strips can be partial.
    const gint bottom = std::min(h, ((y1 + top) / tile + 1) * tile - y1);
    if (!write) kelo_pixel_rgn_get_rect(rgn, strip.data(), x1, y1 + top, w, bottom - top);
    // When writing, the buffer is not loaded from the drawable and still holds the previous strip,
    // so the callback must fill every byte of its row.
    for (gint y = top; y < bottom; y++) row(y, strip.data() + (size_t)(y - top) * stride);
    if (write) kelo_pixel_rgn_set_rect(rgn, strip.data(), x1, y1 + top, w, bottom - top);
    top = bottom;
  }
}

}  // namespace

// Loads the selection into infile, and into inalpha if the drawable has alpha, replacing what they
// held. Gray is spread over three channels so that the painter sees one format.
void grabarea(void) {
  gint x1, y1, x2, y2;
  kelo_drawable_mask_bounds(drawable->id, &x1, &y1, &x2, &y2);
  const gint bpp = (gint)kelo_drawable_bytes(drawable->id);
  const gboolean has_alpha = kelo_drawable_has_alpha(drawable->id);
  const gint w = x2 - x1, h = y2 - y1;
  killppm(&infile);
  killppm(&inalpha);
  newppm(&infile, w, h);
  if (has_alpha) newppm(&inalpha, w, h);
  KeloPixelRgn src;
  kelo_pixel_rgn_init(&src, drawable, 0, 0, (gint)drawable->width, (gint)drawable->height, FALSE,
                      FALSE);
  selection_strips(&src, FALSE, x1, y1, w, h, bpp, [&](gint y, const guchar *row) {
    guchar *d = ppm_pixel(&infile, 0, y);
    guchar *t = has_alpha ? ppm_pixel(&inalpha, 0, y) : nullptr;
    for (gint x = 0; x < w; x++) {
      const guchar *s = row + (size_t)x * bpp;
      if (bpp >= 3) {
        std::memcpy(d + x * 3, s, 3);
        // An alpha of 200 is kept as 55, and put_row() turns it back into 200.
        if (bpp >= 4 && t) t[x * 3] = (guchar)(255 - s[3]);
      } else {
        d[x * 3] = d[x * 3 + 1] = d[x * 3 + 2] = s[0];
        if (bpp == 2 && t) t[x * 3] = (guchar)(255 - s[1]);
      }
    }
  });
}

// Paints the selection and writes it back, returning FALSE before any pixel is written if the
// painting fails or its size is wrong.
gboolean brushmill_main(void) {
  gint x1, y1, x2, y2;
  kelo_drawable_mask_bounds(drawable->id, &x1, &y1, &x2, &y2);
  const gint bpp = (gint)kelo_drawable_bytes(drawable->id);
  const gboolean has_alpha = kelo_drawable_has_alpha(drawable->id);
  kelo_progress_init(_("Painting..."));
  // Pixels that were already grabbed are used as they are.
  if (infile.pixels == nullptr) grabarea();
  repaint_progress_hook = kelo_progress_update;
  const gboolean painted = repaint(&infile, has_alpha ? &inalpha : nullptr);
  // Cleared before the result is tested, so the hook is gone on the failure path too.
  repaint_progress_hook = nullptr;
  if (!painted) return FALSE;

  const gint w = x2 - x1, h = y2 - y1;
  // put_row() runs over the image's width while its buffer has room for w pixels, so a different
  // size must stop here.
  if (infile.width != w || infile.height != h) return FALSE;
  KeloPixelRgn dest;
  kelo_pixel_rgn_init(&dest, drawable, 0, 0, (gint)drawable->width, (gint)drawable->height, TRUE,
                      TRUE);
  selection_strips(&dest, TRUE, x1, y1, w, h, bpp, [&](gint r, guchar *row) {
    put_row(row, &infile, has_alpha ? &inalpha : nullptr, r, bpp);
    // Write-back covers the last fifth of the bar: row 50 of 100 reports 0.9.
    if (r % 10 == 0) kelo_progress_update(0.8 + 0.2 * r / h);
  });
  kelo_frame_finish(drawable, x1, y1, x2, y2);
  return TRUE;
}

// The Glarex plug-in: registration, run modes, the flare path and the
// rendering over the selection, per pixel or adaptively supersampled.
#include "glarex.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "asupsample.h"
#include "calc.h"
#include "dialog.h"
#include "flare_samples.h"
#include "frame.h"
#include "gradients.h"
#include "host_gradients.h"

// Holds the defaults until plugin_run fills it from the store or from the call's parameters.
PluginValues pvals = default_pvals;
DrawableInfo dinfo;
KeloDrawable *drawable = nullptr;
gint32 image_ID = -1;

namespace {

// plugin_run and values_from_params read the parameters by their position in this table, so moving
// or inserting an entry means changing the indexes there as well: 0 is the run mode, 3 the name,
// 13 the threshold.
const KeloParamDef args[] = {
    {KELO_PDB_INT32, "run_mode", "Interactive, non-interactive"},
    {KELO_PDB_IMAGE, "image", "Input image (unused)"},
    {KELO_PDB_DRAWABLE, "drawable", "Input drawable"},
    {KELO_PDB_STRING, "glarex_name", "The name of Glarex"},
    {KELO_PDB_INT32, "xcenter", "X coordinate of center of Glarex"},
    {KELO_PDB_INT32, "ycenter", "Y coordinate of center of Glarex"},
    {KELO_PDB_FLOAT, "radius", "Radius of Glarex (pixel)"},
    {KELO_PDB_FLOAT, "rotation", "Rotation of Glarex (degree)"},
    {KELO_PDB_FLOAT, "hue", "Hue rotation of Glarex (degree)"},
    {KELO_PDB_FLOAT, "vangle", "Vector angle for second flares (degree)"},
    {KELO_PDB_FLOAT, "vlength", "Vector length for second flares (percentage to Radius)"},
    {KELO_PDB_INT32, "use_asupsample",
     "Whether it uses or not adaptive supersampling while rendering (boolean)"},
    {KELO_PDB_INT32, "asupsample_max_depth", "Max depth for adaptive supersampling"},
    {KELO_PDB_FLOAT, "asupsample_threshold", "Threshold for adaptive supersampling"},
};
const gint nargs = (gint)G_N_ELEMENTS(args);

void plugin_query(void) {
  kelo_frame_bind_text_domains();
  kelo_install_procedure(
      "plug_in_glarex", "Produce lense flare effect using custom gradients",
      " This plug-in produces a lense flare effect using custom gradients. In interactive call, "
      "the user can edit his/her own favorite lense flare (Glarex) and render it. Edited glarex "
      "is saved automatically to the directory in glarex-path, if it is defined in kelorc. In "
      "non-interactive call, the user can only render one of Glarex which has been stored in "
      "glarex-path already.",
      "The Kelo developers", "The Kelo developers", "2026",
      "<Image>/Filters/Light Effects/Glarex...", "RGB*, GRAY*", KELO_PLUGIN, nargs, 0, args,
      nullptr);
}

// Non-interactive parameters into pvals. Every record must carry its
// registered type; the doubles must be finite, the radius positive and the
// supersampling depth within what the supersampler can hold.
gint32 values_from_params(gint nparams, const KeloParam *param) {
  // The count is checked first because the loop below reads nargs records.
  if (nparams != nargs) return KELO_PDB_CALLING_ERROR;
  for (gint i = 0; i < nargs; i++)
    if (param[i].type != args[i].type) return KELO_PDB_CALLING_ERROR;
  const gchar *name = param[3].data.d_string;
  // A null name becomes an empty one, so the copy always gets a string.
  glarex_name_copy(pvals.glarex_name, name != nullptr ? name : "");
  pvals.xcenter = param[4].data.d_int32;
  pvals.ycenter = param[5].data.d_int32;
  pvals.radius = param[6].data.d_float;
  pvals.rotation = param[7].data.d_float;
  pvals.hue = param[8].data.d_float;
  pvals.vangle = param[9].data.d_float;
  pvals.vlength = param[10].data.d_float;
  pvals.use_asupsample = param[11].data.d_int32;
  pvals.asupsample_max_depth = param[12].data.d_int32;
  pvals.asupsample_threshold = param[13].data.d_float;

  // The negated form also rejects NaN, for which every comparison is false; an infinite radius
  // passes here and is caught by the loop below.
  if (!(pvals.radius > 0.0)) return KELO_PDB_CALLING_ERROR;
  // These are the positions of the KELO_PDB_FLOAT entries in args.
  for (gint i : {6, 7, 8, 9, 10, 13})
    if (!std::isfinite(param[i].data.d_float)) return KELO_PDB_CALLING_ERROR;
  if (pvals.asupsample_max_depth < 0 || pvals.asupsample_max_depth > SUPERSAMPLE_MAX_DEPTH)
    return KELO_PDB_CALLING_ERROR;
  return KELO_PDB_SUCCESS;
}

// A record from the last-values store: the name terminated, a depth the
// supersampler cannot hold set back to the default.
void pvals_sanitize(void) {
  // This is the last byte of the array. The record comes back as raw bytes, and the name is used
  // as a C string from here on.
  pvals.glarex_name[GLAREX_NAME_MAX] = '\0';
  if (pvals.asupsample_max_depth < 0 || pvals.asupsample_max_depth > SUPERSAMPLE_MAX_DEPTH)
    pvals.asupsample_max_depth = default_pvals.asupsample_max_depth;
}

// ---- Pixels -------------------------------------------------------------------

// A drawable pixel as RGBA.
void pixel_to_rgba(guchar *rgba, const guchar *p) {
  if (dinfo.is_color) {
    rgba[0] = p[0];
    rgba[1] = p[1];
    rgba[2] = p[2];
  } else {
    rgba[0] = rgba[1] = rgba[2] = p[0];
  }
  // Alpha is the last byte of a pixel: index 3 for colour with 4 bytes, index 1 for grey with 2. A
  // drawable without alpha counts as opaque.
  rgba[3] = dinfo.has_alpha ? p[drawable->bpp - 1] : 255;
}

// The way back from pixel_to_rgba: colour is reduced to a weighted grey on a grey drawable, and
// alpha is dropped where the drawable has none.
void rgba_to_pixel(guchar *p, const guchar *rgba) {
  if (dinfo.is_color) {
    p[0] = rgba[0];
    p[1] = rgba[1];
    p[2] = rgba[2];
  } else {
    // The weights add up to 1 and the cast truncates, so the small addend keeps a rounding error
    // from costing a whole step: three bytes of 255 give about 255.001 and store 255.
    p[0] = (guchar)(0.3 * rgba[0] + 0.59 * rgba[1] + 0.11 * rgba[2] + 0.001);
  }
  if (dinfo.has_alpha) p[drawable->bpp - 1] = rgba[3];
}

// Evaluates the flare once per pixel, at whole coordinates. The two regions are registered
// together, so each pass of the outer loop handles the same rectangle in both.
void plugin_do_non_asupsample(void) {
  const gint w = dinfo.x2 - dinfo.x1, h = dinfo.y2 - dinfo.y1;
  KeloPixelRgn src_rgn, dest_rgn;
  kelo_pixel_rgn_init(&src_rgn, drawable, dinfo.x1, dinfo.y1, w, h, FALSE, FALSE);
  kelo_pixel_rgn_init(&dest_rgn, drawable, dinfo.x1, dinfo.y1, w, h, TRUE, TRUE);
  // Counted in doubles because the product can exceed a gint: 50000 by 50000 is 2.5 billion
  // pixels.
  const gdouble total = (gdouble)w * (gdouble)h;
  gdouble done = 0.0;
  const guint bpp = drawable->bpp;
  for (gpointer pr = kelo_pixel_rgns_register(2, &src_rgn, &dest_rgn); pr != nullptr;
       pr = kelo_pixel_rgns_process(pr)) {
    for (guint y = 0; y < src_rgn.h; y++) {
      // Each region has its own rowstride, so the row starts are worked out separately.
      const guchar *s = src_rgn.data + (gsize)y * src_rgn.rowstride;
      guchar *d = dest_rgn.data + (gsize)y * dest_rgn.rowstride;
      for (guint x = 0; x < src_rgn.w; x++, s += bpp, d += bpp) {
        guchar src_pix[4], pix[4];
        pixel_to_rgba(src_pix, s);
        // The region's origin is added because the flare is placed in drawable coordinates, not
        // relative to the current rectangle.
        calc_glarex_pix(pix, (gdouble)(src_rgn.x + x), (gdouble)(src_rgn.y + y), src_pix);
        rgba_to_pixel(d, pix);
      }
    }
    done += (gdouble)src_rgn.w * (gdouble)src_rgn.h;
    kelo_progress_update(done / total);
  }
}

// ---- Tile keepers --------------------------------------------------------------

struct TileKeeper {
  // Null until the first request inside the drawable; after that a reference is held until another
  // tile is needed or the keeper is freed.
  KeloTile *tile;
  gint x0, y0;  // the held tile's first pixel
  // Handed to kelo_drawable_get_tile: FALSE for the keeper that reads, TRUE for the one that
  // writes.
  gint shadow;
  // Collected over all requests on the held tile and passed on when the tile is released.
  gint dirty;
};

// The zeroed record holds no tile yet. Release it with tile_keeper_free.
TileKeeper *tile_keeper_new(gint shadow) {
  TileKeeper *tk = g_new0(TileKeeper, 1);
  tk->shadow = shadow;
  return tk;
}

// The address of pixel (x, y); outside the drawable a static pixel cleared
// to zero bytes (reads see black, writes are dropped).
guchar *tile_keeper_provide(TileKeeper *tk, gint x, gint y, gint dirty) {
  // Shared by all keepers and cleared at each request outside the drawable, so bytes written there
  // earlier are not read back.
  static guchar black[4];
  const KeloTile *t = tk->tile;
  // Most calls stay within the held tile, which lies within the drawable.
  if (t != nullptr && x >= tk->x0 && (guint)(x - tk->x0) < t->ewidth && y >= tk->y0 &&
      (guint)(y - tk->y0) < t->eheight) {
    // Combined with OR so that a later read request cannot clear the mark left by a write to the
    // same tile.
    tk->dirty |= dirty;
  } else if (x < 0 || x >= (gint)drawable->width || y < 0 || y >= (gint)drawable->height) {
    memset(black, 0, sizeof black);
    return black;
  } else {
    // The test above has ruled out negative values, so the division rounds down as needed. With
    // tiles 64 wide, x = 130 gives column 2 and x0 = 128.
    const gint col = x / dinfo.tile_width, row = y / dinfo.tile_height;
    // Releasing the old tile ends the use of addresses returned from it, so a caller must finish
    // with a pixel before asking this keeper for another one.
    if (t) kelo_tile_unref(tk->tile, tk->dirty);
    t = tk->tile = kelo_drawable_get_tile(drawable, tk->shadow, row, col);
    kelo_tile_ref(tk->tile);
    tk->x0 = col * dinfo.tile_width;
    tk->y0 = row * dinfo.tile_height;
    tk->dirty = dirty;
  }
  // Rows are ewidth pixels long, which can be less than the full tile width at the drawable's
  // edge. In a tile 10 wide with 3 bytes per pixel, the pixel at (2, 1) starts at byte (10 + 2) *
  // 3 = 36.
  return t->data + ((gsize)(y - tk->y0) * t->ewidth + (gsize)(x - tk->x0)) * t->bpp;
}

// The dirty mark of the last tile is passed on only here, so the writing keeper has to be freed
// before plugin_do finishes the drawable.
void tile_keeper_free(TileKeeper *tk) {
  if (tk->tile) kelo_tile_unref(tk->tile, tk->dirty);
  g_free(tk);
}

// Reading and writing have a keeper each, so that switching between them does not make either one
// drop its tile. The same object is the data pointer of the sample and the output callbacks.
struct AsupsampleKeepers {
  TileKeeper *read, *write;
  std::vector<guchar> row;  // RGBA pixels of a row of samples
};

// Computes one sample. The flare is evaluated at the exact fractional point, while the source
// colour comes from the nearest pixel: x = 10.3 reads column 10, x = 10.5 reads column 11.
void plugin_render_func(gdouble x, gdouble y, SupersampleColor *color, gpointer data) {
  TileKeeper *tk = static_cast<AsupsampleKeepers *>(data)->read;
  const guchar *p = tile_keeper_provide(tk, flare_sample_source(x), flare_sample_source(y), FALSE);
  guchar src_pix[4], pix[4];
  pixel_to_rgba(src_pix, p);
  calc_glarex_pix(pix, x, y, src_pix);
  flare_sample_color(color, pix);
}

// Does the work of plugin_render_func for n points on one line: the source pixels are gathered
// first, then flare_sample_row replaces them in the same buffer and fills the colours.
void plugin_render_row_func(gint x1, gint n, gdouble xoffset, gdouble y, SupersampleColor *colors,
                            gpointer data) {
  auto *keepers = static_cast<AsupsampleKeepers *>(data);
  // The vector keeps its capacity between calls, so rows of equal length need no new allocation.
  keepers->row.resize((gsize)n * 4);
  guchar *pixels = keepers->row.data();
  // All samples of the row share y, so its source row is found once.
  const gint py = flare_sample_source(y);
  for (gint j = 0; j < n; j++)
    pixel_to_rgba(pixels + 4 * j,
                  tile_keeper_provide(keepers->read,
                                      flare_sample_source((gdouble)(x1 + j) + xoffset), py, FALSE));
  flare_sample_row(colors, x1, n, xoffset, y, pixels);
}

// Stores finished colours through the writing keeper and marks the tiles dirty. The components
// must lie in 0..1, since the scaled values are cast to bytes without clamping.
void plugin_put_row_func(gint x1, gint n, gint y, const SupersampleColor *colors, gpointer data) {
  TileKeeper *tk = static_cast<AsupsampleKeepers *>(data)->write;
  for (gint j = 0; j < n; j++) {
    const SupersampleColor &color = colors[j];
    guchar *p = tile_keeper_provide(tk, x1 + j, y, TRUE);
    if (dinfo.is_color) {
      // The cast truncates: 0.5 becomes 127.5 and is stored as 127.
      p[0] = (guchar)(color.r * 255);
      p[1] = (guchar)(color.g * 255);
      p[2] = (guchar)(color.b * 255);
    } else {
      // The addend is applied before scaling here, so white comes to about 255.255 and still fits
      // as 255.
      p[0] = (guchar)((0.3 * color.r + 0.59 * color.g + 0.11 * color.b + 0.001) * 255);
    }
    if (dinfo.has_alpha) p[drawable->bpp - 1] = (guchar)(color.a * 255);
  }
}

// Both bounds are inclusive, hence the two added ones: for rows 0 to 9, finishing row 4 reports 5
// / 10 = 0.5.
void plugin_progress_func(gint y1, gint y2, gint y, gpointer) {
  kelo_progress_update((gdouble)(y - y1 + 1) / (gdouble)(y2 - y1 + 1));
}

// The bounds in dinfo are exclusive at x2 and y2, while the supersampler is given the last column
// and row, hence the subtracted ones.
void plugin_do_asupsample(void) {
  AsupsampleKeepers keepers = {tile_keeper_new(FALSE), tile_keeper_new(TRUE), {}};
  adaptive_supersample_rows(dinfo.x1, dinfo.y1, dinfo.x2 - 1, dinfo.y2 - 1,
                            pvals.asupsample_max_depth, pvals.asupsample_threshold,
                            plugin_render_func, plugin_render_row_func, &keepers,
                            plugin_put_row_func, &keepers, plugin_progress_func, nullptr);
  tile_keeper_free(keepers.read);
  tile_keeper_free(keepers.write);
}

// ---- The run -------------------------------------------------------------------

void free_path_list(void) {
  // The pointer is cleared afterwards so that nothing can reach the freed list; glarex_save also
  // reads null as having no flare path.
  kelo_path_free(glarex_path_list);
  glarex_path_list = nullptr;
}

// Fills the globals, loads gradients and flares, settles the values for the run mode and then
// renders. Once the drawable is obtained, a cancelled, failed or completed run goes through the
// same clean-up at the end; the early returns come before anything is loaded.
void plugin_run(const gchar *, gint nparams, const KeloParam *param, gint *nreturn_vals,
                KeloParam **return_vals) {
  gint32 status = KELO_PDB_SUCCESS;
  kelo_frame_return_values(nreturn_vals, return_vals, status);
  if (!kelo_frame_has_run_records(nparams, param)) return;
  const gint32 run_mode = param[0].data.d_int32;
  image_ID = param[1].data.d_image;
  drawable = kelo_frame_get_drawable(param);
  if (drawable == nullptr) return;

  dinfo.is_color = kelo_drawable_is_rgb(drawable->id);
  dinfo.has_alpha = kelo_drawable_has_alpha(drawable->id);
  kelo_drawable_mask_bounds(drawable->id, &dinfo.x1, &dinfo.y1, &dinfo.x2, &dinfo.y2);
  dinfo.tile_width = (gint)kelo_tile_width();
  dinfo.tile_height = (gint)kelo_tile_height();

  gradient_set_host(&kelo_gradient_host);
  gradient_init();
  plug_in_parse_glarex_path();
  glarexs_list_load_all();
  // Room for one row of tiles and a little more. The division drops a partial tile: a width of
  // 1000 with tiles 64 wide gives 15 + 2 = 17, where the row itself needs 16.
  kelo_tile_cache_ntiles(drawable->width / (guint)dinfo.tile_width + 2);

  gboolean render = TRUE;
  switch (run_mode) {
    case KELO_RUN_INTERACTIVE: {
      kelo_frame_ui_localisation();
      kelo_procedural_db_get_data(GLAREX_DATA_KEY, &pvals);
      pvals_sanitize();
      // The frame opened the display before this run was called.
      const auto dialog = KELO_FRAME_UI_ENTRY(dlg_run);
      if (dialog == nullptr)
        status = KELO_PDB_EXECUTION_ERROR;
      else
        render = dialog();
      break;
    }
    case KELO_RUN_NONINTERACTIVE:
      status = values_from_params(nparams, param);
      break;
    case KELO_RUN_WITH_LAST_VALS:
      kelo_procedural_db_get_data(GLAREX_DATA_KEY, &pvals);
      pvals_sanitize();
      break;
    // Another mode renders with whatever pvals already holds.
    default:
      break;
  }

  // A dialog that returns FALSE skips the rendering but leaves the status at success.
  if (render && status == KELO_PDB_SUCCESS) {
    if (dinfo.is_color || kelo_drawable_is_gray(drawable->id)) {
      kelo_progress_init(_("Glarex..."));
      if (!plugin_do()) status = KELO_PDB_EXECUTION_ERROR;
      if (run_mode != KELO_RUN_NONINTERACTIVE) kelo_displays_flush();
      // Only a successful interactive run stores its values, so a failed run or a scripted call
      // does not change what the next dialog starts from.
      if (run_mode == KELO_RUN_INTERACTIVE && status == KELO_PDB_SUCCESS)
        kelo_procedural_db_set_data(GLAREX_DATA_KEY, &pvals, sizeof pvals);
    } else {
      kelo_message(_("Glarex: cannot operate on indexed color images"));
      status = KELO_PDB_EXECUTION_ERROR;
    }
  }

  // Gives the final result, since kelo_frame_return_values received the status before any work was
  // done.
  kelo_frame_set_status(status);
  gradient_free();
  glarexs_list_free_all();
  free_path_list();
  kelo_drawable_detach(drawable);
  drawable = nullptr;
}

}  // namespace

KeloPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, plugin_query, plugin_run};

// Drops the old list first, so a repeated call replaces it. If the key is missing the list stays
// null.
void plug_in_parse_glarex_path(void) {
  free_path_list();
  gchar *path = kelo_kelorc_query("glarex-path");
  if (path == nullptr) {
    gchar *example = g_strescape("${kelo_dir}\\glarex;${kelo_data_dir}\\glarex", nullptr);
    gchar *rc = kelo_personal_rc_file("kelorc");
    gchar *text = g_strdup_printf(
        _("No glarex-path in kelorc:\nYou need to add an entry like\n(glarex-path \"%s\")\nto "
          "your %s file."),
        example, rc);
    kelo_message(text);
    g_free(text);
    g_free(rc);
    g_free(example);
    return;
  }
  GList *failed = nullptr;
  glarex_path_list = kelo_path_parse(path, 16, TRUE, &failed);
  g_free(path);
  // File names are appended to the directories directly.
  for (GList *l = glarex_path_list; l != nullptr; l = l->next)
    if (!g_str_has_suffix((const gchar *)l->data, G_DIR_SEPARATOR_S)) {
      // The list owns its strings, so the old one is freed and its link takes the new one:
      // "/a/glarex" becomes "/a/glarex/".
      gchar *with = g_strconcat((const gchar *)l->data, G_DIR_SEPARATOR_S, nullptr);
      g_free(l->data);
      l->data = with;
    }
  // Missing directories are only reported; the run goes on with the list that was parsed.
  if (failed != nullptr) {
    GString *text =
        g_string_new(_("glarex-path misconfigured - the following directories were not found"));
    for (GList *l = failed; l != nullptr; l = l->next) {
      g_string_append_c(text, '\n');
      g_string_append(text, (const gchar *)l->data);
    }
    kelo_message(text->str);
    g_string_free(text, TRUE);
    kelo_path_free(failed);
  }
}

// Needs drawable and dinfo filled in and the flares loaded, as plugin_run does beforehand.
gboolean plugin_do(void) {
  Glarex *glarex = glarexs_list_lookup(pvals.glarex_name);
  if (glarex == nullptr) {
    g_warning("Not found %s\n", pvals.glarex_name);
    return FALSE;
  }
  calc_init_params(glarex, CALC_GLOW | CALC_RAYS | CALC_SFLARE, pvals.xcenter, pvals.ycenter,
                   pvals.radius, pvals.rotation, pvals.hue, pvals.vangle, pvals.vlength);
  // Preparation advances in steps, and this runs it to the end before any pixel is computed.
  while (calc_init_progress()) {
  }
  if (pvals.use_asupsample)
    plugin_do_asupsample();
  else
    plugin_do_non_asupsample();
  calc_deinit();
  // Comes after rendering, when the supersampling path has already released its tiles.
  kelo_frame_finish(drawable, dinfo.x1, dinfo.y1, dinfo.x2, dinfo.y2);
  return TRUE;
}

/*
 * Builds the editor window for one flare definition and recomputes a preview as its controls
 * change. ed_run duplicates the definition and binds the controls on four pages to fields of that
 * copy, so a callback stores its value there and then restarts the preview. A pass sets up the
 * flare computation, renders rows from it and tears it down; the page last mapped decides which
 * components take part. The shared state is ed, whose init flag holds updates back while widgets
 * are built. Destroying the window is the common way out, and it ends with the caller's callback.
 */
#include "editor.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "calc.h"
#include "dialog.h"
#include "frame.h"
#include "glarex.h"
#include "gradient_menu.h"
#include "keloui.h"

EditorDialog *ed = nullptr;

namespace {

constexpr gint kPreviewSize = 256;
const guchar kOpaqueBlack[4] = {0, 0, 0, 255};

// Controls may fire while widgets are being made or gradients rescanned. With init set such calls
// do nothing, and the code that set it asks for one update after clearing it.
void ed_preview_update(void) {
  if (ed->init) return;
  dlg_preview_restart(ed->preview, &ed->init_params_done);
}

// The general page shows the three components together and needs the union of their flags; each
// other page needs just its own.
gint page_components(gint page) {
  switch (page) {
    case ED_PAGE_GENERAL:
      return CALC_GLOW | CALC_RAYS | CALC_SFLARE;
    case ED_PAGE_GLOW:
      return CALC_GLOW;
    case ED_PAGE_RAYS:
      return CALC_RAYS;
    case ED_PAGE_SFLARE:
      return CALC_SFLARE;
    default:
      g_warning("ed_preview_edit_func: bad page");
      return 0;
  }
}

// Works in steps: the first call finds the flag clear, starts the computation with half the
// preview size, 256 / 2 = 128, and sets the flag; later calls advance it and hand on the result of
// calc_init_progress. The deinit step depends on the flag to know that there is something to tear
// down.
gboolean ed_preview_init_func(PreviewRenderer *, gpointer) {
  if (!ed->init_params_done) {
    calc_init_params(ed->glarex, page_components(ed->cur_page), kPreviewSize / 2,
                     kPreviewSize / 2, kPreviewSize / 2, 0.0, 0.0, pvals.vangle, pvals.vlength);
    ed->init_params_done = TRUE;
    return TRUE;
  }
  return calc_init_progress();
}

// The page's component over black, each channel weighted by its alpha.
void ed_preview_render_func(PreviewRenderer *preview, guchar *buffer, gint y, gpointer) {
  for (gint x = 0; x < preview->width; x++) {
    // Starts again as transparent black, so nothing carries over from the previous pixel.
    guchar pixel[4] = {0, 0, 0, 0};
    switch (ed->cur_page) {
      case ED_PAGE_GENERAL:
        calc_glarex_pix(pixel, x, y, kOpaqueBlack);
        break;
      case ED_PAGE_GLOW:
        calc_glow_pix(pixel, x, y);
        break;
      case ED_PAGE_RAYS:
        calc_rays_pix(pixel, x, y);
        break;
      case ED_PAGE_SFLARE:
        calc_sflare_pix(pixel, x, y, kOpaqueBlack);
        break;
      default:
        g_warning("hmm, bad page in ed_preview_render_func ()");
        return;
    }
    // Over black, blending reduces to scaling by alpha: a channel of 200 with alpha 128 gives 200
    // * 128 / 255 = 100. The product is computed as an int and is at most 65025, so it does not
    // wrap at 255.
    for (gint c = 0; c < 3; c++) buffer[3 * x + c] = static_cast<guchar>(pixel[c] * pixel[3] / 255);
  }
}

void ed_preview_deinit_func(PreviewRenderer *, gpointer) {
  dlg_preview_calc_deinit(&ed->init_params_done);
}

// ---- Control callbacks ----------------------------------------------------------

void ed_double_adjustment_update(GtkAdjustment *adjustment, gpointer data) {
  // The value has to be in the working copy before the restart, because the new pass computes from
  // that copy. The other control callbacks keep the same order.
  kelo_double_adjustment_update(adjustment, data);
  ed_preview_update();
}

void ed_int_adjustment_update(GtkAdjustment *adjustment, gpointer data) {
  kelo_int_adjustment_update(adjustment, data);
  ed_preview_update();
}

void ed_mode_menu_callback(GtkWidget *item, gpointer data) {
  kelo_menu_item_update(item, data);
  ed_preview_update();
}

// data is a name buffer inside the working copy, handed over by gradients_frame.
void ed_gradient_menu_callback(const gchar *name, gpointer data) {
  gradient_name_copy(static_cast<gchar *>(data), name);
  ed_preview_update();
}

void ed_shape_radio_callback(GtkWidget *widget, gpointer data) {
  kelo_radio_button_update(widget, data);
  // The radio group is made before the entry, so a call during building can find a pointer still
  // NULL. ed_close_callback clears both, which keeps a later run from touching widgets of the
  // former window.
  if (ed->polygon_entry != nullptr && ed->polygon_toggle != nullptr)
    gtk_widget_set_sensitive(ed->polygon_entry, gtk_toggle_button_get_active(
                                                    GTK_TOGGLE_BUTTON(ed->polygon_toggle)));
  // A change of shape toggles two buttons, one off and one on; acting on the active one gives a
  // single restart.
  if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget))) ed_preview_update();
}

// The leading integer of text, saturated to the int32 range; 0 without one.
gint text_to_int(const gchar *text) {
  // strtol sets errno on overflow but does not clear it on success, so an older ERANGE has to be
  // removed first.
  errno = 0;
  char *end = nullptr;
  const long value = strtol(text, &end, 10);
  // end stays at text when no digits were read, as for an empty entry or "abc"; "12abc" stops at
  // the a and gives 12.
  if (end == text) return 0;
  // Where long is wider than 32 bits the comparison does the work: 3000000000 becomes 2147483647.
  // The ERANGE test covers numbers outside long itself.
  if (value > G_MAXINT32 || (errno == ERANGE && value == LONG_MAX)) return G_MAXINT32;
  if (value < G_MININT32 || (errno == ERANGE && value == LONG_MIN)) return G_MININT32;
  return static_cast<gint>(value);
}

void ed_ientry_callback(GtkWidget *entry, gpointer data) {
  *static_cast<gint32 *>(data) = text_to_int(gtk_entry_get_text(GTK_ENTRY(entry)));
  ed_preview_update();
}

// Writes no field: kelo_random_seed_new is given the addresses of the seed and its flag. The
// swapped connections pass their NULL data as the first argument, so this one-parameter function
// serves both signals.
void ed_seed_changed(gpointer) { ed_preview_update(); }

// The notebook maps a page when it becomes the visible one, so cur_page follows the chosen tab.
// The restart is needed because the running computation was set up for the components of the page
// before.
void ed_page_map_callback(GtkWidget *page, gpointer) {
  ed->cur_page = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(page), "glarex-page"));
  ed_preview_update();
}

void ed_ok_callback(GtkWidget *, gpointer) {
  // run and the copy must come before the destroy, whose handler frees the working copy and
  // reports run to the caller.
  ed->run = TRUE;
  glarex_copy(ed->target_glarex, ed->glarex);
  gtk_widget_destroy(ed->shell);
}

void ed_rescan_callback(GtkWidget *, gpointer) {
  // Menu callbacks that fire during the rescan would each restart the preview; the flag reduces
  // them to the one update below.
  ed->init = TRUE;
  gradient_menu_rescan();
  ed->init = FALSE;
  ed_preview_update();
  gtk_widget_queue_draw(ed->notebook);
}

// Runs for OK and for every other way of destroying the window. The preview goes first because its
// pass computes from the working copy freed next. The callback goes last, when ed holds no widget
// or record of this window any more.
void ed_close_callback(GtkWidget *, gpointer) {
  preview_free(ed->preview);
  ed->preview = nullptr;
  glarex_free(ed->glarex);
  ed->glarex = nullptr;
  ed->shell = ed->notebook = ed->polygon_entry = ed->polygon_toggle = nullptr;
  if (ed->callback != nullptr) ed->callback(ed->run, ed->calldata);
}

// ---- Building -------------------------------------------------------------------

GtkWidget *new_page(gint number) {
  GtkWidget *page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(page), 4);
  // The number travels with the widget, which is how ed_page_map_callback knows the page that was
  // mapped.
  g_object_set_data(G_OBJECT(page), "glarex-page", GINT_TO_POINTER(number));
  g_signal_connect(page, "map", G_CALLBACK(ed_page_map_callback), nullptr);
  return page;
}

// A scale-and-entry row bound to a double of the working copy.
void double_row(GtkWidget *table, gint row, const gchar *label, gdouble *value, gdouble lower,
                gdouble upper, gdouble step, gdouble page, gdouble entry_lower,
                gdouble entry_upper) {
  // Rotation has -180 to 180 for both scale and entry and is constrained; Size has 0 to 200 on the
  // scale but up to 2147483648 in the entry, so it is not.
  const gboolean constrain = entry_lower == lower && entry_upper == upper;
  GtkAdjustment *adjustment =
      kelo_scale_entry_new(GTK_GRID(table), 0, row, label, 100, 0, *value, lower, upper, step,
                           page, 1, constrain, entry_lower, entry_upper, nullptr, nullptr);
  // Connected after the adjustment has its starting value, so making the row does not count as a
  // change by the user.
  g_signal_connect(adjustment, "value_changed", G_CALLBACK(ed_double_adjustment_update), value);
}

void paint_options(GtkWidget *page, const gchar *title, gdouble *opacity, gint32 *mode) {
  GtkWidget *table = kelo_grid_new(2, 4, 4);
  gtk_box_pack_start(GTK_BOX(page), kelo_framed(title, table), FALSE, FALSE, 0);
  double_row(table, 0, _("Opacity:"), opacity, 0, 100, 1, 10, 0, 100);
  // A stored mode outside the table, say 7, makes the menu start on item 0; *mode itself is not
  // changed by this line.
  const gint initial = *mode >= 0 && *mode < GLAREX_NUM_MODES ? *mode : 0;
  // The items are spelled out one by one, so a mode added to glarex_menu_modes needs an entry here
  // too. The labels are translated here because the table holds them untranslated.
  GtkWidget *menu = kelo_option_menu_new2(
      FALSE, G_CALLBACK(ed_mode_menu_callback), mode, GINT_TO_POINTER(initial),
      gettext(glarex_menu_modes[0]), GINT_TO_POINTER(0), (gpointer) nullptr,
      gettext(glarex_menu_modes[1]), GINT_TO_POINTER(1), (gpointer) nullptr,
      gettext(glarex_menu_modes[2]), GINT_TO_POINTER(2), (gpointer) nullptr,
      gettext(glarex_menu_modes[3]), GINT_TO_POINTER(3), (gpointer) nullptr, nullptr);
  kelo_table_attach_aligned(GTK_GRID(table), 0, 1, _("Paint Mode:"), 1.0, 0.5, menu, 1, TRUE);
}

GtkWidget *general_page(void) {
  GtkWidget *page = new_page(ED_PAGE_GENERAL);
  Glarex *g = ed->glarex;
  paint_options(page, _("Glow Paint Options"), &g->glow_opacity, &g->glow_mode);
  paint_options(page, _("Rays Paint Options"), &g->rays_opacity, &g->rays_mode);
  paint_options(page, _("Second Flares Paint Options"), &g->sflare_opacity, &g->sflare_mode);
  return page;
}

// One line of a gradients frame; field points into the working copy and is not owned.
struct GradientRow {
  const gchar *label;
  gchar *field;
};

void gradients_frame(GtkWidget *page, const GradientRow (&rows)[3]) {
  GtkWidget *table = kelo_grid_new(2, 4, 4);
  gtk_box_pack_start(GTK_BOX(page), kelo_framed(_("Gradients"), table), FALSE, FALSE, 0);
  for (gint i = 0; i < 3; i++) {
    GtkWidget *label = gtk_label_new(rows[i].label);
    gtk_label_set_xalign(GTK_LABEL(label), 1.0);
    gtk_grid_attach(GTK_GRID(table), label, 0, i, 1, 1);
    // The buffer is passed twice, so that the callback gets as its data the same field the picker
    // is made for.
    GradientPicker *picker =
        gradient_menu_new(ed_gradient_menu_callback, rows[i].field, rows[i].field);
    gtk_widget_set_valign(picker->preview, GTK_ALIGN_CENTER);
    gtk_grid_attach(GTK_GRID(table), picker->preview, 1, i, 1, 1);
    gtk_grid_attach(GTK_GRID(table), picker->option_menu, 2, i, 1, 1);
  }
}

GtkWidget *parameters_table(GtkWidget *page) {
  GtkWidget *table = kelo_grid_new(2, 4, 4);
  gtk_box_pack_start(GTK_BOX(page), kelo_framed(_("Parameters"), table), FALSE, FALSE, 0);
  return table;
}

// Size, rotation and hue rows shared by the three component pages.
void size_rotation_hue(GtkWidget *table, gdouble *size, gdouble *rotation, gdouble *hue) {
  // Takes grid rows 0 to 2, so a page with more rows in the same table continues at 3, as
  // rays_page does.
  double_row(table, 0, _("Size (%):"), size, 0, 200, 1, 10, 0, 2147483648.0);
  double_row(table, 1, _("Rotation:"), rotation, -180, 180, 1, 15, -180, 180);
  double_row(table, 2, _("Hue Rotation:"), hue, -180, 180, 1, 15, -180, 180);
}

GtkWidget *glow_page(void) {
  GtkWidget *page = new_page(ED_PAGE_GLOW);
  Glarex *g = ed->glarex;
  gradients_frame(page, {{_("Radial Gradient:"), g->glow_radial},
                         {_("Angular Gradient:"), g->glow_angular},
                         {_("Angular Size Gradient:"), g->glow_angular_size}});
  size_rotation_hue(parameters_table(page), &g->glow_size, &g->glow_rotation, &g->glow_hue);
  return page;
}

GtkWidget *rays_page(void) {
  GtkWidget *page = new_page(ED_PAGE_RAYS);
  Glarex *g = ed->glarex;
  gradients_frame(page, {{_("Radial Gradient:"), g->rays_radial},
                         {_("Angular Gradient:"), g->rays_angular},
                         {_("Angular Size Gradient:"), g->rays_angular_size}});
  GtkWidget *table = parameters_table(page);
  size_rotation_hue(table, &g->rays_size, &g->rays_rotation, &g->rays_hue);
  // Built without double_row because the field is a gint32, and that helper's callback is bound to
  // a gdouble. The entry accepts values beyond the 1 to 300 of the scale.
  GtkAdjustment *spikes =
      kelo_scale_entry_new(GTK_GRID(table), 0, 3, _("# of Spikes:"), 100, 0, g->rays_nspikes, 1,
                           300, 1, 10, 0, FALSE, 0, G_MAXINT32, nullptr, nullptr);
  g_signal_connect(spikes, "value_changed", G_CALLBACK(ed_int_adjustment_update),
                   &g->rays_nspikes);
  double_row(table, 4, _("Spike Thickness:"), &g->rays_thickness, 1, 100, 1, 10, 0, 16777216);
  return page;
}

GtkWidget *shape_frame(Glarex *g) {
  // The group hands the "Polygon" button back through &ed->polygon_toggle, which the code below
  // relies on.
  GtkWidget *group = kelo_radio_group_new2(
      TRUE, _("Shape of Second Flares"), G_CALLBACK(ed_shape_radio_callback), &g->sflare_shape,
      GINT_TO_POINTER(g->sflare_shape), _("Circle"), GINT_TO_POINTER(GLAREX_SHAPE_CIRCLE),
      (gpointer) nullptr, _("Polygon"), GINT_TO_POINTER(GLAREX_SHAPE_POLYGON),
      &ed->polygon_toggle, nullptr);
  GtkWidget *box = kelo_radio_group_get_box(group);
  gtk_box_set_homogeneous(GTK_BOX(box), TRUE);
  gtk_container_set_border_width(GTK_CONTAINER(box), 4);
  // "Polygon" shares a row with its vertex entry.
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  // Removing the button drops the box's reference, which could be the last one. The extra
  // reference keeps it alive until the row holds its own.
  g_object_ref(ed->polygon_toggle);
  gtk_container_remove(GTK_CONTAINER(box), ed->polygon_toggle);
  gtk_box_pack_start(GTK_BOX(row), ed->polygon_toggle, FALSE, FALSE, 0);
  g_object_unref(ed->polygon_toggle);
  ed->polygon_entry = gtk_entry_new();
  gtk_widget_set_size_request(ed->polygon_entry, 40, -1);
  gtk_entry_set_width_chars(GTK_ENTRY(ed->polygon_entry), 4);
  gchar *text = g_strdup_printf("%d", g->sflare_nverts);
  gtk_entry_set_text(GTK_ENTRY(ed->polygon_entry), text);
  g_free(text);
  // Connected after the text is set, so filling in the stored count does not run the callback.
  g_signal_connect(ed->polygon_entry, "changed", G_CALLBACK(ed_ientry_callback),
                   &g->sflare_nverts);
  // The shape callback cannot do this while the group is made, as the entry does not exist yet, so
  // the first state is taken from the record.
  gtk_widget_set_sensitive(ed->polygon_entry, g->sflare_shape == GLAREX_SHAPE_POLYGON);
  gtk_box_pack_start(GTK_BOX(row), ed->polygon_entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  return group;
}

GtkWidget *sflare_page(void) {
  GtkWidget *page = new_page(ED_PAGE_SFLARE);
  Glarex *g = ed->glarex;
  gradients_frame(page, {{_("Radial Gradient:"), g->sflare_radial},
                         {_("Size Factor Gradient:"), g->sflare_sizefac},
                         {_("Probability Gradient:"), g->sflare_probability}});
  size_rotation_hue(parameters_table(page), &g->sflare_size, &g->sflare_rotation,
                    &g->sflare_hue);
  gtk_box_pack_start(GTK_BOX(page), shape_frame(g), FALSE, FALSE, 0);

  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_box_pack_start(GTK_BOX(page), row, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), gtk_label_new(_("Random Seed:")), FALSE, FALSE, 0);
  GtkWidget *seed = kelo_random_seed_new(&g->sflare_seed, &g->random_seed, TRUE, FALSE);
  gtk_box_pack_start(GTK_BOX(row), seed, FALSE, FALSE, 0);
  GtkSpinButton *spin = GTK_SPIN_BUTTON(kelo_random_seed_get_spinbutton(seed));
  // Handlers run in the order of connection, so any that the seed widget connected for itself come
  // before this restart.
  g_signal_connect_swapped(gtk_spin_button_get_adjustment(spin), "value_changed",
                           G_CALLBACK(ed_seed_changed), nullptr);
  g_signal_connect_swapped(kelo_random_seed_get_togglebutton(seed), "toggled",
                           G_CALLBACK(ed_seed_changed), nullptr);
  return page;
}

}  // namespace

// Does not wait for the user: the outcome arrives later through callback, and glarex must stay
// allocated until then because OK copies into it. All state is in ed, so one editor can be open at
// a time.
void ed_run(Glarex *glarex, EdCallback callback, gpointer calldata) {
  if (ed == nullptr) ed = static_cast<EditorDialog *>(g_malloc0(sizeof(EditorDialog)));
  ed->init = TRUE;
  ed->run = FALSE;
  ed->target_glarex = glarex;
  // The pages bind to fields of this copy, so it must exist before they are built.
  ed->glarex = glarex_dup(glarex, glarex->name);
  ed->callback = callback;
  ed->calldata = calldata;
  ed->cur_page = ED_PAGE_GENERAL;

  // Only OK sets run. Cancel has no callback of its own, and closing by it leaves run FALSE.
  ed->shell = kelo_dialog_new(
      _("Glarex Editor"), "glarex", kelo_standard_help_func, "filters/glarex.html",
      GTK_WIN_POS_MOUSE, FALSE, TRUE, FALSE,
      _("Rescan Gradients"), G_CALLBACK(ed_rescan_callback), (gpointer) nullptr,
      (gpointer) nullptr, (gpointer) nullptr, FALSE, FALSE,
      _("OK"), G_CALLBACK(ed_ok_callback), (gpointer) nullptr, (gpointer) nullptr,
      (gpointer) nullptr, TRUE, FALSE,
      _("Cancel"), (GCallback) nullptr, (gpointer) nullptr, (gpointer) nullptr,
      (gpointer) nullptr, FALSE, TRUE,
      nullptr);
  g_signal_connect(ed->shell, "destroy", G_CALLBACK(ed_close_callback), nullptr);

  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(hbox), 6);
  gtk_box_pack_start(GTK_BOX(kelo_dialog_get_content_area(ed->shell)), hbox, TRUE, TRUE, 0);

  ed->preview = preview_new(kPreviewSize, kPreviewSize, ed_preview_init_func, nullptr,
                            ed_preview_render_func, nullptr, ed_preview_deinit_func, nullptr);
  // A press here moves the main dialog's centre, as in its own preview.
  g_signal_connect(ed->preview->widget, "event", G_CALLBACK(dlg_preview_handle_event), nullptr);
  gtk_box_pack_start(GTK_BOX(hbox), dlg_preview_frame(ed->preview->widget), FALSE, FALSE, 0);
  dlg_preview_calc_window();

  ed->notebook = gtk_notebook_new();
  gtk_notebook_set_tab_pos(GTK_NOTEBOOK(ed->notebook), GTK_POS_TOP);
  gtk_box_pack_start(GTK_BOX(hbox), ed->notebook, TRUE, TRUE, 0);
  gtk_notebook_append_page(GTK_NOTEBOOK(ed->notebook), general_page(),
                           gtk_label_new(_("General")));
  gtk_notebook_append_page(GTK_NOTEBOOK(ed->notebook), glow_page(), gtk_label_new(_("Glow")));
  gtk_notebook_append_page(GTK_NOTEBOOK(ed->notebook), rays_page(), gtk_label_new(_("Rays")));
  gtk_notebook_append_page(GTK_NOTEBOOK(ed->notebook), sflare_page(),
                           gtk_label_new(_("Second Flares")));

  // Showing the window can map the first page and so call ed_page_map_callback. init is still set
  // then, and the first pass starts only with the update below.
  gtk_widget_show_all(ed->shell);
  ed->init = FALSE;
  ed_preview_update();
}

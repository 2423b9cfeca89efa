/*
 * Runs a dialog in which the user picks a flare definition and its placement, with a live preview,
 * and reports whether OK was pressed. Widgets write choices straight into pvals or dlg->glarex;
 * changes that show in the preview then go through dlg_preview_update, which restarts the render
 * from its set-up step. The preview callbacks work on the one global calc, and
 * dlg->init_params_done records whether it is set up, so that each set-up is torn down once. Rows
 * of the selector list stand for entries of glarexs_list by index, so both must keep the same
 * order. The state in dlg lives from the start of dlg_run to its end.
 */
#include "dialog.h"

#include <glib/gstdio.h>

#include <cmath>
#include <vector>

#include "calc.h"
#include "editor.h"
#include "flare_save.h"
#include "frame.h"
#include "glarex.h"
#include "gradient_menu.h"
#include "keloui.h"

// Null outside dlg_run; dlg_preview_update and dlg_box_destroyed test for that because they can be
// reached without a dialog.
GlarexDialog *dlg = nullptr;

namespace {

// Edge of the square preview in pixels, and also the divisor that maps preview positions to
// drawable positions in rendering and in clicks.
constexpr gint kPreviewSize = 256;
// Bound for typed centre coordinates in both directions, and the upper bound for a typed radius or
// vector length.
constexpr gdouble kCoordinateLimit = 16777216.0;

// Result of the dialog: cleared by dlg_run, set by dlg_ok_callback alone, so closing the window in
// another way leaves it FALSE.
struct {
  gint run;
} pint = {FALSE};

// One source row of the drawable, read by the preview's render function.
std::vector<guchar> source_row;

// ---- Preview ---------------------------------------------------------------------

gboolean dlg_preview_init_func(PreviewRenderer *, gpointer) {
  // The set-up is spread over several calls, each returning TRUE while more work remains. The
  // first call only passes the parameters on; the next nine sample one gradient each; the eleventh
  // places the second flares and returns FALSE. The flag must be set here, or the following call
  // would start over and calc_deinit would be skipped.
  if (!dlg->init_params_done) {
    calc_init_params(dlg->glarex, CALC_GLOW | CALC_RAYS | CALC_SFLARE, pvals.xcenter,
                     pvals.ycenter, pvals.radius, pvals.rotation, pvals.hue, pvals.vangle,
                     pvals.vlength);
    dlg->init_params_done = TRUE;
    return TRUE;
  }
  return calc_init_progress();
}

// Preview row y: the flare over the drawable row it stands for, grey 128
// where that lies outside the drawable.
void dlg_preview_render_func(PreviewRenderer *preview, guchar *buffer, gint y, gpointer) {
  // The window is square and can reach beyond the drawable. For a drawable of 512 x 256 it spans y
  // from -128 to 384, so preview row 64 gives sy = -128 + 512 * 64 / 256 = 0, the first real row,
  // and row 192 gives 256, which is outside again and stays grey.
  const gdouble x0 = dlg->pwin[0], y0 = dlg->pwin[1], x1 = dlg->pwin[2], y1 = dlg->pwin[3];
  const gint width = static_cast<gint>(drawable->width);
  const gint height = static_cast<gint>(drawable->height);
  const gint sy = static_cast<gint>(y0 + (y1 - y0) * y / kPreviewSize);
  if (sy < 0 || sy >= height) {
    memset(buffer, 128, static_cast<gsize>(preview->width) * 3);
    return;
  }
  const gint bpp = static_cast<gint>(drawable->bpp);
  // The whole drawable row is fetched once, at full width, and the loop then picks single pixels
  // from it by sx. The buffer is kept between calls, so a row of the same size needs no new
  // allocation.
  source_row.resize(static_cast<gsize>(width) * bpp);
  KeloPixelRgn region;
  kelo_pixel_rgn_init(&region, drawable, 0, 0, width, height, FALSE, FALSE);
  kelo_pixel_rgn_get_row(&region, source_row.data(), 0, sy, width);
  for (gint x = 0; x < preview->width; x++) {
    guchar *dest = buffer + 3 * x;
    const gint sx = static_cast<gint>(x0 + (x1 - x0) * x / kPreviewSize);
    if (sx < 0 || sx >= width) {
      dest[0] = dest[1] = dest[2] = 128;
      continue;
    }
    const guchar *pixel = source_row.data() + static_cast<gsize>(sx) * bpp;
    guchar src[4];
    // The calculation wants RGBA whatever the drawable holds: grey is repeated in three channels,
    // and a drawable without alpha counts as opaque. Alpha is the last byte of a pixel, hence bpp
    // - 1.
    if (dinfo.is_color) {
      src[0] = pixel[0], src[1] = pixel[1], src[2] = pixel[2];
    } else {
      src[0] = src[1] = src[2] = pixel[0];
    }
    src[3] = dinfo.has_alpha ? pixel[bpp - 1] : 255;
    guchar flare[4];
    // The flare is evaluated at drawable coordinates, since centre and radius in pvals are in
    // drawable pixels; only the output position uses preview coordinates.
    calc_glarex_pix(flare, sx, sy, src);
    preview_rgba_to_rgb(dest, x, y, flare);
  }
}

// Goes through the flag, so ending a render that never got as far as its first set-up step does
// not call calc_deinit.
void dlg_preview_deinit_func(PreviewRenderer *, gpointer) {
  dlg_preview_calc_deinit(&dlg->init_params_done);
}

// ---- Settings page ----------------------------------------------------------------

void dlg_position_entry_callback(GtkWidget *widget, gpointer) {
  // Rounds to the nearest whole pixel with halves going up: 2.5 becomes 3 and -2.5 becomes -2. The
  // comparison below drops notifications that bring no new position, such as the second of the two
  // signals connected in center_frame or an echo of a click in the preview.
  const gint x = static_cast<gint>(std::floor(kelo_coordinates_get_refval(widget, 0) + 0.5));
  const gint y = static_cast<gint>(std::floor(kelo_coordinates_get_refval(widget, 1) + 0.5));
  if (x != pvals.xcenter || y != pvals.ycenter) {
    pvals.xcenter = x;
    pvals.ycenter = y;
    dlg_preview_update();
  }
}

// The value has to be stored first, because the restarted render reads pvals in its init step.
void dlg_update_preview_callback(GtkAdjustment *adjustment, gpointer data) {
  kelo_double_adjustment_update(adjustment, data);
  dlg_preview_update();
}

// Switching on brings the preview up to date with changes made meanwhile. Switching off only
// blocks later restarts, as dlg_preview_update then returns at once.
void dlg_auto_update_toggled(GtkWidget *widget, gpointer data) {
  kelo_toggle_button_update(widget, data);
  dlg_preview_update();
}

// The update call writes the new state into pvals.use_asupsample, which is read afterwards to
// enable or grey out the scales. The preview is not restarted, since it computes one sample per
// pixel and does not use these settings.
void dlg_asupsample_toggled(GtkWidget *widget, gpointer data) {
  kelo_toggle_button_update(widget, data);
  GtkWidget *table = GTK_WIDGET(g_object_get_data(G_OBJECT(widget), "glarex-asupsample-table"));
  gtk_widget_set_sensitive(table, pvals.use_asupsample);
}

// Builds the X and Y entries for the flare centre. Negative positions and positions past the
// drawable's edge are accepted, so a flare can be centred outside the picture.
GtkWidget *center_frame(void) {
  gdouble xres = 72.0, yres = 72.0;
  kelo_image_get_resolution(image_ID, &xres, &yres);
  dlg->sizeentry = kelo_coordinates_new(
      kelo_image_get_unit(image_ID), "%a", TRUE, TRUE, 75, TRUE, FALSE, FALSE, _("X:"),
      pvals.xcenter, xres, -kCoordinateLimit, kCoordinateLimit, 0, drawable->width, _("Y:"),
      pvals.ycenter, yres, -kCoordinateLimit, kCoordinateLimit, 0, drawable->height);
  gtk_container_set_border_width(GTK_CONTAINER(dlg->sizeentry), 4);
  if (GtkWidget *chain = kelo_coordinates_get_chainbutton(dlg->sizeentry)) {
    // Hiding alone would not last: gtk_widget_show_all in dlg_run would bring the button back
    // without the no-show-all mark.
    gtk_widget_set_no_show_all(chain, TRUE);
    gtk_widget_hide(chain);
  }
  g_signal_connect(dlg->sizeentry, "value_changed", G_CALLBACK(dlg_position_entry_callback),
                   nullptr);
  g_signal_connect(dlg->sizeentry, "refval_changed", G_CALLBACK(dlg_position_entry_callback),
                   nullptr);
  return kelo_framed(_("Center"), dlg->sizeentry);
}

// Builds one labelled slider with entry per row of the table. The signal data is the field pointer
// into pvals, not the row, because the rows array is gone once this function returns.
GtkWidget *parameters_frame(void) {
  GtkWidget *table = kelo_grid_new(2, 4, 4);
  struct Row {
    const gchar *label;
    gdouble *field;
    gdouble lower, upper, step, page, entry_lower, entry_upper;
  };
  const Row rows[] = {
      {_("Radius:"), &pvals.radius, 0, static_cast<gdouble>(drawable->width / 2), 1, 10, 0,
       kCoordinateLimit},
      {_("Rotation:"), &pvals.rotation, -180, 180, 1, 15, -180, 180},
      {_("Hue Rotation:"), &pvals.hue, -180, 180, 1, 15, -180, 180},
      {_("Vector Angle:"), &pvals.vangle, 0, 359, 1, 15, 0, 359},
      {_("Vector Length:"), &pvals.vlength, 1, 1000, 1, 10, 1, kCoordinateLimit},
  };
  for (gint i = 0; i < static_cast<gint>(G_N_ELEMENTS(rows)); i++) {
    const Row &r = rows[i];
    // True when slider and entry share one range. Radius and vector length differ: on a drawable
    // 400 pixels wide the radius slider ends at 200 while the entry accepts up to
    // kCoordinateLimit.
    const gboolean constrain = r.entry_lower == r.lower && r.entry_upper == r.upper;
    GtkAdjustment *adjustment = kelo_scale_entry_new(
        GTK_GRID(table), 0, i, r.label, 100, 0, *r.field, r.lower, r.upper, r.step, r.page, 1,
        constrain, r.entry_lower, r.entry_upper, nullptr, nullptr);
    g_signal_connect(adjustment, "value_changed", G_CALLBACK(dlg_update_preview_callback),
                     r.field);
  }
  return kelo_framed(_("Parameters"), table);
}

// A horizontal scale with its value on top, labelled in column 0 of row.
void asupsample_scale(GtkWidget *table, gint row, const gchar *label, GtkAdjustment *adjustment,
                      gint digits, GCallback update, gpointer field) {
  GtkWidget *scale = gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, adjustment);
  gtk_scale_set_value_pos(GTK_SCALE(scale), GTK_POS_TOP);
  gtk_scale_set_digits(GTK_SCALE(scale), digits);
  gtk_widget_set_hexpand(scale, TRUE);
  kelo_table_attach_aligned(GTK_GRID(table), 0, row, label, 1.0, 1.0, scale, 1, FALSE);
  // The callback must match the type behind field, as the pointer is passed untyped: the integer
  // update for the depth, the double update for the threshold.
  g_signal_connect(adjustment, "value_changed", update, field);
}

GtkWidget *asupsample_frame(void) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_container_set_border_width(GTK_CONTAINER(box), 4);
  dlg->asupsample_frame = kelo_framed(nullptr, box);

  GtkWidget *toggle = gtk_check_button_new_with_label(_("Adaptive Supersampling"));
  // Set before the handler is connected, so the initial state causes no callback; for the same
  // reason the table's sensitivity is set by hand below.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), pvals.use_asupsample);
  gtk_box_pack_start(GTK_BOX(box), toggle, FALSE, FALSE, 0);

  GtkWidget *table = kelo_grid_new(2, 4, 0);
  gtk_box_pack_start(GTK_BOX(box), table, FALSE, FALSE, 0);
  gtk_widget_set_sensitive(table, pvals.use_asupsample);
  // dlg_asupsample_toggled finds the table to enable or disable through this key, so the two
  // strings must stay equal.
  g_object_set_data(G_OBJECT(toggle), "glarex-asupsample-table", table);
  g_signal_connect(toggle, "toggled", G_CALLBACK(dlg_asupsample_toggled), &pvals.use_asupsample);

  // Page size 1: the scale reaches 9.
  asupsample_scale(table, 0, _("Max Depth:"),
                   gtk_adjustment_new(pvals.asupsample_max_depth, 1, 10, 1, 1, 1), 0,
                   G_CALLBACK(kelo_int_adjustment_update), &pvals.asupsample_max_depth);
  asupsample_scale(table, 1, _("Threshold:"),
                   gtk_adjustment_new(pvals.asupsample_threshold, 0, 4, 0.01, 0.01, 0), 2,
                   G_CALLBACK(kelo_double_adjustment_update), &pvals.asupsample_threshold);
  return dlg->asupsample_frame;
}

GtkWidget *settings_page(void) {
  GtkWidget *page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(page), 4);
  gtk_box_pack_start(GTK_BOX(page), center_frame(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(page), parameters_frame(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(page), asupsample_frame(), FALSE, FALSE, 0);
  GtkWidget *toggle = gtk_check_button_new_with_label(_("Auto Update Preview"));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), dlg->update_preview);
  g_signal_connect(toggle, "toggled", G_CALLBACK(dlg_auto_update_toggled), &dlg->update_preview);
  gtk_box_pack_start(GTK_BOX(page), toggle, FALSE, FALSE, 0);
  return page;
}

// ---- Selector page ----------------------------------------------------------------

GtkWidget *selector_row(const Glarex *glarex) {
  GtkWidget *label = gtk_label_new(glarex->name);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0);
  gtk_widget_show(label);
  return label;
}

// Once the handler is connected, a change of selection runs dlg_selector_list_item_callback, which
// sets dlg->glarex and updates the preview. An index without a row, such as -1, does nothing.
void select_row(gint index) {
  GtkListBoxRow *row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(dlg->selector_list), index);
  if (row != nullptr) gtk_list_box_select_row(GTK_LIST_BOX(dlg->selector_list), row);
}

void dlg_selector_list_item_callback(GtkListBox *, GtkListBoxRow *row, gpointer) {
  // GTK reports a null row when the selection is cleared, for instance while the selected row is
  // being destroyed; the current definition is then left alone.
  if (row == nullptr) return;
  auto *glarex =
      static_cast<Glarex *>(g_list_nth_data(glarexs_list, gtk_list_box_row_get_index(row)));
  if (glarex == nullptr) return;
  dlg->glarex = glarex;
  dlg_preview_update();
}

// A new definition goes into the list and the list widget at its sorted
// place and becomes the current one.
void dlg_selector_insert(Glarex *glarex) {
  // Both inserts must use the same position and come before select_row, whose callback looks the
  // definition up in glarexs_list by row index.
  const gint position = glarexs_list_insert(glarex);
  gtk_list_box_insert(GTK_LIST_BOX(dlg->selector_list), selector_row(glarex), position);
  dlg->glarex = glarex;
  select_row(position);
}

// While a box is open the main dialog takes no input; it comes back however
// the box closes.
void dlg_box_destroyed(GtkWidget *, gpointer) {
  // A box can outlive the main window, so both pointers are tested: dlg_shell_destroyed clears the
  // shell, and dlg_run clears dlg at its end.
  if (dlg != nullptr && dlg->shell != nullptr) gtk_widget_set_sensitive(dlg->shell, TRUE);
}

void while_box_open(GtkWidget *box) {
  gtk_widget_set_sensitive(dlg->shell, FALSE);
  g_signal_connect(box, "destroy", G_CALLBACK(dlg_box_destroyed), nullptr);
}

// The name typed for a new or copied definition becomes its file name.
gboolean usable_name(const gchar *name) {
  if (glarex_name_is_plain(name)) return TRUE;
  g_message(_("The name '%s' cannot be used: a name must not be empty, \".\" or \"..\", hold a "
              "slash or a backslash, or be longer than 255 characters."),
            name);
  return FALSE;
}

// Owns name and frees it on every path. The new definition is not written to disk here; an edit
// that is accepted later saves it.
void dlg_selector_new_ok_callback(GtkWidget *, gchar *name, gpointer) {
  if (usable_name(name)) {
    if (glarexs_list_lookup(name) != nullptr) {
      g_message(_("The name '%s' is used already!"), name);
    } else {
      dlg_selector_insert(glarex_new_with_default(name));
      dlg_preview_update();
    }
  }
  g_free(name);
}

void dlg_selector_new_callback(GtkWidget *, gpointer) {
  while_box_open(kelo_query_string_box(
      _("New Glarex"), kelo_standard_help_func, "filters/glarex.html",
      _("Enter a Name for the New Glarex:"), _("untitled"), G_OBJECT(dlg->shell), nullptr,
      dlg_selector_new_ok_callback, nullptr));
}

void dlg_selector_edit_done_callback(gint run, gpointer) {
  // Cleared before the update at the end, which would otherwise return without drawing. The update
  // also runs after a cancelled edit, because the render was stopped when the editor opened.
  dlg->editing = FALSE;
  gtk_widget_set_sensitive(dlg->shell, TRUE);
  if (run) glarex_save(dlg->glarex);
  dlg_preview_update();
}

void dlg_selector_edit_callback(GtkWidget *, gpointer) {
  // Stops the running render, and the editing flag then blocks new ones, so the main preview
  // leaves the global calc and the definition alone while the editor is open. The insensitive
  // shell also keeps dlg->glarex the same until the done callback saves it.
  preview_render_end(dlg->preview);
  dlg->editing = TRUE;
  gtk_widget_set_sensitive(dlg->shell, FALSE);
  ed_run(dlg->glarex, dlg_selector_edit_done_callback, nullptr);
}

void dlg_selector_copy_ok_callback(GtkWidget *, gchar *name, gpointer) {
  if (usable_name(name)) {
    if (glarexs_list_lookup(name) != nullptr) {
      g_warning(_("The name `%s' is used already!"), name);
    } else {
      // The duplicate is taken from the current definition before the insert makes the copy
      // current, so the save on the next line writes the copy and not its source.
      dlg_selector_insert(glarex_dup(dlg->glarex, name));
      glarex_save(dlg->glarex);
      dlg_preview_update();
    }
  }
  g_free(name);
}

void dlg_selector_copy_callback(GtkWidget *, gpointer) {
  gchar *initial = g_strdup_printf(_("%s copy"), dlg->glarex->name);
  while_box_open(kelo_query_string_box(
      _("Copy Glarex"), kelo_standard_help_func, "filters/glarex.html",
      _("Enter a Name for the Copied Glarex:"), initial, G_OBJECT(dlg->shell), nullptr,
      dlg_selector_copy_ok_callback, nullptr));
  g_free(initial);
}

void dlg_selector_do_delete_callback(GtkWidget *, gboolean delete_it, gpointer) {
  gtk_widget_set_sensitive(dlg->shell, TRUE);
  if (!delete_it) return;
  // Kept in a local until the end, since its name and file name are still needed after it has left
  // the list.
  Glarex *old = dlg->glarex;
  gint i = glarexs_list_index(old);
  if (i < 0) {
    g_warning(_("not found %s in glarexs_list"), old->name);
    return;
  }
  // The list entry and the row at the same index go together, to keep both in step. dlg->glarex is
  // cleared in between so that it does not point at the removed definition.
  glarexs_list_remove(old);
  dlg->glarex = nullptr;
  GtkListBoxRow *row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(dlg->selector_list), i);
  if (row != nullptr) gtk_widget_destroy(GTK_WIDGET(row));
  // The neighbour that moved up takes over the selection, or the new last one if the end was
  // deleted: with three definitions and i = 2, two remain and i becomes 1. The check in
  // dlg_selector_delete_callback ensures that one is left to select.
  if (i >= num_glarexs) i = num_glarexs - 1;
  dlg->glarex = static_cast<Glarex *>(g_list_nth_data(glarexs_list, i));
  select_row(i);
  // A null file name means there is no file to remove. A failed removal is only reported; the
  // definition is gone from the list in either case.
  if (old->filename != nullptr && g_remove(old->filename) != 0)
    g_warning(_("could not remove \"%s\": %s"), old->filename, g_strerror(errno));
  glarex_free(old);
  dlg_preview_update();
}

void dlg_selector_delete_callback(GtkWidget *, gpointer) {
  // The rest of the dialog dereferences dlg->glarex without a test, so the last definition has to
  // stay.
  if (num_glarexs <= 1) {
    g_message("%s", _("Cannot delete!! There must be at least one Glarex."));
    return;
  }
  gchar *question = g_strdup_printf(
      _("Are you sure you want to delete\n\"%s\" from the list and from disk?"),
      dlg->glarex->name);
  while_box_open(kelo_query_boolean_box(
      _("Delete Glarex"), kelo_standard_help_func, "filters/glarex.html", "dialog-question",
      question, _("Delete"), _("Cancel"), G_OBJECT(dlg->shell), nullptr,
      dlg_selector_do_delete_callback, nullptr));
  g_free(question);
}

GtkWidget *selector_page(void) {
  GtkWidget *page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(page), 4);

  GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_widget_set_size_request(scrolled, 80, 40);
  gtk_box_pack_start(GTK_BOX(page), scrolled, TRUE, TRUE, 0);

  dlg->selector_list = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(dlg->selector_list), GTK_SELECTION_BROWSE);
  gtk_container_add(GTK_CONTAINER(scrolled), dlg->selector_list);
  for (GList *l = glarexs_list; l != nullptr; l = l->next)
    gtk_container_add(GTK_CONTAINER(dlg->selector_list),
                      selector_row(static_cast<Glarex *>(l->data)));
  // Selected before the handler is connected, so showing the current definition does not count as
  // a choice by the user.
  select_row(glarexs_list_index(dlg->glarex));
  g_signal_connect(dlg->selector_list, "row-selected",
                   G_CALLBACK(dlg_selector_list_item_callback), nullptr);

  GtkWidget *buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_box_set_homogeneous(GTK_BOX(buttons), TRUE);
  gtk_box_pack_start(GTK_BOX(page), buttons, FALSE, FALSE, 0);
  const struct {
    const gchar *label;
    GCallback callback;
  } commands[] = {
      {_("New"), G_CALLBACK(dlg_selector_new_callback)},
      {_("Edit"), G_CALLBACK(dlg_selector_edit_callback)},
      {_("Copy"), G_CALLBACK(dlg_selector_copy_callback)},
      {_("Delete"), G_CALLBACK(dlg_selector_delete_callback)},
  };
  for (const auto &command : commands) {
    GtkWidget *button = gtk_button_new_with_label(command.label);
    g_signal_connect(button, "clicked", command.callback, nullptr);
    gtk_box_pack_start(GTK_BOX(buttons), button, TRUE, TRUE, 0);
  }
  return page;
}

// ---- The dialog -------------------------------------------------------------------

void dlg_setup_glarex(void) {
  // Tries the name remembered in pvals, then the default, and creates one if neither is found.
  // After this dlg->glarex is not null, which selector_page and the command callbacks rely on.
  Glarex *glarex = glarexs_list_lookup(pvals.glarex_name);
  if (glarex == nullptr) glarex = glarexs_list_lookup("Default");
  if (glarex == nullptr) {
    g_warning("%s", _("`Default' is created."));
    glarex = glarex_new_with_default(_("Default"));
    glarexs_list_insert(glarex);
  }
  dlg->glarex = glarex;
}

void dlg_ok_callback(GtkWidget *, gpointer) {
  // Only the name is left to copy, as the widgets have already stored the other parameters in
  // pvals. It must happen before the destroy, which ends the main loop by way of
  // dlg_shell_destroyed.
  glarex_name_copy(pvals.glarex_name, dlg->glarex->name);
  pint.run = TRUE;
  gtk_widget_destroy(dlg->shell);
}

void dlg_shell_destroyed(GtkWidget *, gpointer) {
  // Cleared so that a box closing after the shell does not touch a destroyed widget.
  dlg->shell = nullptr;
  gtk_main_quit();
}

}  // namespace

void dlg_preview_update(void) {
  // Does nothing while widgets are being built, with auto update off, or while the editor is open;
  // callers can therefore call it after any change without checking.
  if (dlg == nullptr || dlg->init || !dlg->update_preview || dlg->editing) return;
  dlg_preview_restart(dlg->preview, &dlg->init_params_done);
}

void dlg_preview_restart(PreviewRenderer *preview, gint *init_params_done) {
  // The old render has to end while the flag still has its value, because the deinit callback
  // calls calc_deinit only if it is set. Clearing it afterwards makes the new render begin with
  // calc_init_params.
  preview_render_end(preview);
  *init_params_done = FALSE;
  preview_render_start(preview);
}

void dlg_preview_calc_deinit(gint *init_params_done) {
  // Clearing the flag after the teardown makes a second call harmless.
  if (*init_params_done) {
    calc_deinit();
    *init_params_done = FALSE;
  }
}

void dlg_preview_calc_window(void) {
  const gint w = static_cast<gint>(drawable->width), h = static_cast<gint>(drawable->height);
  // The common factor cancels, so this asks whether the drawable is at least as wide as high; the
  // 64-bit casts keep the products from overflowing. The longer edge fills the preview and the
  // shorter one is centred: 640 x 480 gives x from 0 to 640 and y from 240 - 320 = -80 to 240 +
  // 320 = 560.
  if (static_cast<gint64>(kPreviewSize) * w >= static_cast<gint64>(kPreviewSize) * h) {
    dlg->pwin[0] = 0;
    dlg->pwin[2] = w;
    dlg->pwin[1] = h / 2 - w / 2;
    dlg->pwin[3] = h / 2 + w / 2;
  } else {
    dlg->pwin[0] = w / 2 - h / 2;
    dlg->pwin[2] = w / 2 + h / 2;
    dlg->pwin[1] = 0;
    dlg->pwin[3] = h;
  }
}

gboolean dlg_preview_handle_event(GtkWidget *, GdkEvent *event, gpointer) {
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  const gdouble x0 = dlg->pwin[0], y0 = dlg->pwin[1], x1 = dlg->pwin[2], y1 = dlg->pwin[3];
  // Uses the same mapping as the render function, so the centre lands on the drawable pixel shown
  // under the pointer. With a 640 x 480 drawable, a click at (128, 128) gives (320, 240), and one
  // at the very top gives y = -80, a centre above the picture.
  const gint ex = static_cast<gint>(std::trunc(event->button.x));
  const gint ey = static_cast<gint>(std::trunc(event->button.y));
  const gint cx = static_cast<gint>(x0 + (x1 - x0) * ex / kPreviewSize);
  const gint cy = static_cast<gint>(y0 + (y1 - y0) * ey / kPreviewSize);
  if (cx == pvals.xcenter && cy == pvals.ycenter) return TRUE;
  if (cx != pvals.xcenter) {
    // Stored before the entry is set: if that raises a change signal, dlg_position_entry_callback
    // finds the same value and does not restart the preview. The one restart comes below, after
    // both coordinates.
    pvals.xcenter = cx;
    kelo_coordinates_set_refval(dlg->sizeentry, 0, cx);
  }
  if (cy != pvals.ycenter) {
    pvals.ycenter = cy;
    kelo_coordinates_set_refval(dlg->sizeentry, 1, cy);
  }
  dlg_preview_update();
  return TRUE;
}

GtkWidget *dlg_preview_frame(GtkWidget *preview) {
  GtkWidget *frame = gtk_frame_new(_("Preview"));
  GtkWidget *align = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_set_border_width(GTK_CONTAINER(align), 4);
  // Centring keeps the box at its natural size, so the sunken frame fits closely around the
  // preview instead of stretching with the dialog.
  gtk_widget_set_halign(align, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(align, GTK_ALIGN_CENTER);
  gtk_container_add(GTK_CONTAINER(frame), align);
  GtkWidget *sunken = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(sunken), GTK_SHADOW_IN);
  gtk_box_pack_start(GTK_BOX(align), sunken, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(sunken), preview);
  return frame;
}

gboolean dlg_run(void) {
  kelo_ui_init("glarex", TRUE);
  pint.run = FALSE;
  // Zeroed memory gives init_params_done and editing their FALSE start; init then holds back
  // preview updates until all widgets exist.
  dlg = static_cast<GlarexDialog *>(g_malloc0(sizeof(GlarexDialog)));
  dlg->init = TRUE;
  dlg->update_preview = TRUE;
  gradient_menu_init();
  // Must come before selector_page, which selects the row of dlg->glarex.
  dlg_setup_glarex();

  dlg->shell = kelo_dialog_new(
      _("Glarex"), "glarex", kelo_standard_help_func, "filters/glarex.html", GTK_WIN_POS_MOUSE,
      FALSE, TRUE, FALSE,
      _("OK"), G_CALLBACK(dlg_ok_callback), (gpointer) nullptr, (gpointer) nullptr,
      (gpointer) nullptr, TRUE, FALSE,
      _("Cancel"), (GCallback) nullptr, (gpointer) nullptr, (gpointer) nullptr,
      (gpointer) nullptr, FALSE, TRUE,
      nullptr);
  g_signal_connect(dlg->shell, "destroy", G_CALLBACK(dlg_shell_destroyed), nullptr);
  kelo_help_init();

  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(hbox), 6);
  gtk_box_pack_start(GTK_BOX(kelo_dialog_get_content_area(dlg->shell)), hbox, TRUE, TRUE, 0);

  dlg->preview = preview_new(kPreviewSize, kPreviewSize, dlg_preview_init_func, nullptr,
                             dlg_preview_render_func, nullptr, dlg_preview_deinit_func, nullptr);
  // Without the button press mask the widget might not receive the clicks that move the centre.
  gtk_widget_add_events(dlg->preview->widget, GDK_BUTTON_PRESS_MASK | GDK_EXPOSURE_MASK);
  g_signal_connect(dlg->preview->widget, "event", G_CALLBACK(dlg_preview_handle_event), nullptr);
  gtk_box_pack_start(GTK_BOX(hbox), dlg_preview_frame(dlg->preview->widget), FALSE, FALSE, 0);
  // Needed before the first render, since rendering and clicks both read pwin.
  dlg_preview_calc_window();

  dlg->notebook = gtk_notebook_new();
  gtk_notebook_set_tab_pos(GTK_NOTEBOOK(dlg->notebook), GTK_POS_TOP);
  gtk_box_pack_start(GTK_BOX(hbox), dlg->notebook, TRUE, TRUE, 0);
  gtk_notebook_append_page(GTK_NOTEBOOK(dlg->notebook), settings_page(),
                           gtk_label_new(_("Settings")));
  gtk_notebook_append_page(GTK_NOTEBOOK(dlg->notebook), selector_page(),
                           gtk_label_new(_("Selector")));

  gtk_widget_show_all(dlg->shell);
  gtk_notebook_set_current_page(GTK_NOTEBOOK(dlg->notebook), 1);
  gtk_notebook_set_current_page(GTK_NOTEBOOK(dlg->notebook), 0);
  // Only now can the preview start; the update that follows is the first one to get past the
  // guard.
  dlg->init = FALSE;
  dlg_preview_update();
  // Blocks until the shell is destroyed, by OK, Cancel or the window manager.
  gtk_main();

  kelo_help_free();
  // Freed before dlg, because its deinit callback works on dlg->init_params_done.
  preview_free(dlg->preview);
  source_row.clear();
  g_free(dlg);
  dlg = nullptr;
  // The main loop no longer runs to send pending requests, so the closing of the window is pushed
  // to the display before the caller goes on.
  gdk_display_flush(gdk_display_get_default());
  return pint.run;
}

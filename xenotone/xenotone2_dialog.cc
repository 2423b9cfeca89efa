// The "Xenotone2" dialog: a live preview of the selection, the colour model,
// which channels the waves change, and each wave's frequency and phase shift,
// edited in wvals.
#include "about.h"
#include "frame.h"
#include "preview.h"
#include "xenotone2.h"

namespace {

// Builds a fresh mapper from wvals on each call, so a value just stored by a handler shows at
// once. It reads wint.source and writes wint.working, so successive edits never pile up on an
// already mapped image.
void dialog_update_preview(void) {
  Xenotone2Mapper mapper(wvals);
  // The whole preview goes through as one long row of width times height pixels. Both factors are
  // widened to gsize first, so the product is not computed in gint.
  mapper.render_row(wint.source.data(), wint.working.data(),
                    (gsize)preview_width * (gsize)preview_height, 3);
  preview_show_working();
}

// The new value must reach wvals before the redraw, because the redraw takes its settings from
// there and not from the widget. The other two handlers keep the same order.
void xenotone2_radio_update(GtkWidget *widget, gpointer data) {
  kelo_radio_button_update(widget, data);
  dialog_update_preview();
}

void xenotone2_toggle_update(GtkWidget *widget, gpointer data) {
  kelo_toggle_button_update(widget, data);
  dialog_update_preview();
}

void dialog_scale_update(GtkAdjustment *adjustment, gpointer data) {
  kelo_double_adjustment_update(adjustment, data);
  dialog_update_preview();
}

void xenotone2_logo_dialog(GtkWidget *, gpointer) {
  logo_dialog_open(_("About Xenotone2"), "xenotone2", "filters/xenotone2.html", "XENOTONE2",
                   _("Xenotone2\n"
                     "Remaps the RGB channels or hue, saturation and lightness\n"
                     "through sine waves of their own frequency and phase.\n\n"
                     "Written for the Kelo project."));
}

// The caller's field supplies the initial state and is also the handler's data, so it must outlive
// the widget; the fields of the global wvals do.
void channel_check(GtkWidget *box, const gchar *label, gint32 *field, const gchar *tooltip) {
  GtkWidget *check = gtk_check_button_new_with_label(label);
  // Set before the signal is connected, so the initial state does not trigger a redraw while the
  // dialog is still being built.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), *field != 0);
  g_signal_connect(check, "toggled", G_CALLBACK(xenotone2_toggle_update), field);
  kelo_help_set_help_data(check, tooltip, nullptr);
  gtk_box_pack_start(GTK_BOX(box), check, FALSE, FALSE, 0);
}

// Adds one labelled scale running from 0 to upper. The value pointer gives the starting position
// and is then handed to the handler as the place to store changes.
void wave_entry(GtkGrid *table, gint row, const gchar *label, gdouble *value, gdouble upper,
                gdouble step, gdouble page, const gchar *tooltip) {
  GtkAdjustment *adj = kelo_scale_entry_new(table, 0, row, label, 200, 0, *value, 0, upper, step,
                                            page, 2, TRUE, 0, 0, tooltip, nullptr);
  g_signal_connect(adj, "value_changed", G_CALLBACK(dialog_scale_update), value);
}

}  // namespace

gint xenotone2_dialog(void) {
  GtkWidget *table = GTK_WIDGET(
      preview_dialog_open("xenotone2", _("Xenotone2"), "filters/xenotone2.html", G_CALLBACK(xenotone2_logo_dialog)));

  // The enum values travel as pointers through the variable argument list, which the last nullptr
  // ends. The nullptr after each choice means its button is not wanted back.
  GtkWidget *mode = kelo_radio_group_new2(
      TRUE, _("Mode"), G_CALLBACK(xenotone2_radio_update), &wvals.colormodel,
      GINT_TO_POINTER(wvals.colormodel),
      _("RGB Color Model"), GINT_TO_POINTER(XENOTONE2_RGB_MODEL), nullptr,
      _("HSL Color Model"), GINT_TO_POINTER(XENOTONE2_HSL_MODEL), nullptr,
      nullptr);
  gtk_widget_set_hexpand(mode, TRUE);
  gtk_widget_set_vexpand(mode, TRUE);
  gtk_grid_attach(GTK_GRID(table), mode, 1, 0, 1, 1);
  // The check boxes share the radio group's own box, below a separator, but each switches its own
  // flag independently of the colour model.
  GtkWidget *box = kelo_radio_group_get_box(mode);
  gtk_box_pack_start(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);
  channel_check(box, _("Modify Red/Hue Channel"), &wvals.redmode,
                _("Use function for red/hue component"));
  channel_check(box, _("Modify Green/Saturation Channel"), &wvals.greenmode,
                _("Use function for green/saturation component"));
  channel_check(box, _("Modify Blue/Luminance Channel"), &wvals.bluemode,
                _("Use function for blue/luminance component"));

  GtkWidget *waves = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(waves), 4);
  gtk_grid_set_row_spacing(GTK_GRID(waves), 2);
  gtk_widget_set_hexpand(waves, TRUE);
  gtk_grid_attach(GTK_GRID(table), waves, 0, 1, 2, 1);
  GtkGrid *grid = GTK_GRID(waves);
  // Rows alternate frequency and phase for each channel: frequencies run from 0 to 5 in steps of
  // 0.1, angles from 0 to 360 in steps of 1.
  wave_entry(grid, 0, _("R/H-Frequency:"), &wvals.redfrequency, 5, 0.1, 1,
             _("Change frequency of the red/hue channel"));
  wave_entry(grid, 1, _("R/H-Phaseshift:"), &wvals.redangle, 360, 1, 15,
             _("Change angle of the red/hue channel"));
  wave_entry(grid, 2, _("G/S-Frequency:"), &wvals.greenfrequency, 5, 0.1, 1,
             _("Change frequency of the green/saturation channel"));
  wave_entry(grid, 3, _("G/S-Phaseshift:"), &wvals.greenangle, 360, 1, 15,
             _("Change angle of the green/saturation channel"));
  wave_entry(grid, 4, _("B/L-Frequency:"), &wvals.bluefrequency, 5, 0.1, 1,
             _("Change frequency of the blue/luminance channel"));
  wave_entry(grid, 5, _("B/L-Phaseshift:"), &wvals.blueangle, 360, 1, 15,
             _("Change angle of the blue/luminance channel"));

  // The redraw function is passed along for the dialog to use. Handlers store edits in wvals while
  // it runs, not when OK is pressed.
  return preview_dialog_run(dialog_update_preview);
}

// The "Xenotone" dialog: a live preview of the selection, a sine / cosine /
// none choice per channel and the three stretches, edited in wvals.
#include "about.h"
#include "frame.h"
#include "preview.h"
#include "xenotone.h"

namespace {

// The per-channel tables are worked out once per redraw from the current wvals and then applied to
// every preview pixel. Starting from wint.source each time keeps one edit from being mapped on top
// of the last.
void dialog_update_preview(void) {
  const ChannelTables tables = xenotone_tables(wvals);
  xenotone_render_row(wint.source.data(), wint.working.data(),
                      (gsize)preview_width * (gsize)preview_height, 3, tables);
  preview_show_working();
}

// Here data is the gint32 mode field of one channel. It is stored first, since the redraw rebuilds
// its tables from wvals.
void xenotone_toggle_update(GtkWidget *widget, gpointer data) {
  kelo_radio_button_update(widget, data);
  dialog_update_preview();
}

// Here data is the gdouble stretch field behind the adjustment, again written before the redraw
// reads it.
void dialog_scale_update(GtkAdjustment *adjustment, gpointer data) {
  kelo_double_adjustment_update(adjustment, data);
  dialog_update_preview();
}

void xenotone_logo_dialog(GtkWidget *, gpointer) {
  logo_dialog_open(_("About Xenotone"), "xenotone", "filters/xenotone.html", "XENOTONE",
                   _("Xenotone\n"
                     "Remaps red, green and blue through sine and cosine curves.\n\n"
                     "Written for the Kelo project."));
}

// Holds borrowed strings and frees nothing. All members have the same type, so an initializer in
// the wrong order would still compile and put tooltips on the wrong buttons; keep to frame, sine,
// cosine, none.
struct ChannelTexts {
  const gchar *frame;
  const gchar *sine_tip, *cosine_tip, *none_tip;
};

// One channel's mode: Sine, Cosine or None.
GtkWidget *mode_group(const ChannelTexts &texts, gint32 *mode) {
  // These have no value until the group constructor fills them in through the addresses below, so
  // the tooltips can only be attached after that call.
  GtkWidget *sine, *cosine, *none;
  // The mode is passed twice: its address as the handler's data and its current value as the
  // initial choice. Each choice is then a label, a value and a slot for the button, with nullptr
  // closing the list.
  GtkWidget *group = kelo_radio_group_new2(
      TRUE, texts.frame, G_CALLBACK(xenotone_toggle_update), mode, GINT_TO_POINTER(*mode),
      _("Sine"), GINT_TO_POINTER(XENOTONE_SINE), &sine,
      _("Cosine"), GINT_TO_POINTER(XENOTONE_COSINE), &cosine,
      _("None"), GINT_TO_POINTER(XENOTONE_NONE), &none,
      nullptr);
  kelo_help_set_help_data(sine, texts.sine_tip, nullptr);
  kelo_help_set_help_data(cosine, texts.cosine_tip, nullptr);
  kelo_help_set_help_data(none, texts.none_tip, nullptr);
  gtk_widget_set_hexpand(group, TRUE);
  gtk_widget_set_vexpand(group, TRUE);
  return group;
}

// The value pointer sets the starting position and later receives the changes, so it must stay
// valid as long as the dialog is open.
void stretch_entry(GtkGrid *table, gint row, const gchar *label, gdouble *value,
                   const gchar *tooltip) {
  // A stretch runs from 0 to 128 in steps of 1 and pages of 8. The handler is connected only once
  // the adjustment exists with its starting value.
  GtkAdjustment *adj = kelo_scale_entry_new(table, 0, row, label, 200, 0, *value, 0, 128, 1, 8, 2,
                                            TRUE, 0, 0, tooltip, nullptr);
  g_signal_connect(adj, "value_changed", G_CALLBACK(dialog_scale_update), value);
}

}  // namespace

gint xenotone_dialog(void) {
  GtkWidget *table = GTK_WIDGET(
      preview_dialog_open("xenotone", _("Xenotone"), "filters/xenotone.html", G_CALLBACK(xenotone_logo_dialog)));
  const ChannelTexts red = {_("Red"), _("Use sine-function for red component."),
                            _("Use cosine-function for red component."),
                            _("Red channel: use linear mapping instead of any trigonometrical "
                              "function")};
  const ChannelTexts green = {_("Green"), _("Use sine-function for green component."),
                              _("Use cosine-function for green component."),
                              _("Green channel: use linear mapping instead of any "
                                "trigonometrical function")};
  const ChannelTexts blue = {_("Blue"), _("Use sine-function for blue component."),
                             _("Use cosine-function for blue component."),
                             _("Blue channel: use linear mapping instead of any trigonometrical "
                               "function")};
  // The three groups sit side by side in columns 1 to 3 of the top row. Each handler keeps only
  // the pointer into wvals, not the ChannelTexts, so local structs are enough.
  gtk_grid_attach(GTK_GRID(table), mode_group(red, &wvals.redmode), 1, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(table), mode_group(green, &wvals.greenmode), 2, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(table), mode_group(blue, &wvals.bluemode), 3, 0, 1, 1);

  GtkWidget *stretches = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(stretches), 4);
  gtk_grid_set_row_spacing(GTK_GRID(stretches), 2);
  gtk_widget_set_hexpand(stretches, TRUE);
  // Spans columns 0 to 3, so the scales run beneath all three mode groups.
  gtk_grid_attach(GTK_GRID(table), stretches, 0, 1, 4, 1);
  stretch_entry(GTK_GRID(stretches), 0, _("Red:"), &wvals.redstretch,
                _("Change intensity of the red channel"));
  stretch_entry(GTK_GRID(stretches), 1, _("Green:"), &wvals.greenstretch,
                _("Change intensity of the green channel"));
  stretch_entry(GTK_GRID(stretches), 2, _("Blue:"), &wvals.bluestretch,
                _("Change intensity of the blue channel"));

  // By now each control is wired to its wvals field. The redraw function goes along so the dialog
  // can draw the preview itself, and its result is returned unchanged.
  return preview_dialog_run(dialog_update_preview);
}

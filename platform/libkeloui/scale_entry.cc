// A label, a slider and a numeric entry in one grid row.
#include "keloui_private.h"

namespace {

constexpr const char kLabelKey[] = "kelo-scale-entry-label";
constexpr const char kScaleKey[] = "kelo-scale-entry-scale";
constexpr const char kSpinKey[] = "kelo-scale-entry-spinbutton";
// Set on the wide adjustment of an unconstrained row; a constrained row has no second adjustment
// to look up.
constexpr const char kNarrowKey[] = "kelo-scale-entry-slider-adjustment";
// Non-null while a copy is running. It sits on the wide adjustment for both directions, so each
// one sees the other's copy.
constexpr const char kSyncKey[] = "kelo-scale-entry-syncing";

// Unconstrained rows: the entry's adjustment (wide range, the one returned)
// and the slider's (narrow range) follow each other. The guard keeps the
// slider's clamped value from coming back into a value beyond its range.
void copy_value(GtkAdjustment *from, GtkAdjustment *to, GtkAdjustment *wide) {
  // Typing 5000 beside a slider that ends at 128 sets the slider's adjustment to 128, which emits
  // value-changed and comes back here through narrow_changed. The flag is still set, so the wide
  // value stays 5000.
  if (g_object_get_data(G_OBJECT(wide), kSyncKey) != nullptr) return;
  gdouble value = gtk_adjustment_get_value(from);
  if (gtk_adjustment_get_value(to) == value) return;
  g_object_set_data(G_OBJECT(wide), kSyncKey, GINT_TO_POINTER(1));
  gtk_adjustment_set_value(to, value);
  // The handlers run inside gtk_adjustment_set_value, so by now the echo is over and the next real
  // change may pass.
  g_object_set_data(G_OBJECT(wide), kSyncKey, nullptr);
}

void wide_changed(GtkAdjustment *wide, gpointer) {
  GtkAdjustment *narrow = static_cast<GtkAdjustment *>(keloui_get_object(wide, kNarrowKey));
  if (narrow != nullptr) copy_value(wide, narrow, wide);
}

void narrow_changed(GtkAdjustment *narrow, gpointer wide) {
  copy_value(narrow, GTK_ADJUSTMENT(wide), GTK_ADJUSTMENT(wide));
}

}  // namespace

// Returns the adjustment behind the numeric entry. Callers connect to its value-changed, and the
// getters below need this one, since the slider's own adjustment carries none of the widget keys.
// entry_lower and entry_upper count only when constrain is false; otherwise lower and upper bound
// both controls.
GtkAdjustment *kelo_scale_entry_new(GtkGrid *table, gint column, gint row, const gchar *text,
                                    gint scale_width, gint entry_width, gdouble value,
                                    gdouble lower, gdouble upper, gdouble step_increment,
                                    gdouble page_increment, guint digits, gboolean constrain,
                                    gdouble entry_lower, gdouble entry_upper,
                                    const gchar *tooltip, const gchar *help_id) {
  g_return_val_if_fail(GTK_IS_GRID(table), nullptr);
  GtkWidget *label = keloui_shown(gtk_label_new(text != nullptr ? text : ""));
  gtk_label_set_xalign(GTK_LABEL(label), 1.0f);
  gtk_grid_attach(table, label, column, row, 1, 1);

  GtkAdjustment *adj =
      gtk_adjustment_new(value, lower, upper, step_increment, page_increment, 0.0);
  // In a constrained row the slider and the entry share this one adjustment, so they agree without
  // any copying.
  GtkAdjustment *scale_adj = adj;
  if (!constrain) {
    adj = gtk_adjustment_new(value, entry_lower, entry_upper, step_increment, page_increment,
                             0.0);
    keloui_set_object(adj, kNarrowKey, scale_adj);
    // Connected for as long as the wide adjustment lives.
    g_signal_connect_object(scale_adj, "value-changed", G_CALLBACK(narrow_changed), adj,
                            GConnectFlags(0));
    // Connected before the caller can add handlers, so the slider has already followed when those
    // run.
    g_signal_connect(adj, "value-changed", G_CALLBACK(wide_changed), nullptr);
  }

  GtkWidget *scale = keloui_shown(gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, scale_adj));
  gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
  gtk_scale_set_digits(GTK_SCALE(scale), static_cast<gint>(digits));
  // Dragging moves in steps of the shown precision.
  gtk_range_set_round_digits(GTK_RANGE(scale), static_cast<gint>(digits));
  // A width of zero or less leaves the widget its natural size; the same holds for entry_width
  // below.
  if (scale_width > 0) gtk_widget_set_size_request(scale, scale_width, -1);
  gtk_widget_set_hexpand(scale, TRUE);
  gtk_grid_attach(table, scale, column + 1, row, 1, 1);

  GtkWidget *spin = keloui_shown(gtk_spin_button_new(adj, 1.0, digits));
  gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), TRUE);
  if (entry_width > 0) gtk_widget_set_size_request(spin, entry_width, -1);
  gtk_grid_attach(table, spin, column + 2, row, 1, 1);
  // Ties the label to the entry, not to the slider next to it, so a lookup through the label's
  // mnemonic widget gives the control that reaches the full range.
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), spin);

  if (tooltip != nullptr || help_id != nullptr) {
    kelo_help_set_help_data(scale, tooltip, help_id);
    kelo_help_set_help_data(spin, tooltip, help_id);
  }
  // Stored on the returned adjustment so that a caller holding just that pointer can reach all
  // three widgets.
  keloui_set_object(adj, kLabelKey, label);
  keloui_set_object(adj, kScaleKey, scale);
  keloui_set_object(adj, kSpinKey, spin);
  return adj;
}

GtkWidget *kelo_scale_entry_get_label(GtkAdjustment *adj) {
  return static_cast<GtkWidget *>(keloui_get_object(adj, kLabelKey));
}

GtkWidget *kelo_scale_entry_get_scale(GtkAdjustment *adj) {
  return static_cast<GtkWidget *>(keloui_get_object(adj, kScaleKey));
}

GtkWidget *kelo_scale_entry_get_spinbutton(GtkAdjustment *adj) {
  return static_cast<GtkWidget *>(keloui_get_object(adj, kSpinKey));
}

// Switches the row as a whole; a widget that the lookup does not find is skipped.
void kelo_scale_entry_set_sensitive(GtkAdjustment *adj, gboolean sensitive) {
  GtkWidget *widgets[] = {kelo_scale_entry_get_label(adj), kelo_scale_entry_get_scale(adj),
                          kelo_scale_entry_get_spinbutton(adj)};
  for (GtkWidget *widget : widgets)
    if (widget != nullptr) gtk_widget_set_sensitive(widget, sensitive);
}

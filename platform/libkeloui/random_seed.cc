// A seed entry with a "Time" toggle (seed from the clock when on).
#include "keloui_private.h"

namespace {

constexpr const char kSpinKey[] = "kelo-random-seed-spinbutton";
constexpr const char kToggleKey[] = "kelo-random-seed-togglebutton";
constexpr const char kTrueKey[] = "kelo-random-seed-time-true";
constexpr const char kFalseKey[] = "kelo-random-seed-time-false";

// Runs on "toggled" with the caller's flag as user data. The toggle carries both values to store,
// and the spin button is found through the toggle's parent, so the toggle must stay a direct child
// of the hbox that holds kSpinKey.
void time_toggled(GtkWidget *toggle, gpointer use_time) {
  gboolean on = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle));
  *static_cast<gint *>(use_time) =
      GPOINTER_TO_INT(g_object_get_data(G_OBJECT(toggle), on ? kTrueKey : kFalseKey));
  // The seed is not used while the time is.
  GtkWidget *spin =
      static_cast<GtkWidget *>(keloui_get_object(gtk_widget_get_parent(toggle), kSpinKey));
  if (spin != nullptr) gtk_widget_set_sensitive(spin, !on);
}

}  // namespace

// Both pointers are kept as signal user data and written on later changes, so they must stay valid
// as long as the widget does.
GtkWidget *kelo_random_seed_new(gint *seed, gint *use_time, gint time_true, gint time_false) {
  g_return_val_if_fail(seed != nullptr && use_time != nullptr, nullptr);
  GtkWidget *hbox = keloui_shown(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4));
  GtkAdjustment *adj = nullptr;
  // The bounds are the limits of a 32-bit int, so whatever is typed fits in *seed.
  GtkWidget *spin = kelo_spin_button_new(&adj, *seed, G_MININT32, G_MAXINT32, 1, 10, 0, 1, 0);
  gtk_box_pack_start(GTK_BOX(hbox), spin, FALSE, FALSE, 0);
  g_signal_connect(adj, "value-changed", G_CALLBACK(kelo_int_adjustment_update), seed);
  kelo_help_set_help_data(spin, _("The same seed gives the same result again"), nullptr);

  GtkWidget *toggle = keloui_shown(gtk_check_button_new_with_label(_("Time")));
  gtk_box_pack_start(GTK_BOX(hbox), toggle, FALSE, FALSE, 0);
  g_object_set_data(G_OBJECT(toggle), kTrueKey, GINT_TO_POINTER(time_true));
  g_object_set_data(G_OBJECT(toggle), kFalseKey, GINT_TO_POINTER(time_false));
  kelo_help_set_help_data(toggle, _("Take a new seed from the clock at every run"), nullptr);
  // Only time_true counts as on: with time_true 7 and time_false 3, a flag of 0 starts as off and
  // stays 0 until the first toggle.
  gboolean on = *use_time == time_true;
  // Set before the handler is connected, so building the widget does not write *use_time. The spin
  // button's sensitivity must then be set by hand.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), on);
  gtk_widget_set_sensitive(spin, !on);
  g_signal_connect(toggle, "toggled", G_CALLBACK(time_toggled), use_time);

  keloui_set_object(hbox, kSpinKey, spin);
  keloui_set_object(hbox, kToggleKey, toggle);
  return hbox;
}

GtkWidget *kelo_random_seed_get_spinbutton(GtkWidget *seed_widget) {
  return static_cast<GtkWidget *>(keloui_get_object(seed_widget, kSpinKey));
}

GtkWidget *kelo_random_seed_get_togglebutton(GtkWidget *seed_widget) {
  return static_cast<GtkWidget *>(keloui_get_object(seed_widget, kToggleKey));
}

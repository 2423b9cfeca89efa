// Grid rows of a label and a control, and plain spin buttons.
#include "keloui_private.h"

// Builds plain pieces of plug-in dialogs: a grid row of an optional label and a control, a numeric
// spin button, an etched frame and a spaced grid. The helpers share no state. The row and spin
// button helpers show what they make, while the frame and the grid are returned hidden, so their
// caller has to show them.
GtkWidget *kelo_table_attach_aligned(GtkGrid *table, gint column, gint row,
                                     const gchar *label_text, gfloat xalign, gfloat yalign,
                                     GtkWidget *widget, gint colspan, gboolean left_align) {
  g_return_val_if_fail(GTK_IS_GRID(table) && GTK_IS_WIDGET(widget), nullptr);
  GtkWidget *label = nullptr;
  if (label_text != nullptr) {
    label = keloui_shown(gtk_label_new(label_text));
    gtk_label_set_xalign(GTK_LABEL(label), xalign);
    gtk_label_set_yalign(GTK_LABEL(label), yalign);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), widget);
    gtk_grid_attach(table, label, column, row, 1, 1);
  }
  GtkWidget *cell = widget;
  if (left_align) {
    // The control keeps its own width at the start of its cells.
    cell = keloui_shown(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    gtk_box_pack_start(GTK_BOX(cell), widget, FALSE, FALSE, 0);
  } else {
    gtk_widget_set_hexpand(widget, TRUE);
  }
  gtk_widget_show(widget);
  // The control starts one column after the label's even when there is no label, so rows stay in
  // line: column 0 with colspan 2 fills columns 1 and 2. A colspan of 0 or less counts as 1.
  gtk_grid_attach(table, cell, column + 1, row, colspan > 0 ? colspan : 1, 1);
  return label;
}

GtkWidget *kelo_spin_button_new(GtkAdjustment **adjustment, gdouble value, gdouble lower,
                                gdouble upper, gdouble step_increment, gdouble page_increment,
                                gdouble page_size, gdouble climb_rate, guint digits) {
  GtkAdjustment *adj =
      gtk_adjustment_new(value, lower, upper, step_increment, page_increment, page_size);
  GtkWidget *spin = keloui_shown(gtk_spin_button_new(adj, climb_rate, digits));
  gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), TRUE);
  // The spin button owns the adjustment; the caller gets a borrowed pointer, good while the button
  // keeps it.
  if (adjustment != nullptr) *adjustment = adj;
  return spin;
}

GtkWidget *kelo_framed(const gchar *title, GtkWidget *child) {
  GtkWidget *frame = gtk_frame_new(title);
  gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_ETCHED_IN);
  if (child != nullptr) gtk_container_add(GTK_CONTAINER(frame), child);
  return frame;
}

GtkWidget *kelo_grid_new(guint row_spacing, guint column_spacing, guint border_width) {
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), row_spacing);
  gtk_grid_set_column_spacing(GTK_GRID(grid), column_spacing);
  gtk_container_set_border_width(GTK_CONTAINER(grid), border_width);
  return grid;
}

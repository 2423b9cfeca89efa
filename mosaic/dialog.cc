// The mosaic dialog: options, tiling primitives and six parameter scales,
// each writing its field of mvals.
#include <vector>

#include "frame.h"
#include "keloui.h"
#include "logo.h"
#include "mosaic.h"

namespace {

// Stays 0 when the dialog closes without OK; mosaic_dialog returns it after the main loop.
gint mint = 0;  // set by OK

// Destroying the toplevel emits the destroy signal that mosaic_dialog ties to gtk_main_quit, so OK
// ends the loop as any other closing does; mint alone tells them apart afterwards.
void mosaic_ok_callback(GtkWidget *widget, gpointer) {
  mint = 1;
  gtk_widget_destroy(gtk_widget_get_toplevel(widget));
}

GtkWidget *logo_new(void) {
  std::vector<guchar> logo_data((gsize)logo_width * logo_height * logo_bpp);
  mosaic_make_logo(logo_data.data());
  GtkWidget *preview = kelo_preview_new(KELO_PREVIEW_COLOR, logo_width, logo_height);
  // Rows are packed without padding, so row y starts y * logo_width * logo_bpp bytes into the
  // buffer, which is freed when this function returns.
  for (gint y = 0; y < logo_height; y++)
    kelo_preview_draw_row(preview, logo_data.data() + (gsize)y * logo_width * logo_bpp, 0, y,
                          logo_width);
  GtkWidget *frame = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
  // Start alignment keeps the frame at its natural height when the options frame beside it is
  // taller; the default would stretch it.
  gtk_widget_set_valign(frame, GTK_ALIGN_START);
  gtk_container_add(GTK_CONTAINER(frame), preview);
  return frame;
}

// The state is set before the handler is connected, because a change made by
// gtk_toggle_button_set_active emits toggled and would run the update during setup. The handler
// keeps field as its data, so the field must outlive the button.
GtkWidget *check_button(GtkWidget *box, const gchar *label, gboolean active, gint32 *field) {
  GtkWidget *button = gtk_check_button_new_with_label(label);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), active);
  g_signal_connect(button, "toggled", G_CALLBACK(kelo_toggle_button_update), field);
  gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
  return button;
}

GtkWidget *options_frame(void) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 1);
  gtk_container_set_border_width(GTK_CONTAINER(box), 2);
  GtkWidget *frame = kelo_framed(_("Options"), box);
  check_button(box, _("Antialiasing"), mvals.antialiasing != 0, &mvals.antialiasing);
  check_button(box, _("Color Averaging"), mvals.color_averaging != 0, &mvals.color_averaging);
  check_button(box, _("Pitted Surfaces"), mvals.tile_surface == ROUGH, &mvals.tile_surface);
  check_button(box, _("FG/BG Lighting"), mvals.grout_color == FG_BG, &mvals.grout_color);
  return frame;
}

// The scale starts from the current *field and is connected after creation, so building the row
// does not write the field.
void scale_row(GtkWidget *table, gint row, const gchar *label, gdouble *field, gdouble lower,
               gdouble upper, gdouble step, gdouble page, guint digits) {
  GtkAdjustment *adjustment =
      kelo_scale_entry_new(GTK_GRID(table), 0, row, label, 150, 0, *field, lower, upper, step,
                           page, digits, TRUE, 0, 0, nullptr, nullptr);
  g_signal_connect(adjustment, "value_changed", G_CALLBACK(kelo_double_adjustment_update), field);
}

GtkWidget *parameters_frame(void) {
  GtkWidget *table = kelo_grid_new(2, 4, 4);
  GtkWidget *frame = kelo_framed(_("Parameter Settings"), table);
  // 5 to 100 lies inside the 1 to 2^24 that the grid builders need.
  scale_row(table, 0, _("Tile Size:"), &mvals.tile_size, 5, 100, 1, 10, 1);
  scale_row(table, 1, _("Tile Height:"), &mvals.tile_height, 1, 50, 1, 10, 1);
  scale_row(table, 2, _("Tile Spacing:"), &mvals.tile_spacing, 1, 50, 1, 10, 1);
  scale_row(table, 3, _("Tile Neatness:"), &mvals.tile_neatness, 0, 1, 0.1, 0.1, 2);
  scale_row(table, 4, _("Light Direction:"), &mvals.light_dir, 0, 360, 1, 15, 1);
  scale_row(table, 5, _("Color Variation:"), &mvals.color_variation, 0, 1, 0.01, 0.1, 2);
  return frame;
}

}  // namespace

// Runs a main loop until the window is destroyed, then returns 1 for OK, else 0. The controls
// write mvals while the user works, so after a 0 the fields may already have changed and callers
// must go by the result.
gint mosaic_dialog(void) {
  // Clears the result of an earlier call, as mint outlives the dialog.
  mint = 0;
  kelo_ui_init("mosaic", TRUE);
  GtkWidget *dlg = kelo_dialog_new(
      _("Mosaic"), "mosaic", kelo_standard_help_func, "filters/mosaic.html", GTK_WIN_POS_MOUSE,
      FALSE, TRUE, FALSE,
      _("OK"), G_CALLBACK(mosaic_ok_callback), (gpointer) nullptr, (gpointer) nullptr,
      (gpointer) nullptr, TRUE, FALSE,
      _("Cancel"), (GCallback) nullptr, (gpointer) nullptr, (gpointer) nullptr,
      (gpointer) nullptr, FALSE, TRUE,
      nullptr);
  g_signal_connect(dlg, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget *main_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(main_box), 6);
  gtk_box_pack_start(GTK_BOX(kelo_dialog_get_content_area(dlg)), main_box, TRUE, TRUE, 0);

  GtkWidget *left = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_box_pack_start(GTK_BOX(main_box), left, FALSE, FALSE, 0);
  GtkWidget *top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_box_pack_start(GTK_BOX(left), top, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(top), logo_new(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(top), options_frame(), FALSE, FALSE, 0);
  GtkWidget *tiling = kelo_radio_group_new2(
      TRUE, _("Tiling Primitives"), G_CALLBACK(kelo_radio_button_update), &mvals.tile_type,
      GINT_TO_POINTER(mvals.tile_type), _("Squares"), GINT_TO_POINTER(SQUARES),
      (gpointer) nullptr, _("Hexagons"), GINT_TO_POINTER(HEXAGONS), (gpointer) nullptr,
      _("Octagons & Squares"), GINT_TO_POINTER(OCTAGONS), (gpointer) nullptr, nullptr);
  gtk_box_pack_start(GTK_BOX(left), tiling, FALSE, FALSE, 0);

  gtk_box_pack_start(GTK_BOX(main_box), parameters_frame(), TRUE, TRUE, 0);

  gtk_widget_show_all(dlg);
  gtk_main();
  // No main loop runs after gtk_main returns, so requests still buffered are sent to the display
  // here.
  gdk_display_flush(gdk_display_get_default());
  return mint;
}

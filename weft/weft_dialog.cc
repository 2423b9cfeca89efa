// The "Apply Canvas" dialog: light direction and depth, edited in svals.
#include "canvas_texture.h"
#include "frame.h"
#include "keloui.h"
#include "weft.h"

// run is cleared when the dialog opens and set only by OK, so Cancel or closing the window yields
// 0.
WeftInterface s_int = {0};

// OK: the dialog is the button's toplevel window.
void weft_ok_callback(GtkWidget *widget, gpointer) {
  // The flag is set before the destroy, which ends gtk_main through the handler connected in
  // weft_dialog and lets it return the flag.
  s_int.run = 1;
  gtk_widget_destroy(gtk_widget_get_toplevel(widget));
}

gint weft_dialog(void) {
  s_int.run = 0;
  kelo_ui_init("weft", FALSE);

  GtkWidget *dlg = kelo_dialog_new(
      _("Apply Canvas"), "weft", kelo_standard_help_func, "filters/weft.html", GTK_WIN_POS_MOUSE,
      FALSE, TRUE, FALSE,
      _("OK"), G_CALLBACK(weft_ok_callback), nullptr, nullptr, nullptr, TRUE, FALSE,
      _("Cancel"), nullptr, nullptr, nullptr, nullptr, FALSE, TRUE,
      nullptr);
  // Whatever destroys the window also ends the loop below; without this handler gtk_main would
  // keep running.
  g_signal_connect(dlg, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget *frame = gtk_frame_new(_("Parameter Settings"));
  gtk_container_set_border_width(GTK_CONTAINER(frame), 6);
  gtk_box_pack_start(GTK_BOX(kelo_dialog_get_content_area(dlg)), frame, TRUE, TRUE, 0);

  GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(vbox), 4);
  gtk_container_add(GTK_CONTAINER(frame), vbox);

  // Each button carries its direction packed into a pointer, and the callback gets the address of
  // svals.direction. Edits therefore go straight into the shared record, and Cancel does not
  // restore the old value.
  GtkWidget *directions = kelo_radio_group_new2(
      TRUE, _("Direction"), G_CALLBACK(kelo_radio_button_update), &svals.direction,
      GINT_TO_POINTER(svals.direction),
      _("Top-Right"), GINT_TO_POINTER(WEFT_TOP_RIGHT), nullptr,
      _("Top-Left"), GINT_TO_POINTER(WEFT_TOP_LEFT), nullptr,
      _("Bottom-Left"), GINT_TO_POINTER(WEFT_BOTTOM_LEFT), nullptr,
      _("Bottom-Right"), GINT_TO_POINTER(WEFT_BOTTOM_RIGHT), nullptr,
      nullptr);
  gtk_box_pack_start(GTK_BOX(vbox), directions, FALSE, FALSE, 0);

  GtkWidget *table = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(table), 4);
  gtk_box_pack_start(GTK_BOX(vbox), table, FALSE, FALSE, 0);

  GtkAdjustment *depth = kelo_scale_entry_new(GTK_GRID(table), 0, 0, _("Depth:"), 100, 0,
                                              svals.depth, kWeftMinDepth, kWeftMaxDepth, 1, 5, 0,
                                              TRUE, 0, 0, nullptr, nullptr);
  g_signal_connect(depth, "value_changed", G_CALLBACK(kelo_int_adjustment_update), &svals.depth);

  gtk_widget_show_all(dlg);
  gtk_main();
  // Pushes queued window requests out to the display, since the main loop has ended and the filter
  // runs next.
  gdk_display_flush(gdk_display_get_default());

  return s_int.run;
}

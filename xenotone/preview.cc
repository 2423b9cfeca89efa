/*
 * Runs the preview dialog's life cycle. preview_dialog_open builds the window and returns its grid
 * with the preview in cell 0, 0; preview_dialog_run then blocks in the GTK main loop and frees the
 * shared state. The outcome travels through wint.run, so open must precede run.
 */
#include "preview.h"

#include "about.h"
#include "frame.h"

GtkWidget *maindlg = nullptr;

void preview_show_working(void) {
  // Rows are packed at three bytes a pixel, so wint.working must hold preview_width *
  // preview_height * 3 bytes.
  for (gint y = 0; y < preview_height; y++)
    kelo_preview_draw_row(wint.preview, wint.working.data() + (gsize)y * preview_width * 3, 0, y,
                          preview_width);
  kelo_preview_redraw(wint.preview);
  gdk_display_flush(gdk_display_get_default());
}

GtkGrid *preview_dialog_open(const gchar *prog, const gchar *title, const gchar *help_path,
                             GCallback about_callback) {
  wint.run = 0;
  kelo_ui_init(prog, TRUE);
  build_preview_source_image();

  maindlg = kelo_dialog_new(title, prog, kelo_standard_help_func, help_path, GTK_WIN_POS_MOUSE,
                            FALSE, TRUE, FALSE,
                            _("About"), about_callback, nullptr, nullptr, nullptr, FALSE, FALSE,
                            _("OK"), G_CALLBACK(dialog_ok_callback), nullptr, nullptr, nullptr,
                            TRUE, FALSE,
                            _("Cancel"), nullptr, nullptr, nullptr, nullptr, FALSE, TRUE,
                            nullptr);
  // Destroying the window is what ends gtk_main in preview_dialog_run, whichever way it was
  // closed.
  g_signal_connect(maindlg, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget *table = gtk_grid_new();
  gtk_container_set_border_width(GTK_CONTAINER(table), 6);
  gtk_grid_set_row_spacing(GTK_GRID(table), 4);
  gtk_grid_set_column_spacing(GTK_GRID(table), 4);
  gtk_box_pack_start(GTK_BOX(kelo_dialog_get_content_area(maindlg)), table, TRUE, TRUE, 0);
  kelo_help_init();

  GtkWidget *frame = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
  wint.preview = kelo_preview_new(KELO_PREVIEW_COLOR, preview_width, preview_height);
  gtk_container_add(GTK_CONTAINER(frame), wint.preview);
  gtk_grid_attach(GTK_GRID(table), frame, 0, 0, 1, 1);
  return GTK_GRID(table);
}

void dialog_ok_callback(GtkWidget *, gpointer) {
  // Only this path sets 1; closing the dialog otherwise keeps the 0 from preview_dialog_open.
  wint.run = 1;
  gtk_widget_destroy(maindlg);
}

gint preview_dialog_run(void (*update)(void)) {
  gtk_widget_show_all(maindlg);
  update();
  gtk_main();
  kelo_help_free();
  logo_dialog_destroy();
  gdk_display_flush(gdk_display_get_default());
  if (the_tile != nullptr) kelo_tile_unref(the_tile, FALSE);
  the_tile = nullptr;
  tile_row = tile_col = -1;
  // The widgets were destroyed with the window, so these globals would dangle if they kept their
  // values.
  maindlg = nullptr;
  wint.preview = nullptr;
  // Swapping with an empty temporary releases the storage, whereas clear() would keep the
  // capacity.
  std::vector<guchar>().swap(wint.source);
  std::vector<guchar>().swap(wint.working);
  return wint.run;
}

/*
 * Builds a single about box on first request and keeps it for later ones. The logo is turned from
 * palette indices into RGB rows on a preview widget, which is placed above the credits. logodlg
 * ties the functions together: it is null while no box exists, OK only hides the box, and
 * destroying it clears the pointer.
 */
#include "about.h"

#include <vector>

#include "frame.h"
#include "keloui.h"
#include "logo.h"

GtkWidget *logodlg = nullptr;

namespace {

void logo_ok_callback(GtkWidget *, gpointer) { gtk_widget_hide(logodlg); }

GtkWidget *logo_preview_new(const char *name) {
  Logo logo = make_logo(name);
  GtkWidget *preview = kelo_preview_new(KELO_PREVIEW_COLOR, logo_width, logo_height);
  std::vector<guchar> row((gsize)logo_width * 3);
  for (gint y = 0; y < logo_height; y++) {
    for (gint x = 0; x < logo_width; x++) {
      // Each logo pixel is a palette index and each palette entry takes three bytes, so index 5
      // reads bytes 15 to 17.
      const guint8 *rgb = &logo.palette_data[3 * logo.header_data[(gsize)y * logo_width + x]];
      row[3 * x] = rgb[0];
      row[3 * x + 1] = rgb[1];
      row[3 * x + 2] = rgb[2];
    }
    kelo_preview_draw_row(preview, row.data(), 0, y, logo_width);
  }
  return preview;
}

}  // namespace

void logo_dialog_open(const gchar *title, const gchar *role, const gchar *help_path,
                      const char *logo_name, const gchar *credits) {
  // A box hidden by OK or covered by other windows comes back here; the new title, name and
  // credits are ignored.
  if (logodlg != nullptr) {
    gtk_widget_show(logodlg);
    gdk_window_raise(gtk_widget_get_window(logodlg));
    return;
  }
  logodlg = kelo_dialog_new(title, role, kelo_standard_help_func, help_path, GTK_WIN_POS_MOUSE,
                            FALSE, TRUE, FALSE,
                            _("OK"), G_CALLBACK(logo_ok_callback), nullptr, nullptr, nullptr,
                            TRUE, TRUE,
                            nullptr);
  // gtk_widget_destroyed sets logodlg to null, so a later open builds a new box instead of
  // touching a destroyed widget.
  g_signal_connect(logodlg, "destroy", G_CALLBACK(gtk_widget_destroyed), &logodlg);

  GtkWidget *frame = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_ETCHED_IN);
  gtk_container_set_border_width(GTK_CONTAINER(frame), 6);
  gtk_box_pack_start(GTK_BOX(kelo_dialog_get_content_area(logodlg)), frame, TRUE, TRUE, 0);

  GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(vbox), 4);
  gtk_container_add(GTK_CONTAINER(frame), vbox);

  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_pack_start(GTK_BOX(vbox), row, FALSE, FALSE, 0);
  GtkWidget *logo_frame = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(logo_frame), GTK_SHADOW_IN);
  gtk_box_pack_start(GTK_BOX(row), logo_frame, TRUE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(logo_frame), logo_preview_new(logo_name));

  GtkWidget *label = gtk_label_new(credits);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_box_pack_start(GTK_BOX(vbox), label, FALSE, FALSE, 0);

  gtk_widget_show_all(logodlg);
}

void logo_dialog_destroy(void) {
  if (logodlg != nullptr) gtk_widget_destroy(logodlg);
}

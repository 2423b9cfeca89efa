/*
 * Shows a single About window that is built on the first request and kept for later ones.
 * showabout() either presents the existing window or builds it from the logo preview and a credits
 * label. The OK button only hides the window, so aboutdlg stays set and the next call takes the
 * short path. Once the window is destroyed, by destroy_about() or otherwise, its destroy handler
 * resets aboutdlg and the next showabout() builds a new one.
 */
#include "about.h"

#include "frame.h"
#include "keloui.h"
#include "logo.h"

GtkWidget *aboutdlg = nullptr;

namespace {

void about_ok(GtkWidget *, gpointer) { gtk_widget_hide(aboutdlg); }

GtkWidget *logo_preview(void) {
  // The logo is packed at three bytes per pixel without row padding, so row y starts at y * width
  // * 3.
  const std::vector<guint8> logo = brushmill_logo();
  GtkWidget *preview =
      kelo_preview_new(KELO_PREVIEW_COLOR, brushmill_logo_width, brushmill_logo_height);
  for (gint y = 0; y < brushmill_logo_height; y++)
    kelo_preview_draw_row(preview, &logo[(size_t)y * brushmill_logo_width * 3], 0, y,
                          brushmill_logo_width);
  return preview;
}

}  // namespace

void showabout(GtkWidget *, gpointer) {
  if (aboutdlg != nullptr) {
    gtk_widget_show(aboutdlg);
    gtk_window_present(GTK_WINDOW(aboutdlg));
    return;
  }
  aboutdlg = kelo_dialog_new(_("The Brushmill!"), "brushmill", nullptr, nullptr,
                             GTK_WIN_POS_MOUSE, FALSE, FALSE, FALSE,
                             _("OK"), G_CALLBACK(about_ok), nullptr, nullptr, nullptr, TRUE, TRUE,
                             nullptr);
  g_signal_connect(aboutdlg, "destroy", G_CALLBACK(gtk_widget_destroyed), &aboutdlg);
  GtkWidget *box = kelo_dialog_get_content_area(aboutdlg);
  GtkWidget *frame = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
  gtk_widget_set_halign(frame, GTK_ALIGN_CENTER);
  gtk_container_add(GTK_CONTAINER(frame), logo_preview());
  gtk_box_pack_start(GTK_BOX(box), frame, FALSE, FALSE, 0);
  GtkWidget *credits = gtk_label_new(
      _("Brushmill\n"
        "Repaints the selection as a painting of brush strokes.\n\n"
        "Written for the Kelo project."));
  gtk_label_set_justify(GTK_LABEL(credits), GTK_JUSTIFY_CENTER);
  gtk_box_pack_start(GTK_BOX(box), credits, FALSE, FALSE, 0);
  gtk_widget_show_all(aboutdlg);
}

void destroy_about(void) {
  if (aboutdlg != nullptr) gtk_widget_destroy(aboutdlg);
}

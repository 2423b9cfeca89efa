#include "preview.h"

#include <vector>

#include "brushmill.h"
#include "dialog.h"
#include "frame.h"
#include "keloui.h"
#include "repaint.h"

GtkWidget *previewprev = nullptr, *previewbutton = nullptr, *resetpreviewbutton = nullptr;

namespace {

// The selection squeezed to the preview's size, made on the first "Update"
// or "Reset" and kept for the run; every update paints a copy of it.
ppm_image backup = {0, 0, nullptr};
ppm_image backupalpha = {0, 0, nullptr};

void set_update_label(double percent) {
  if (previewbutton == nullptr) return;
  gchar *text = g_strdup_printf("%.1f %%", percent);
  gtk_button_set_label(GTK_BUTTON(previewbutton), text);
  g_free(text);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void reset_update_label(void) {
  if (previewbutton != nullptr) gtk_button_set_label(GTK_BUTTON(previewbutton), _("Update"));
}

// The preview column is going away (the window is being destroyed): the
// painting must not reach its widgets any more and may stop early.
void preview_destroyed(GtkWidget *, gpointer) {
  previewprev = previewbutton = resetpreviewbutton = nullptr;
  repaint_preview_hook = nullptr;
  repaint_preview_done_hook = nullptr;
  if (repaint_running()) repaint_request_stop();
}

void update_clicked(GtkWidget *, gpointer) { updatepreviewprev(1); }
void reset_clicked(GtkWidget *, gpointer) { updatepreviewprev(2); }

void draw_black(void) {
  std::vector<guchar> row((size_t)kPreviewSide * 3, 0);
  for (gint y = 0; y < kPreviewSide; y++)
    kelo_preview_draw_row(previewprev, row.data(), 0, y, kPreviewSide);
  kelo_preview_redraw(previewprev);
}

// A copy of source at the preview's size (nearest samples; the aspect is not kept).
void squeeze(const ppm_image &source, ppm_image *out) {
  copyppm(&source, out);
  if (out->width != kPreviewSide || out->height != kPreviewSide)
    resize_fast(out, kPreviewSide, kPreviewSide);
}

}  // namespace

const ppm_image *squeezed_selection(void) {
  if (infile.pixels == nullptr) grabarea();
  if (backup.pixels == nullptr) {
    squeeze(infile, &backup);
    if (img_has_alpha) squeeze(inalpha, &backupalpha);
  }
  return &backup;
}

void drawalpha(ppm_image *img, const ppm_image *alpha) {
  for (gint y = 0; y < img->height; y++)
    for (gint x = 0; x < img->width; x++) {
      const size_t at = ((size_t)y * img->width + x) * 3;
      const guchar t = alpha->pixels[at];
      if (t == 0) continue;
      const double k = ((x / 16 + y / 16) % 2 == 0) ? 100 : 160;
      const double f = t / 255.0;
      for (int c = 0; c < 3; c++) {
        guchar *v = &img->pixels[at + c];
        *v = (guchar)(int)(*v * (1.0 - f));
        *v = (guchar)(int)(*v + f * k);
      }
    }
}

void updatepreviewprev(gint mode) {
  // A painting under way reads the preview images: leave them alone.
  if (repaint_running() || previewprev == nullptr) return;
  if (infile.pixels == nullptr && mode == 0) {
    draw_black();
    return;
  }
  squeezed_selection();
  ppm_image work = {0, 0, nullptr}, workalpha = {0, 0, nullptr};
  copyppm(&backup, &work);
  if (img_has_alpha) copyppm(&backupalpha, &workalpha);
  if (mode == 1 || mode == 2) storevals();
  if (mode == 1) repaint(&work, img_has_alpha ? &workalpha : nullptr);

  // The window may have been closed while the painting processed events.
  if (previewprev != nullptr) {
    if (img_has_alpha) drawalpha(&work, &workalpha);
    for (gint y = 0; y < kPreviewSide && y < work.height; y++)
      kelo_preview_draw_row(previewprev, work.pixels + (size_t)y * work.width * 3, 0, y,
                            work.width);
    kelo_preview_redraw(previewprev);
  }
  killppm(&work);
  killppm(&workalpha);
}

GtkWidget *create_preview(void) {
  killppm(&backup);  // made again from this run's selection
  killppm(&backupalpha);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  // "destroy" of the column comes before its children are destroyed.
  g_signal_connect(box, "destroy", G_CALLBACK(preview_destroyed), nullptr);
  GtkWidget *label = gtk_label_new(_("Preview"));
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  previewprev = kelo_preview_new(KELO_PREVIEW_COLOR, kPreviewSide, kPreviewSide);
  gtk_widget_set_halign(previewprev, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(box), previewprev, FALSE, FALSE, 0);

  GtkWidget *buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_box_set_homogeneous(GTK_BOX(buttons), TRUE);
  gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
  previewbutton = gtk_button_new_with_label(_("Update"));
  kelo_help_set_help_data(previewbutton, _("Refresh the Preview window"), nullptr);
  g_signal_connect(previewbutton, "clicked", G_CALLBACK(update_clicked), nullptr);
  gtk_box_pack_start(GTK_BOX(buttons), previewbutton, TRUE, TRUE, 0);
  resetpreviewbutton = gtk_button_new_with_label(_("Reset"));
  kelo_help_set_help_data(resetpreviewbutton, _("Revert to the original image"), nullptr);
  g_signal_connect(resetpreviewbutton, "clicked", G_CALLBACK(reset_clicked), nullptr);
  gtk_box_pack_start(GTK_BOX(buttons), resetpreviewbutton, TRUE, TRUE, 0);

  repaint_preview_hook = set_update_label;
  repaint_preview_done_hook = reset_update_label;
  updatepreviewprev(0);
  return box;
}
